/*
 * Answers Android calls from profile data and keeps a trace of them instead of reaching a phone. A
 * call is first written to the log and the journal by record(), then most calls ask failure()
 * whether the profile wants them to fail, and only after that is the answer worked out or state
 * changed. The journal therefore holds failed attempts too, while launched_, the clipboard and the
 * vibration count reflect calls that got through. Errors come back as results carrying Java-style
 * exception text; nothing is thrown here for them.
 */
#include "sdk/services/simulated_android_bridge.h"

#include <algorithm>
#include <map>

#include "engine/engine_log.h"

namespace morvane::sdk {

namespace {

// The android.provider.Settings actions scripts open by name.
const std::map<std::string, std::string>& settingsActions() {
  // Keys are the constant names settingsConstant() is asked for, and a name missing here fails as
  // an unknown field. EXTRA_APP_PACKAGE names an intent extra, not an action, but is served by the
  // same lookup.
  static const std::map<std::string, std::string> actions{
      {"ACTION_SETTINGS", "android.settings.SETTINGS"},
      {"ACTION_WIFI_SETTINGS", "android.settings.WIFI_SETTINGS"},
      {"ACTION_WIRELESS_SETTINGS", "android.settings.WIRELESS_SETTINGS"},
      {"ACTION_BLUETOOTH_SETTINGS", "android.settings.BLUETOOTH_SETTINGS"},
      {"ACTION_DATA_ROAMING_SETTINGS", "android.settings.DATA_ROAMING_SETTINGS"},
      {"ACTION_LOCATION_SOURCE_SETTINGS", "android.settings.LOCATION_SOURCE_SETTINGS"},
      {"ACTION_DISPLAY_SETTINGS", "android.settings.DISPLAY_SETTINGS"},
      {"ACTION_SOUND_SETTINGS", "android.settings.SOUND_SETTINGS"},
      {"ACTION_DATE_SETTINGS", "android.settings.DATE_SETTINGS"},
      {"ACTION_APPLICATION_SETTINGS", "android.settings.APPLICATION_SETTINGS"},
      {"ACTION_APPLICATION_DETAILS_SETTINGS", "android.settings.APPLICATION_DETAILS_SETTINGS"},
      {"ACTION_APP_NOTIFICATION_SETTINGS", "android.settings.APP_NOTIFICATION_SETTINGS"},
      {"ACTION_INTERNAL_STORAGE_SETTINGS", "android.settings.INTERNAL_STORAGE_SETTINGS"},
      {"EXTRA_APP_PACKAGE", "android.provider.extra.APP_PACKAGE"},
  };
  return actions;
}

// The plug-in classes outside the host and the static methods each has.
const std::map<std::string, std::vector<std::string>>& pluginMethods() {
  // callStatic() accepts just these pairs, so a newly called plug-in method has to be added here
  // or it fails as missing.
  static const std::map<std::string, std::vector<std::string>> methods{
      {"com.corvel.deeplink.DeepLinkActivity",
       {"CopyTextToClipboard", "CallVibrate", "OpenExternalApp"}},
      {"plugin.util", {"inAppRate"}},
      {"plugin.invite.InviteFriend",
       {"openSMS", "openWhatsApp", "openFacebookMsg", "openEmail", "openInstagram", "openTumblr",
        "openTwitter", "openPinterest", "commonShareWithImage", "ToastText"}},
  };
  return methods;
}

// The action is written first, even when empty, and empty data or package is left out. Action "A",
// package "demo.pkg" and an extra k=v give "A package=demo.pkg k=v".
std::string androidIntentText(const AndroidIntent& intent) {
  std::string text = intent.action;
  if (!intent.data.empty()) text += " " + intent.data;
  if (!intent.package.empty()) text += " package=" + intent.package;
  for (const auto& [k, v] : intent.extras) text += " " + k + "=" + v;
  return text;
}

}  // namespace

// The initializers below read profile_, not the moved-from parameter, which works because profile_
// is declared before packageName_ and appVersion_ in the class. A package or version name in the
// profile overrides the host's own.
SimulatedAndroidBridge::SimulatedAndroidBridge(AndroidProfile profile, std::string appPackage,
                                               std::string appVersion, engine::DeviceFacts device,
                                               engine::ScreenSettings screen, Journal& journal)
    : profile_(std::move(profile)),
      packageName_(profile_.packageName.empty() ? std::move(appPackage) : profile_.packageName),
      appVersion_(profile_.versionName.empty() ? std::move(appVersion) : profile_.versionName),
      device_(std::move(device)),
      screen_(screen),
      journal_(journal) {}

// Gives success unless the method is in the failing list. A Status tests true on success, so
// callers' "!failed" means that the call did fail. The name must match exactly what the caller
// passes, which can differ from the journaled one: "areNotificationsEnabled" is journaled with a
// "NotificationManagerCompat." prefix.
engine::Status SimulatedAndroidBridge::failure(const std::string& method) {
  if (std::find(profile_.failing.begin(), profile_.failing.end(), method) == profile_.failing.end())
    return {};
  journal_.event("android", "exception", {method});
  return engine::Status::failure("java.lang.RuntimeException: " + method +
                                 " failed (services.android.failing)");
}

void SimulatedAndroidBridge::record(const std::string& call, std::vector<std::string> args) {
  std::string line = "android: " + call;
  for (const auto& a : args) line += " " + a;
  engine::EngineLog::instance().log(line);
  journal_.call("android", call, std::move(args));
}

engine::Result<std::string> SimulatedAndroidBridge::settingsConstant(const std::string& name) {
  record("Settings.getStatic", {name});
  if (auto failed = failure("Settings.getStatic"); !failed)
    return engine::Result<std::string>::failure(failed.error());
  auto it = settingsActions().find(name);
  if (it == settingsActions().end())
    return engine::Result<std::string>::failure("java.lang.NoSuchFieldError: no static field \"" +
                                                name + "\" in android.provider.Settings");
  return it->second;
}

engine::Status SimulatedAndroidBridge::startActivity(const AndroidIntent& intent) {
  record("startActivity", {androidIntentText(intent)});
  if (auto failed = failure("startActivity"); !failed) return failed;
  // Reached only when the start was not made to fail, so launched_ lists no failed starts.
  launched_.push_back("startActivity " + androidIntentText(intent));
  return {};
}

engine::Result<std::optional<AndroidIntent>> SimulatedAndroidBridge::launchIntentForPackage(
    const std::string& package) {
  using R = engine::Result<std::optional<AndroidIntent>>;
  record("getLaunchIntentForPackage", {package});
  if (auto failed = failure("getLaunchIntentForPackage"); !failed)
    return R::failure(failed.error());
  const auto& installed = profile_.installedPackages;
  // The host's own package counts as installed without being listed. An unknown package is a
  // successful result holding no intent, so callers must check both the result and the optional.
  if (package != packageName_ &&
      std::find(installed.begin(), installed.end(), package) == installed.end())
    return std::optional<AndroidIntent>();
  return std::optional<AndroidIntent>(AndroidIntent{"android.intent.action.MAIN", "", package, {}});
}

engine::Result<std::string> SimulatedAndroidBridge::versionName(const std::string& package) {
  record("getPackageInfo", {package, "0"});
  if (auto failed = failure("getPackageInfo"); !failed)
    return engine::Result<std::string>::failure(failed.error());
  // Only the host's own package has a version here; others fail as not found, even those in
  // installedPackages.
  if (package != packageName_)
    return engine::Result<std::string>::failure(
        "android.content.pm.PackageManager$NameNotFoundException: " + package);
  return appVersion_;
}

engine::Result<bool> SimulatedAndroidBridge::areNotificationsEnabled() {
  record("NotificationManagerCompat.areNotificationsEnabled", {});
  if (auto failed = failure("areNotificationsEnabled"); !failed)
    return engine::Result<bool>::failure(failed.error());
  return profile_.notificationsEnabled;
}

engine::Status SimulatedAndroidBridge::callStatic(const std::string& className,
                                                  const std::string& method,
                                                  const std::vector<std::string>& args) {
  record(className + "." + method, args);
  // Checked by bare method name, without the class, and before the lookups. A listed method thus
  // reports the simulated exception even when its class is unknown.
  if (auto failed = failure(method); !failed) return failed;
  auto cls = pluginMethods().find(className);
  if (cls == pluginMethods().end())
    return engine::Status::failure("java.lang.ClassNotFoundException: " + className);
  if (std::find(cls->second.begin(), cls->second.end(), method) == cls->second.end())
    return engine::Status::failure("java.lang.NoSuchMethodError: no static method \"" + method +
                                   "\" in " + className);
  // The second argument is the text that is kept. With fewer than two the call still succeeds and
  // the clipboard stays as it was.
  if (method == "CopyTextToClipboard" && args.size() >= 2) clipboard_ = args[1];
  if (method == "CallVibrate") ++vibrations_;
  // Copying and vibrating have state of their own; the other plug-in calls, ToastText included,
  // are listed in launched_ as "class.method" followed by their arguments.
  if (method != "CopyTextToClipboard" && method != "CallVibrate") {
    std::string line = className + "." + method;
    for (const auto& a : args) line += " " + a;
    launched_.push_back(std::move(line));
  }
  return {};
}

// Does not consult the failing list, so an opened link is always added to launched_.
void SimulatedAndroidBridge::openUrl(const std::string& url) {
  record("openURL", {url});
  launched_.push_back("openUrl " + url);
}

engine::Result<AndroidDisplayMetrics> SimulatedAndroidBridge::displayMetrics() {
  record("getDisplayMetrics", {});
  if (auto failed = failure("getDisplayMetrics"); !failed)
    return engine::Result<AndroidDisplayMetrics>::failure(failed.error());
  AndroidDisplayMetrics metrics;
  // A negative profile value means that the screen's dpi is used, separately for each axis, while
  // 0 is taken as given. With xdpi -1, ydpi 320 and a screen dpi of 420, the result is 420 by 320.
  metrics.xdpi = static_cast<float>(profile_.xdpi < 0 ? screen_.dpi : profile_.xdpi);
  metrics.ydpi = static_cast<float>(profile_.ydpi < 0 ? screen_.dpi : profile_.ydpi);
  metrics.widthPixels = screen_.width;
  metrics.heightPixels = screen_.height;
  return metrics;
}

}  // namespace morvane::sdk
