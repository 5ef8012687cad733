#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/task.h"
#include "luabind/value.h"
#include "src/content/manifest.h"
#include "src/content/uab.h"

namespace morvane::engine {
class Component;
}

namespace morvane {

class DownloadManager;
class PlainHttpHosts;

// Where the content lives and which folders a full check covers, read when a check starts.
struct ContentPlace {
  std::string webUrl;  // the content-server base (AppConst.WebUrl)
  std::string appVersion;
  std::string configVersion;
  std::string sceneVersion;  // the "Scene" class version
  bool useLocalConfig = true;
  std::string dataPath;     // ends with "/"
  std::string hotDataPath;  // ends with "/"
};

// One manifest to check against the local files.
struct FolderCheck {
  std::string baseUrl{};   // ends with "/"
  std::string subPath{};   // under the base and under the data folder
  std::string manifest{};  // manifest name, with its "?v=" stamp if any
  std::string dataFolder{};
  std::string storeFolder{};  // where the fetched manifest is kept (with writeManifest)
  std::string key{};
  bool scene = false;  // scene folders: sub-versions, and only scenes 1 and 28 fetched when missing
  bool downloadInstantly = false;
  bool writeManifest = false;
};

// Host events go to the scripts through this (name, then the arguments in order).
using ContentEventSink =
    std::function<void(const std::string& name, const std::vector<luabind::Value>& args)>;

// The content check and update: compares server manifests with the local files, reports what to
// fetch, and downloads it. Every operation is a stepwise task to start on the host component; the
// object must outlive the tasks it made. Digests are computed on the digest pool and files are put
// in place on a worker, so the main thread never blocks on hashing or writing.
class ContentSync {
 public:
  ContentSync(engine::Component& host, DownloadManager& scheduler, const PackageMap& package,
              SceneSubversions& remoteSubversions, SceneSubversions& localSubversions,
              ContentEventSink events);

  // Each check or update is one batch: a host found to answer HTTPS in plain HTTP is asked in
  // plain HTTP for the rest of it (with the fall-back on). Without `plainHttpHosts` an operation
  // is a batch of its own.
  //
  // The full check: configuration folder (unless the local configuration is used), version
  // folder, scene folder; then "UpdateReady" or "UpdateNotRequired".
  engine::Task fullCheck(ContentPlace place);
  // One folder check appending to `list`.
  engine::Task folderCheck(FolderCheck check, std::shared_ptr<UabList> list,
                           std::shared_ptr<PlainHttpHosts> plainHttpHosts = nullptr);
  // Downloads the records from `index` on, reporting progress; restartable from a failed index.
  engine::Task update(UabList list, int index, std::string key,
                      std::shared_ptr<PlainHttpHosts> plainHttpHosts = nullptr);

  // How far an update fetches ahead of the file it reports on: at most this many files and bytes
  // in flight (at least one file). The web layer runs a few transfers per host at once and the
  // rest wait their turn, so the bytes bound the memory and the file count only needs to stay
  // well above the connections, to keep them busy while finished files wait to be put in place.
  void setUpdateWindow(int files, std::int64_t bytes) {
    windowFiles_ = files < 1 ? 1 : files;
    windowBytes_ = bytes;
  }
  // Whether updated files are forced to the disk before they replace the old ones (so a power
  // cut cannot leave a file under its final name that is not whole).
  void setDurableWrites(bool durable) { durableWrites_ = durable; }

  // Where the cache-busting stamps of checks and updates come from; the local time unless set
  // (tests set a fixed one).
  using StampSource = std::function<std::string()>;
  void setStampSource(StampSource source) { stampSource_ = std::move(source); }

  // The states the update events carry (the scripts also see them as GameManager constants).
  static constexpr const char* kDownloading = "DOWNLOAD_ING";
  static constexpr const char* kDownloadSuccess = "DOWNLOAD_SUCCESS";

  // "{0:F2}MB" / "{0:F2}KB" of the whole MB or KB count.
  static std::string FormatSize(std::int64_t size);

 private:
  friend class FolderCheckRun;
  friend class UpdateRun;
  void send(const std::string& name, std::vector<luabind::Value> args);
  std::string stamp() const;

  engine::Component& host_;
  DownloadManager& scheduler_;
  const PackageMap& package_;
  SceneSubversions& remote_;
  SceneSubversions& local_;
  ContentEventSink events_;
  int windowFiles_ = 128;
  std::int64_t windowBytes_ = 32ll << 20;
  bool durableWrites_ = true;
  StampSource stampSource_;
};

}  // namespace morvane
