#include "src/app/game_manager_bindings.h"

#include <map>
#include <string>

#include "luabind/luabind.h"
#include "src/app/game_manager.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/scripting/host_bindings.h"
#include "src/services/ads_bindings.h"
#include "src/services/notification_bindings.h"
#include "src/services/store_bindings.h"

namespace morvane {

void bindGameManagerClasses(luabind::Interpreter& lua) {
  bindStoreClasses(lua);
  bindAdsClasses(lua);
  bindNotificationClasses(lua);
  using luabind::Class;
  using luabind::defaults;

  Class<GameManager>(lua, "Morvane.GameManager")
      .base<Manager>()
      .property(
          "Reloading", [](GameManager& g) { return g._reloading; },
          [](GameManager& g, bool on) { g._reloading = on; })
      .doc("True while the game restarts after a content update")
      .staticProperty("platformName", [] { return GameManager::platformName(); })
      .doc("The platform name the content server is asked with")
      .staticProperty("isAmazon", [] { return GameManager::isAmazon(); })
      .doc("True on an Amazon device")
      .staticProperty("iap_enabled", [] { return GameManager::iap_enabled(); })
      .doc("True when in-app purchases are available")
      .staticProperty("initialize", [] { return GameManager::initialize; })
      .staticProperty("S_PauseStamp", [] { return GameManager::S_PauseStamp; })
      .constant("DOWNLOADING", std::string(GameManager::DOWNLOADING))
      .doc("Download state: in progress")
      .constant("DOWNLOADSUCCESS", std::string(GameManager::DOWNLOADSUCCESS))
      .doc("Download state: done")
      .method("StartGame", &GameManager::StartGame, defaults(false))
      .doc("Starts the game logic (reload: after a content update)")
      .method("PostData", &GameManager::PostData,
              defaults(luabind::OneShot<void(std::string, std::string)>()))
      .doc("POSTs text to a URL; the callback gets the answer")
      .method("Ping", &GameManager::Ping,
              defaults(luabind::OneShot<void(std::string, std::string)>()))
      .doc("Requests a URL; the callback gets the answer")
      .method("SetUserID", &GameManager::SetUserID)
      .doc("Sets the user id the host reports with")
      .method("OnDeviceOrientationChanged", &GameManager::OnDeviceOrientationChanged)
      .doc("Tells the host the device orientation changed")
      .method("FCM_TOKEN", &GameManager::FCM_TOKEN)
      .doc("The push registration token (empty until it comes; asking starts a request)")
      .property("fcm_token", [](GameManager& g) { return g.push().token(); })
      .doc("The last push registration token")
      .method("OnATTAuthStatus", &GameManager::OnATTAuthStatus)
      .doc("The tracking-authorisation status, delivered to the scripts as OnATTAuthStatus")
      .method("DeliverNotification",
              [](GameManager& g, std::string kind, std::string content) {
                g.push().DeliverNotification(std::move(kind), std::move(content));
              })
      .doc("Calls PGame.OnEvent(\"OnNotification\", kind, content) once the scripts are up")
      .method("CheckClearCache", &GameManager::CheckClearCache)
      .doc("Empties the streamed-data folder of the hot data path")
      .method("ClearCache", &GameManager::ClearCache)
      .doc("Clears the downloaded content, optionally restarting after")
      .staticMethod("WriteAllBytes", &GameManager::WriteAllBytes)
      .doc("Writes bytes to a local file")
      .staticMethod("DexVersion", &GameManager::DexVersion)
      .doc("A version text X.Y.Z as one comparable number")
      .method("VerifyResource", [](GameManager& g) { g.VerifyResource(); })
      .method("VerifyResource",
              [](GameManager& g, const std::string& singleURL, const std::string& subPath,
                 const std::string& md5File, const std::string& verifyKey, bool downloadInstantly,
                 bool write_md5) {
                g.VerifyResource(singleURL, subPath, md5File, verifyKey, downloadInstantly,
                                 write_md5);
              })
      .doc("Checks local content against the content server; results come as host events")
      .method("UpdateResource", &GameManager::UpdateResource, defaults(0, std::string()))
      .doc("Downloads the listed bundles, from index on")
      .method("GetRemoteSceneSubversion", &GameManager::GetRemoteSceneSubversion)
      .doc("The content server's subversion of a scene")
      .method("GetLocalSceneSubversion", &GameManager::GetLocalSceneSubversion)
      .doc("The local subversion of a scene")
      .staticMethod("FormatSize", &GameManager::FormatSize)
      .doc("A byte count as readable text")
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
