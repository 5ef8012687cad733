// FacebookUtil's device helpers, CommonUtils' app helpers and the share plug-in bridge: every one
// goes through the Android bridge, which records what a phone would have done.
#include <cmath>
#include <limits>
#include <regex>

#include "engine/engine_log.h"
#include "sdk/services/services.h"
#include "src/diagnostics/log_writer.h"
#include "src/services/facebook_util.h"

namespace morvane {

namespace {

// Class names go to the bridge as plain text, so the compiler cannot notice a misspelt or renamed
// one.
constexpr const char* kDeepLinkPlugin = "com.corvel.deeplink.DeepLinkActivity";
constexpr const char* kUtilityPlugin = "plugin.util";

// Turns missing services into an error result that the helpers below pass on or replace with a
// default. On success the pointer is never null and still belongs to the services.
engine::Result<sdk::SimulatedAndroidBridge*> androidBridge() {
  auto* services = sdk::Services::currentOrNull();
  if (!services)
    return engine::Result<sdk::SimulatedAndroidBridge*>::failure(
        "the Android bridge is not set up (no outside services)");
  return &services->android();
}

// A fallback link the browser can open: a scheme, and no spaces or control characters.
bool openableLink(const std::string& link) {
  // Compiled once and kept. It wants a letter, further scheme characters, a colon and at least one
  // character after it: "market:x" passes, "page" and "x:" do not.
  static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:.+");
  // Reading bytes as unsigned keeps those of non-ASCII letters above the space, so they are not
  // refused as control characters.
  for (unsigned char c : link)
    if (c <= ' ' || c == 0x7f) return false;
  return std::regex_match(link, scheme);
}

void openFallback(sdk::SimulatedAndroidBridge& bridge, const std::string& link) {
  // An empty link means the caller has no fallback, which is not worth a log line; a malformed one
  // is logged.
  if (link.empty()) return;
  if (!openableLink(link)) {
    engine::EngineLog::instance().log("OpenExternalApp: fallback link \"" + link +
                                      "\" is not a web address, not opened");
    return;
  }
  bridge.openUrl(link);
}

}  // namespace

engine::Status FacebookUtil::SendEmail(const std::string& subject, const std::string& userId,
                                       const std::string& address, const std::string& content) {
  auto bridge = androidBridge();
  if (!bridge) return engine::Status::failure(bridge.error());
  auto& android = *bridge.value();
  sdk::AndroidIntent intent{"android.intent.action.SENDTO", "mailto:" + address, "", {}};
  // The subject needs the version, so a failed lookup ends the call before any log is packed or
  // any mail app is started.
  auto version = android.versionName(android.packageName());
  if (!version) return engine::Status::failure("SendEmail: " + version.error());
  const auto& device = android.device();
  // With subject "Help", version 1.2 and user 7 the line reads "Help ver: 1.2 os: ... model: ...
  // id: 7".
  intent.extras.emplace_back("android.intent.extra.SUBJECT", subject + " ver: " + version.value() +
                                                                 " os: " + device.operatingSystem +
                                                                 " model: " + device.model +
                                                                 " id: " + userId);
  if (!content.empty()) intent.extras.emplace_back("android.intent.extra.TEXT", content);
  // The logs are packed first, because the intent carries the path of the finished archive.
  intent.extras.emplace_back("android.intent.extra.STREAM", "file://" + LogWriter::CompressLog());
  return android.startActivity(intent);
}

std::string FacebookUtil::APILevel() const {
  auto bridge = androidBridge();
  if (!bridge) return "12";
  static const std::regex level("API-(\\d+)");
  std::smatch match;
  // The match keeps iterators into this text, so the text has to outlive it. An operating system
  // text containing "API-33" gives "33"; one without such a part gives "12".
  const std::string& os = bridge.value()->device().operatingSystem;
  return std::regex_search(os, match, level) ? match[1].str() : "12";
}

int FacebookUtil::APILevelD() const {
  try {
    std::size_t used = 0;
    const std::string text = APILevel();
    const long value = std::stol(text, &used);
    // Catches numbers that fit a 64-bit long but not an int, such as 3000000000. Where long has 32
    // bits, stol throws for them instead, with the same result of 12.
    if (used != text.size() || value > std::numeric_limits<int>::max()) return 12;
    return static_cast<int>(value);
  } catch (const std::exception&) {
    return 12;
  }
}

std::string FacebookUtil::Processor() const {
  auto bridge = androidBridge();
  return bridge ? bridge.value()->processor() : std::string();
}

// Unlike SendEmail, which reports a failed version lookup, this answers with an empty text.
std::string FacebookUtil::GetAppVersion() const {
  auto bridge = androidBridge();
  if (!bridge) return {};
  auto version = bridge.value()->versionName(bridge.value()->packageName());
  return version ? version.value() : std::string();
}

std::string FacebookUtil::GetUniqueID() const {
  auto bridge = androidBridge();
  return bridge ? bridge.value()->device().uniqueIdentifier : std::string();
}

engine::Status FacebookUtil::GoToDeviceSettings(const std::string& action) {
  auto bridge = androidBridge();
  if (!bridge) return engine::Status::failure(bridge.error());
  // The action is the name of a settings constant, and the bridge looks up its value for the
  // intent. A name it cannot resolve comes back as an error and nothing is started.
  auto constant = bridge.value()->settingsConstant(action);
  if (!constant) return engine::Status::failure("GoToDeviceSettings: " + constant.error());
  return bridge.value()->startActivity({constant.value(), "", "", {}});
}

engine::Status FacebookUtil::GoToNotificationSetting() {
  auto bridge = androidBridge();
  if (!bridge) return engine::Status::failure(bridge.error());
  auto& android = *bridge.value();
  // The extra tells Android whose notification page to open, here this app's own.
  return android.startActivity({"android.settings.APP_NOTIFICATION_SETTINGS",
                                "",
                                "",
                                {{"android.provider.extra.APP_PACKAGE", android.packageName()}}});
}

bool FacebookUtil::IsNotificationOn() {
  auto bridge = androidBridge();
  // Folds a missing bridge and a failed query into one result, so both are logged below and both
  // count as notifications being on.
  auto enabled = bridge ? bridge.value()->areNotificationsEnabled()
                        : engine::Result<bool>::failure(bridge.error());
  if (enabled) return enabled.value();
  LogWriter::LuaPrint("IsNotificationOn Exception:" + enabled.error());
  return true;
}

engine::Status FacebookUtil::CopyTextToClipboard(const std::string& text) {
  auto bridge = androidBridge();
  if (!bridge) return engine::Status::failure(bridge.error());
  return bridge.value()->callStatic(kDeepLinkPlugin, "CopyTextToClipboard", {"activity", text});
}

engine::Status FacebookUtil::CallVibrate() {
  auto bridge = androidBridge();
  if (!bridge) return engine::Status::failure(bridge.error());
  return bridge.value()->callStatic(kDeepLinkPlugin, "CallVibrate", {"activity"});
}

engine::Result<float> FacebookUtil::GetDPI(int kind) {
  auto bridge = androidBridge();
  if (!bridge) return engine::Result<float>::failure(bridge.error());
  // Fetched ahead of the switch, so a metrics failure fails every kind, including the default that
  // does not use them.
  auto metrics = bridge.value()->displayMetrics();
  if (!metrics) return engine::Result<float>::failure("GetDPI: " + metrics.error());
  switch (kind) {
    case 1:
      return metrics->xdpi;
    case 2:
      return metrics->ydpi;
    case 3:
      // The mean of both directions: 400 and 420 give 410. GetInch divides by this one.
      return (metrics->xdpi + metrics->ydpi) * 0.5f;
    default:
      return bridge.value()->screen().dpi;
  }
}

engine::Result<float> FacebookUtil::GetInch() {
  LogWriter::LuaPrint("IntPtr.Size " + std::to_string(sizeof(void*)));
  auto density = GetDPI(3);
  if (!density) return density;
  // denorm_min is the smallest positive float, so this catches a density of zero or below, which
  // would give an infinite or negative size.
  if (density.value() < std::numeric_limits<float>::denorm_min()) return 5.0f;
  // current() can be used here because GetDPI succeeded, which it does only with the services
  // present.
  const auto& screen = sdk::Services::current().android().screen();
  const double w = screen.width, h = screen.height;
  // The diagonal in pixels over pixels per inch: 1200 by 1600 has a diagonal of 2000, and at 400
  // per inch that is 5 inches.
  return static_cast<float>(std::sqrt(w * w + h * h) / density.value());
}

void ExternalApps::OpenExternalApp(const std::string& package, const std::string& intent,
                                   const std::string& failLink) {
  if (package.empty()) return;
  auto bridge = androidBridge();
  // Also runs when the bridge itself is missing, hence its test before opening the link; in that
  // case only the log line remains.
  auto fail = [&](const std::string& why) {
    engine::EngineLog::instance().log("Exception: " + why);
    if (bridge) openFallback(*bridge.value(), failLink);
  };
  if (!bridge) return fail(bridge.error());
  auto& android = *bridge.value();
  auto launch = android.launchIntentForPackage(package);
  if (!launch) return fail(launch.error());
  // Two kinds of no are kept apart: a failed lookup was logged above, while a package without a
  // launch intent goes quietly to the fallback link.
  if (launch.value()) {
    // With an intent text the plug-in does the opening, and the launch intent found above serves
    // only as proof that the app is there.
    auto started = intent.empty()
                       ? android.startActivity(*launch.value())
                       : android.callStatic(kDeepLinkPlugin, "OpenExternalApp", {package, intent});
    if (!started) fail(started.error());
    return;
  }
  openFallback(android, failLink);
}

bool ExternalApps::HasAppInstalled(const std::string& package) {
  if (package.empty()) return false;
  auto bridge = androidBridge();
  auto launch = bridge ? bridge.value()->launchIntentForPackage(package)
                       : engine::Result<std::optional<sdk::AndroidIntent>>::failure(bridge.error());
  if (!launch) {
    engine::EngineLog::instance().log("Exception: " + launch.error());
    return false;
  }
  // Installed means having a launch intent, so a package without one counts as not installed.
  return launch.value().has_value();
}

engine::Status ExternalApps::inAppRate() {
  auto bridge = androidBridge();
  if (!bridge) return engine::Status::failure(bridge.error());
  return bridge.value()->callStatic(kUtilityPlugin, "inAppRate", {});
}

// Method name and arguments pass through unchanged, and the bridge's status goes back to the
// caller.
engine::Status InviteFriend::Call(const std::string& method, const std::vector<std::string>& args) {
  auto bridge = androidBridge();
  if (!bridge) return engine::Status::failure(bridge.error());
  return bridge.value()->callStatic(fullClassName, method, args);
}

}  // namespace morvane
