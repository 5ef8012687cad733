#include "src/frame/app_const.h"

#include <nlohmann/json.hpp>

#include "engine/json_document.h"
#include "engine/resources/packaged_resources.h"
#include "engine/runtime.h"
#include "src/frame/host_settings.h"

namespace morvane {

namespace {
nlohmann::json parseTemplate(const std::string& jsonText, const std::string& origin) {
  auto parsed = engine::parseJson(jsonText, origin);
  if (!parsed) throw AppConstError(parsed.error());
  nlohmann::json root = std::move(parsed).value();
  if (!root.is_object()) throw AppConstError(origin + ": configuration template must be an object");
  return root;
}

void applyParsed(AppConst& config, const nlohmann::json& root, const std::string& origin);

struct TemplateText {
  std::string text;
  std::string origin;  // the file, for messages
};

// Without its template the application cannot start: the message names where it was looked for.
TemplateText readTemplate(const engine::ApplicationInfo& application) {
  engine::PackagedResources resources(application.resourcesFolder());
  auto found = resources.find(AppConst::CONST_VALUE_PATH);
  if (!found)
    throw AppConstError("missing " + (resources.folder() / "AppConst.json").string() +
                        ": the configuration template (a JSON object; {} keeps every default)");
  auto text = resources.loadText(AppConst::CONST_VALUE_PATH);
  if (!text) throw AppConstError(found->string() + ": cannot read the configuration template");
  return {std::move(*text), found->string()};
}

// The host settings under "settings" replace the process-wide ones.
void applySettings(const nlohmann::json& root, const std::string& origin) {
  HostSettings::Instance().reset();
  if (auto it = root.find("settings"); it != root.end()) {
    if (!it->is_object()) throw AppConstError(origin + ": \"settings\" must be an object");
    for (auto& [key, value] : it->items()) {
      if (!HostSettings::Instance().known(key))
        throw AppConstError(origin + ": unknown setting \"settings." + key + "\"");
      if (!value.is_string())
        throw AppConstError(origin + ": setting \"settings." + key + "\" must be a string");
      HostSettings::Instance().set(key, value.get<std::string>());
    }
  }
  AppConst::ApplyHostSettings();
}

engine::Ref<AppConst>& instanceRef() {
  static engine::Ref<AppConst> instance;
  return instance;
}
}  // namespace

const std::vector<std::string>& AppConst::DefaultSeperateBundleClasses() {
  static const std::vector<std::string> classes{
      "Scene",     "SceneOpen", "Promotion",       "CollectionClub", "Events",
      "FBFanpage", "FBShare",   "FirstIAP",        "MonthCard",      "SceneIcons",
      "UserBuff",  "VipGroup",  "AssetsRecommend", "InviteFriends",  "PurchaseActivity",
      "Album",     "AppLink"};
  return classes;
}

AppConst::AppConst()
    : engine::Component(engine::FrameHooks::None),
      SeperateBundleClasses(DefaultSeperateBundleClasses()),
      SeperateBundleVersions(DefaultSeperateBundleClasses().size(), "1"),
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

AppConst& AppConst::Load(engine::Runtime& runtime) {
  const TemplateText source = readTemplate(runtime.options().application);
  // Settings first: the defaults of some properties are made from them.
  nlohmann::json root = parseTemplate(source.text, source.origin);
  applySettings(root, source.origin);

  auto& object = runtime.scene().create("AppConst");
  object.keepAcrossLoads();
  auto& config = object.addComponent<AppConst>();
  applyParsed(config, root, source.origin);
  instanceRef() = engine::Ref<AppConst>(config);
  return config;
}

void AppConst::Check(const engine::ApplicationInfo& application) {
  const TemplateText source = readTemplate(application);
  nlohmann::json root = parseTemplate(source.text, source.origin);
  applySettings(root, source.origin);
  AppConst probe;
  applyParsed(probe, root, source.origin);
}

void AppConst::ApplyTemplate(const std::string& jsonText, const std::string& origin) {
  applyParsed(*this, parseTemplate(jsonText, origin), origin);
}

namespace {
void applyParsed(AppConst& c, const nlohmann::json& root, const std::string& origin) {
  auto fail = [&](const std::string& key, const char* expected) {
    throw AppConstError(origin + ": configuration key \"" + key + "\" must be " + expected);
  };
  auto boolean = [&](const std::string& key, const nlohmann::json& v, bool& out) {
    if (!v.is_boolean()) fail(key, "true or false");
    out = v.get<bool>();
  };
  auto text = [&](const std::string& key, const nlohmann::json& v, std::string& out) {
    if (!v.is_string()) fail(key, "a string");
    out = v.get<std::string>();
  };
  auto list = [&](const std::string& key, const nlohmann::json& v, std::vector<std::string>& out) {
    if (!v.is_array()) fail(key, "an array of strings");
    std::vector<std::string> items;
    for (auto& item : v) {
      if (!item.is_string()) fail(key, "an array of strings");
      items.push_back(item.get<std::string>());
    }
    out = std::move(items);
  };
  for (auto& [key, v] : root.items()) {
    if (key == "settings") continue;
    if (key == "PublishMode") {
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
      throw AppConstError(origin +
                          ": configuration key \"DebugMode\" is read-only; set "
                          "\"PublishMode\" instead");
    } else {
      throw AppConstError(origin + ": unknown configuration key \"" + key + "\"");
    }
  }
  if (c.SeperateBundleVersions.size() != c.SeperateBundleClasses.size())
    throw AppConstError(origin + ": \"SeperateBundleVersions\" must have one version per class (" +
                        std::to_string(c.SeperateBundleClasses.size()) + " classes, " +
                        std::to_string(c.SeperateBundleVersions.size()) + " versions)");
}
}  // namespace

std::string AppConst::SeperateBundleVersion(const std::string& bundleClass) const {
  for (std::size_t i = 0; i < SeperateBundleClasses.size() && i < SeperateBundleVersions.size();
       ++i)
    if (SeperateBundleClasses[i] == bundleClass) return SeperateBundleVersions[i];
  return "1";
}

void AppConst::SetSeperateBundleVersion(const std::string& bundleClass,
                                        const std::string& version) {
  for (std::size_t i = 0; i < SeperateBundleClasses.size() && i < SeperateBundleVersions.size();
       ++i)
    if (SeperateBundleClasses[i] == bundleClass) SeperateBundleVersions[i] = version;
}

std::string AppConst::FrameworkRoot() const {
  auto* runtime = engine::Runtime::currentOrNull();
  return runtime ? runtime->options().application.assetsFolder().string() + "/Morvane"
                 : std::string("Morvane");
}

}  // namespace morvane
