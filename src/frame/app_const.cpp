/*
 * Turns the packaged JSON template into the process's configuration object and server addresses.
 * Load and Check share one path: the text is read, parsed, its host settings applied, and only
 * then is a configuration object made, because the constructor builds a default URL from those
 * settings. The remaining keys are then checked and written onto that object. Load publishes its
 * object as the process-wide instance; Check drops its own, though the host settings and
 * class-level addresses it replaced stay replaced.
 */
#include "src/frame/app_const.h"

#include <nlohmann/json.hpp>

#include "engine/json_document.h"
#include "engine/resources/packaged_resources.h"
#include "engine/runtime.h"
#include "src/frame/host_settings.h"

namespace morvane {

namespace {
engine::Result<nlohmann::json> parseTemplate(const std::string& jsonText,
                                             const std::string& origin) {
  auto parsed = engine::parseJson(jsonText, origin);
  if (!parsed) return parsed;
  // Later steps look members up by key, so valid JSON with an array, number or null at the top is
  // turned away here.
  if (!parsed->is_object())
    return engine::Result<nlohmann::json>::failure(origin +
                                                   ": configuration template must be an object");
  return parsed;
}

// Declared early for Load and Check; the definition is in the unnamed namespace reopened further
// down.
engine::Status applyParsed(AppConst& config, const nlohmann::json& root, const std::string& origin);

struct TemplateText {
  std::string text;
  std::string origin;  // the file, for messages
};

// Without its template the application cannot start: the message names where it was looked for.
engine::Result<TemplateText> readTemplate(const engine::ApplicationInfo& application) {
  using Read = engine::Result<TemplateText>;
  engine::PackagedResources resources(application.resourcesFolder());
  auto found = resources.find(AppConst::CONST_VALUE_PATH);
  if (!found)
    return Read::failure("missing " + (resources.folder() / "AppConst.json").string() +
                         ": the configuration template (a JSON object; {} keeps every default)");
  auto text = resources.loadText(AppConst::CONST_VALUE_PATH);
  if (!text) return Read::failure(found->string() + ": cannot read the configuration template");
  return TemplateText{std::move(*text), found->string()};
}

// The host settings under "settings" replace the process-wide ones.
engine::Status applySettings(const nlohmann::json& root, const std::string& origin) {
  using engine::Status;
  // Resetting first keeps the settings of an earlier template from lingering when the new one
  // leaves them out.
  HostSettings::Instance().reset();
  if (auto it = root.find("settings"); it != root.end()) {
    if (!it->is_object()) return Status::failure(origin + ": \"settings\" must be an object");
    for (auto& [key, value] : it->items()) {
      if (!HostSettings::Instance().known(key))
        return Status::failure(origin + ": unknown setting \"settings." + key + "\"");
      if (!value.is_string())
        return Status::failure(origin + ": setting \"settings." + key + "\" must be a string");
      HostSettings::Instance().set(key, value.get<std::string>());
    }
  }
  // Runs even without a "settings" object, since WebUrl and SocketAddress start out empty and are
  // filled from the host settings here.
  AppConst::ApplyHostSettings();
  return {};
}

// The template of an application, read and checked, with the host settings under "settings"
// applied (the defaults of some properties are made from them).
engine::Result<nlohmann::json> loadTemplate(const engine::ApplicationInfo& application,
                                            std::string& origin) {
  auto source = readTemplate(application);
  if (!source) return engine::Result<nlohmann::json>::failure(source.error());
  // Handed out before parsing, because the callers need it again for the messages of applyParsed.
  origin = source->origin;
  auto root = parseTemplate(source->text, origin);
  if (!root) return root;
  if (auto applied = applySettings(root.value(), origin); !applied)
    return engine::Result<nlohmann::json>::failure(applied.error());
  return root;
}

// A function-local static is constructed on first use, so it does not depend on the initialization
// order of other files. It stays empty until a Load succeeds.
engine::Ref<AppConst>& instanceRef() {
  static engine::Ref<AppConst> instance;
  return instance;
}
}  // namespace

// The constructor takes both the class list and the number of versions from here, so a name added
// to these 17 gets its version "1" without further change.
const std::vector<std::string>& AppConst::defaultSeparateBundleClasses() {
  static const std::vector<std::string> classes{
      "Scene",     "SceneOpen", "Promotion",       "CollectionClub", "Events",
      "FBFanpage", "FBShare",   "FirstIAP",        "MonthCard",      "SceneIcons",
      "UserBuff",  "VipGroup",  "AssetsRecommend", "InviteFriends",  "PurchaseActivity",
      "Album",     "AppLink"};
  return classes;
}

// Classes and versions are matched by index, hence the equal lengths. The URL is fixed at
// construction: host settings applied later do not reach it.
AppConst::AppConst()
    : engine::Component(engine::FrameHooks::None),
      SeperateBundleClasses(defaultSeparateBundleClasses()),
      SeperateBundleVersions(defaultSeparateBundleClasses().size(), "1"),
      ConfigWebUrl("http://" + HostSettings::Instance().configHost() + "/svrconfig.json") {}

AppConst* AppConst::Instance() {
  return instanceRef().get();
}

void AppConst::ApplyHostSettings() {
  auto& settings = HostSettings::Instance();
  WebUrl = "http://" + settings.contentHost() + "/res";
  // "host:port" gives the port too; a bare host keeps the compiled port.
  const std::string& game = settings.gameServerHost();
  const auto colon = game.rfind(':');
  // A port counts only after a single colon, as one to five digits with a value up to 65535. The
  // length and digit tests stand before stoi, which throws on text or on a number too large for
  // int. "game:9000" gives 9000, while "game:", "game:70000" and an address with several colons,
  // such as IPv6, count as having no port.
  const bool hasPort = colon != std::string::npos && colon + 1 < game.size() &&
                       game.find(':') == colon && game.size() - colon - 1 <= 5 &&
                       game.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
                       std::stoi(game.substr(colon + 1)) <= 65535;
  if (hasPort) {
    SocketAddress = game.substr(0, colon);
    SocketPort = std::stoi(game.substr(colon + 1));
  } else {
    SocketAddress = game;
  }
}

engine::Result<AppConst*> AppConst::Load(engine::Runtime& runtime) {
  std::string origin;
  auto root = loadTemplate(runtime.options().application, origin);
  if (!root) return engine::Result<AppConst*>::failure(root.error());
  // Created only once the template is parsed and the host settings are in force, so a missing or
  // malformed file adds nothing to the scene.
  auto& object = runtime.scene().create("AppConst");
  object.keepAcrossLoads();
  auto& config = object.addComponent<AppConst>();
  if (auto applied = applyParsed(config, root.value(), origin); !applied)
    return engine::Result<AppConst*>::failure(applied.error());
  // Published last: a template rejected above leaves the earlier instance, or null, in place.
  instanceRef() = engine::Ref<AppConst>(config);
  return &config;
}

engine::Status AppConst::Check(const engine::ApplicationInfo& application) {
  std::string origin;
  auto root = loadTemplate(application, origin);
  if (!root) return engine::Status::failure(root.error());
  // A local that joins no scene, made after loadTemplate for the same reason as in Load: its
  // default URL needs the new host settings.
  AppConst probe;
  return applyParsed(probe, root.value(), origin);
}

// Works on this object as it stands, so keys left out keep their current values. A "settings"
// entry is passed over, and the host settings and server addresses do not change.
engine::Status AppConst::ApplyTemplate(const std::string& jsonText, const std::string& origin) {
  auto root = parseTemplate(jsonText, origin);
  if (!root) return engine::Status::failure(root.error());
  return applyParsed(*this, root.value(), origin);
}

namespace {
// Writes each value into the object as soon as it is checked, in sorted key order, which is how
// nlohmann::json stores objects by default. A wrong type is recorded and stops the loop before the
// next key; an unknown key returns at once. Values written before the failure remain.
engine::Status applyParsed(AppConst& c, const nlohmann::json& root, const std::string& origin) {
  // The first fault is the one reported; the readers below skip their value once there is one.
  std::string fault;
  auto fail = [&](const std::string& key, const char* expected) {
    if (fault.empty()) fault = origin + ": configuration key \"" + key + "\" must be " + expected;
  };
  auto boolean = [&](const std::string& key, const nlohmann::json& v, bool& out) {
    if (!v.is_boolean()) return fail(key, "true or false");
    out = v.get<bool>();
  };
  auto text = [&](const std::string& key, const nlohmann::json& v, std::string& out) {
    if (!v.is_string()) return fail(key, "a string");
    out = v.get<std::string>();
  };
  auto list = [&](const std::string& key, const nlohmann::json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return fail(key, "an array of strings");
    // Gathered aside and moved over at the end, so a bad item in the middle leaves the previous
    // list whole.
    std::vector<std::string> items;
    for (auto& item : v) {
      if (!item.is_string()) return fail(key, "an array of strings");
      items.push_back(item.get<std::string>());
    }
    out = std::move(items);
  };
  for (auto& [key, v] : root.items()) {
    if (!fault.empty()) break;
    // Handled by applySettings, before the object is made.
    if (key == "settings") continue;
    if (key == "PublishMode") {
      // Names are case-sensitive. A number must be stored as an integer, so 1.0 is refused, and
      // the test for 0 or 1 ensures the cast lands on an enumerator.
      if (v.is_string() && v == "Release")
        c.PublishMode = PublishMode::Release;
      else if (v.is_string() && v == "Debug")
        c.PublishMode = PublishMode::Debug;
      else if (v.is_number_integer() && (v == 0 || v == 1))
        c.PublishMode = static_cast<PublishMode>(v.get<int>());
      else
        fail(key, "\"Release\", \"Debug\", 0 or 1");
    } else if (key == "UpdateMode") {
      boolean(key, v, c.UpdateMode);
    } else if (key == "DelayUserMode") {
      boolean(key, v, c.DelayUserMode);
    } else if (key == "UseLocalConfig") {
      boolean(key, v, c.UseLocalConfig);
    } else if (key == "KizorEnabled") {
      boolean(key, v, c.KizorEnabled);
    } else if (key == "LuaByteMode") {
      boolean(key, v, c.LuaByteMode);
    } else if (key == "LuaBundleMode") {
      // The stored flag is private, so the value goes through a local and the setter. In Release
      // mode it is stored but LuaBundleMode() still reads true.
      bool value = true;
      boolean(key, v, value);
      c.SetLuaBundleMode(value);
    } else if (key == "ClearOldBundle") {
      boolean(key, v, c.ClearOldBundle);
    } else if (key == "ConfigVersion") {
      text(key, v, c.ConfigVersion);
    } else if (key == "ConfigWebUrl") {
      text(key, v, c.ConfigWebUrl);
    } else if (key == "SeperateBundleClasses") {
      list(key, v, c.SeperateBundleClasses);
    } else if (key == "SeperateBundleVersions") {
      list(key, v, c.SeperateBundleVersions);
    } else if (key == "DebugMode") {
      // DebugMode is computed from PublishMode and has no field to write.
      return engine::Status::failure(origin +
                                     ": configuration key \"DebugMode\" is read-only; set "
                                     "\"PublishMode\" instead");
    } else {
      return engine::Status::failure(origin + ": unknown configuration key \"" + key + "\"");
    }
  }
  if (!fault.empty()) return engine::Status::failure(fault);
  // Checked after the loop because either list may come first or be absent. A template with 2
  // classes and no versions leaves 2 against the 17 default versions and fails.
  if (c.SeperateBundleVersions.size() != c.SeperateBundleClasses.size())
    return engine::Status::failure(
        origin + ": \"SeperateBundleVersions\" must have one version per class (" +
        std::to_string(c.SeperateBundleClasses.size()) + " classes, " +
        std::to_string(c.SeperateBundleVersions.size()) + " versions)");
  return {};
}
}  // namespace

// The first match wins and an unknown class gets "1". Both sizes bound the loop because the lists
// are public and can be changed separately.
std::string AppConst::SeperateBundleVersion(const std::string& bundleClass) const {
  for (std::size_t i = 0; i < SeperateBundleClasses.size() && i < SeperateBundleVersions.size();
       ++i)
    if (SeperateBundleClasses[i] == bundleClass) return SeperateBundleVersions[i];
  return "1";
}

// Updates each matching entry where the getter stops at the first; an unknown class is not added.
void AppConst::SetSeperateBundleVersion(const std::string& bundleClass,
                                        const std::string& version) {
  for (std::size_t i = 0; i < SeperateBundleClasses.size() && i < SeperateBundleVersions.size();
       ++i)
    if (SeperateBundleClasses[i] == bundleClass) SeperateBundleVersions[i] = version;
}

// With no current runtime the result is the relative path "Morvane".
std::string AppConst::FrameworkRoot() const {
  auto* runtime = engine::Runtime::currentOrNull();
  return runtime ? runtime->options().application.assetsFolder().string() + "/Morvane"
                 : std::string("Morvane");
}

}  // namespace morvane
