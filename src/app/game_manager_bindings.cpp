#include "src/app/game_manager_bindings.h"

#include <map>
#include <string>

#include "luabind/luabind.h"
#include "src/app/game_manager.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/scripting/host_bindings.h"

namespace morvane {

void bindGameManagerClasses(luabind::Interpreter& lua) {
  using luabind::Class;
  using luabind::defaults;

  Class<GameManager>(lua, "Morvane.GameManager")
      .base<Manager>()
      .property(
          "Reloading", [](GameManager& g) { return g._reloading; },
          [](GameManager& g, bool on) { g._reloading = on; })
      .staticProperty("platformName", [] { return GameManager::platformName(); })
      .staticProperty("isAmazon", [] { return GameManager::isAmazon(); })
      .staticProperty("iap_enabled", [] { return GameManager::iap_enabled(); })
      .staticProperty("initialize", [] { return GameManager::initialize; })
      .staticProperty("S_PauseStamp", [] { return GameManager::S_PauseStamp; })
      .constant("DOWNLOADING", std::string(GameManager::DOWNLOADING))
      .constant("DOWNLOADSUCCESS", std::string(GameManager::DOWNLOADSUCCESS))
      .method("StartGame", &GameManager::StartGame, defaults(false))
      .method("PostData", &GameManager::PostData,
              defaults(luabind::OneShot<void(std::string, std::string)>()))
      .method("Ping", &GameManager::Ping,
              defaults(luabind::OneShot<void(std::string, std::string)>()))
      .method("SetUserID", &GameManager::SetUserID)
      .method("OnDeviceOrientationChanged", &GameManager::OnDeviceOrientationChanged)
      .method("CheckClearCache", &GameManager::CheckClearCache)
      .method("ClearCache", &GameManager::ClearCache)
      .staticMethod("WriteAllBytes", &GameManager::WriteAllBytes)
      .staticMethod("DexVersion", &GameManager::DexVersion)
      .method("VerifyResource", [](GameManager& g) { g.VerifyResource(); })
      .method("VerifyResource",
              [](GameManager& g, const std::string& singleURL, const std::string& subPath,
                 const std::string& md5File, const std::string& verifyKey, bool downloadInstantly,
                 bool write_md5) {
                g.VerifyResource(singleURL, subPath, md5File, verifyKey, downloadInstantly,
                                 write_md5);
              })
      .method("UpdateResource", &GameManager::UpdateResource, defaults(0, std::string()))
      .method("GetRemoteSceneSubversion", &GameManager::GetRemoteSceneSubversion)
      .method("GetLocalSceneSubversion", &GameManager::GetLocalSceneSubversion)
      .staticMethod("FormatSize", &GameManager::FormatSize)
      .property(
          "localFileUabs", [](GameManager& g) { return g.content().localFileUabs; },
          [](GameManager& g, PackageMap map) { g.content().localFileUabs = std::move(map); })
      .property("remote_scene_subvers",
                [](GameManager& g) {
                  return std::map<std::string, int>(g.content().remote_scene_subvers.begin(),
                                                    g.content().remote_scene_subvers.end());
                })
      .property("local_scene_subvers", [](GameManager& g) {
        return std::map<std::string, int>(g.content().local_scene_subvers.begin(),
                                          g.content().local_scene_subvers.end());
      });

  Class<LuaHelperTag>(lua, "Morvane.LuaHelper").staticMethod("GetGameManager", [] {
    return AppFacade::Instance().GetManager<GameManager>(ManagerName::Game);
  });
}

}  // namespace morvane
