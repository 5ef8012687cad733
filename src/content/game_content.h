#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/task.h"
#include "src/content/manifest.h"
#include "src/content/uab.h"

namespace morvane::engine {
class Component;
}

namespace morvane {

class ContentSync;

// The game's content on this device: taking stock of the package on start, the cache upkeep, and
// the checks and updates the scripts ask for, each reading the configuration and data paths as
// it starts. Tasks run on the host component; results reach the scripts as host events.
class GameContent {
 public:
  explicit GameContent(engine::Component& host);
  ~GameContent();

  // What the package ships ("files1.txt", "files2.txt"), read by the stock taking.
  PackageMap localFileUabs;
  // Scene sub-versions on the server and installed, as the checks found them.
  SceneSubversions remote_scene_subvers;
  SceneSubversions local_scene_subvers;

  // Package extraction and cache upkeep.
  bool CreateHotDataPath();
  void CheckClearCache();
  // Reads the package manifests and puts the script bundle list in place, then calls `done`.
  engine::Task OnExtractResource(std::function<void()> done);
  // With `everything`, the whole data folder; else all but the current class versions' folders.
  void ClearCache(bool everything);
  static void WriteAllBytes(const std::string& localfile, const std::string& bytes);
  static int DexVersion(const std::string& strVer);

  // Content check and update.
  void VerifyResource();
  void VerifyResource(const std::string& singleURL, const std::string& subPath,
                      const std::string& md5File, const std::string& verifyKey,
                      bool downloadInstantly, bool write_md5);
  void UpdateResource(UabList updateUabs, int index, const std::string& downloadKey);
  int GetRemoteSceneSubversion(const std::string& sceneidx) const;
  int GetLocalSceneSubversion(const std::string& sceneidx) const;

 private:
  ContentSync& contentSync();

  engine::Component& host_;
  std::unique_ptr<ContentSync> contentSync_;
};

}  // namespace morvane
