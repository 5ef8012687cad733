#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/device_profile.h"
#include "engine/result.h"
#include "sdk/services/journal.h"
#include "sdk/services/social_profile.h"

namespace morvane::sdk {

struct AndroidIntent {
  std::string action;
  std::string data;     // the data URI
  std::string package;  // the package a launch intent opens
  std::vector<std::pair<std::string, std::string>> extras;
};

struct AndroidDisplayMetrics {
  float xdpi = 0, ydpi = 0;
  int widthPixels = 0, heightPixels = 0;
};

// The bridge to Android classes as the host sees it on a phone: settings constants, intents, the
// package manager, the notification manager, display metrics and the static methods of the
// plug-ins the host calls. It answers from the profile (services.android, the device and its
// screen) and records every call in the journal under "android" and as a log line, so a run shows
// what would have happened on a phone. A method named in the profile's "failing" list fails as a
// thrown Java exception would. Main thread.
class SimulatedAndroidBridge {
 public:
  SimulatedAndroidBridge(AndroidProfile profile, std::string appPackage, std::string appVersion,
                         engine::DeviceFacts device, engine::ScreenSettings screen,
                         Journal& journal);

  // The static text constant of android.provider.Settings with that name
  // ("ACTION_WIFI_SETTINGS" -> "android.settings.WIFI_SETTINGS").
  engine::Result<std::string> settingsConstant(const std::string& name);
  engine::Status startActivity(const AndroidIntent& intent);
  // The package's launch intent; none when it is not installed.
  engine::Result<std::optional<AndroidIntent>> launchIntentForPackage(const std::string& package);
  // PackageManager.getPackageInfo(package, 0).versionName.
  engine::Result<std::string> versionName(const std::string& package);
  engine::Result<bool> areNotificationsEnabled();
  // A static method of a plug-in class; an unknown class or method fails.
  engine::Status callStatic(const std::string& className, const std::string& method,
                            const std::vector<std::string>& args);
  // Application.OpenURL: the system browser.
  void openUrl(const std::string& url);
  engine::Result<AndroidDisplayMetrics> displayMetrics();

  const std::string& packageName() const { return packageName_; }
  const std::string& processor() const { return profile_.processor; }
  const engine::DeviceFacts& device() const { return device_; }
  const engine::ScreenSettings& screen() const { return screen_; }

  // What the phone would show now, for tests and scripts.
  const std::string& clipboard() const { return clipboard_; }
  int vibrations() const { return vibrations_; }
  // The intents started and links opened, oldest first ("startActivity ACTION data", "openUrl
  // url", "PLUGIN.method args").
  const std::vector<std::string>& launched() const { return launched_; }

 private:
  engine::Status failure(const std::string& method);
  void record(const std::string& call, std::vector<std::string> args);

  AndroidProfile profile_;
  std::string packageName_;
  std::string appVersion_;
  engine::DeviceFacts device_;
  engine::ScreenSettings screen_;
  Journal& journal_;
  std::string clipboard_;
  int vibrations_ = 0;
  std::vector<std::string> launched_;
};

}  // namespace morvane::sdk
