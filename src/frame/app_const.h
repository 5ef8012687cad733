#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/result.h"

namespace morvane::engine {
class Runtime;
struct ApplicationInfo;
}  // namespace morvane::engine

namespace morvane {

enum class PublishMode { Release = 0, Debug = 1 };

// The application configuration. One instance per process, made from the packaged configuration
// template "AppConst" (a JSON object of instance property names, plus host settings under
// "settings") over the compiled defaults.
class AppConst : public engine::Component {
 public:
  AppConst();
  std::string typeName() const override { return "AppConst"; }

  // The configuration object, or null before the template was loaded.
  static AppConst* Instance();
  // Loads the template from the application's packaged resources onto a kept scene object
  // "AppConst" and makes it the instance. A missing template fails naming its path, a malformed
  // one naming the key.
  static engine::Result<AppConst*> Load(engine::Runtime& runtime);
  // The same reading and checks without a running engine (before anything is made for a run);
  // replaces the host settings as Load does.
  static engine::Status Check(const engine::ApplicationInfo& application);
  // Applies a template's JSON text; a failure names origin and key.
  engine::Status ApplyTemplate(const std::string& jsonText, const std::string& origin);

  ::morvane::PublishMode PublishMode = ::morvane::PublishMode::Release;
  bool DebugMode() const { return PublishMode == ::morvane::PublishMode::Debug; }
  bool UpdateMode = true;
  bool DelayUserMode = true;
  bool UseLocalConfig = true;
  bool KizorEnabled = false;
  bool LuaByteMode = false;
  // Reads true in a release build whatever is stored.
  bool LuaBundleMode() const {
    return PublishMode == ::morvane::PublishMode::Release || luaBundleMode_;
  }
  void SetLuaBundleMode(bool value) { luaBundleMode_ = value; }
  std::string ConfigVersion = "1";
  std::vector<std::string> SeperateBundleClasses;
  std::vector<std::string> SeperateBundleVersions;
  std::string ConfigWebUrl;
  bool ClearOldBundle = false;

  std::string SeperateBundleVersion(const std::string& bundleClass) const;
  void SetSeperateBundleVersion(const std::string& bundleClass, const std::string& version);

  // The application's asset folder + "/Morvane".
  std::string FrameworkRoot() const;

  // Class-level settings, process-wide.
  static inline int TRY_DOWNLOAD_TIMES = 3;
  static inline float DDOWNLOAD_TIMEOUT = 10.0f;
  static inline std::string WebUrl;
  static inline std::string UserId;
  static inline std::string SocketAddress;
  static inline int SocketPort = 9871;
  static inline std::string Zone = "Tarnwick";
  static inline bool GameServerDebug = false;

  static constexpr const char* CONST_VALUE_PATH = "AppConst";
  static constexpr bool ExampleMode = false;
  static constexpr int TimerInterval = 1;
  static constexpr int GameFrameRate = 60;
  static constexpr const char* AppName = "Morvane";
  static constexpr const char* AppPrefix = "Morvane_";
  static constexpr const char* ExtName = ".brik";
  static constexpr const char* AssetDir = "PackageAssets";

  static const std::vector<std::string>& defaultSeparateBundleClasses();

  // Recomputes the class-level server addresses from the host settings.
  static void ApplyHostSettings();

 private:
  bool luaBundleMode_ = true;
};

}  // namespace morvane
