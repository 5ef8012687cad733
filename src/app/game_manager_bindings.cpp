/*
 * Publishes the game manager to the Lua scripts. One registration call binds the store, social,
 * ads and notification classes, then "Morvane.GameManager", then "Morvane.LuaHelper", through
 * which a script obtains the live manager, and last the remaining service classes. Script calls go
 * straight to GameManager members or through small lambdas to the objects behind push() and
 * content(). No state is kept here: values are read when a script asks for them, except the
 * download-state strings, which are fixed at binding.
 */
#include "src/app/game_manager_bindings.h"

#include <map>
#include <string>

#include "luabind/luabind.h"
#include "sdk/services/push_messaging.h"
#include "src/app/game_manager.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/scripting/host_bindings.h"
#include "src/services/ads_bindings.h"
#include "src/services/notification_bindings.h"
#include "src/services/services_bindings.h"
#include "src/services/social_bindings.h"
#include "src/services/store_bindings.h"

namespace morvane {

// bindStartUpClasses calls this from the Lua manager's creation hook, before StartUpCommand has
// added the game manager. The body may therefore register functions and read static data, but must
// not touch a GameManager instance; that has to wait until a script calls a binding.
void bindGameManagerClasses(luabind::Interpreter& lua) {
  bindStoreClasses(lua);
  bindSocialClasses(lua);
  bindAdsClasses(lua);
  bindNotificationClasses(lua);
  using luabind::Class;
  using luabind::defaults;

  // The calls form one chain, so a doc text belongs to the entry just before it and has to move
  // with it. Static values such as initialize and S_PauseStamp sit in lambdas so that a script
  // reads the current value; as constants they would freeze at what they held during binding. The
  // defaults fill trailing arguments: StartGame() runs as StartGame(false), UpdateResource with
  // just the list starts at index 0, and PostData without a callback gets an empty OneShot.
  Class<GameManager>(lua, "Morvane.GameManager")
      .base<Manager>()
      .property(
          "Reloading", [](GameManager& g) { return g._reloading; },
          [](GameManager& g, bool on) { g._reloading = on; })
      .doc("True while the game restarts after a content update")
      // Constant answers of this platform, on the class and on the manager alike.
      .sharedProperty("platformName", [] { return GameManager::platformName(); })
      .doc("The platform name the content server is asked with: \"Android\"")
      .sharedProperty("isAmazon", [] { return GameManager::isAmazon(); })
      .doc("True on an Amazon device (never, on this platform)")
      .sharedProperty("iap_enabled", [] { return GameManager::iap_enabled(); })
      .doc("True when in-app purchases are available (always)")
      .staticProperty("initialize", [] { return GameManager::initialize; })
      .doc("True once the scripts' start function has been called")
      .staticProperty("S_PauseStamp", [] { return GameManager::S_PauseStamp; })
      .doc("Real seconds since start-up at the start or the last pause or resume")
      .staticProperty("FirebaseUtilityEnabled",
                      [] { return GameManager::FirebaseUtilityEnabled.load(); })
      .doc("True once the push and analytics service reported itself available")
      .constant("DOWNLOADING", std::string(GameManager::DOWNLOADING))
      .doc("Download state: in progress")
      .constant("DOWNLOADSUCCESS", std::string(GameManager::DOWNLOADSUCCESS))
      .doc("Download state: done")
      .constant("DOWNLOADGETCONFIG", std::string(GameManager::DOWNLOADGETCONFIG))
      .doc("Download state: fetching the configuration (the host does not send it)")
      .constant("DOWNLOADVERIFY", std::string(GameManager::DOWNLOADVERIFY))
      .doc("Download state: verifying (the host does not send it)")
      .constant("DOWNLOADSTART", std::string(GameManager::DOWNLOADSTART))
      .doc("Download state: starting (the host does not send it)")
      .method("CheckExtractResource", &GameManager::CheckExtractResource)
      .doc("Prepares the data folders and takes stock of the package, then loads the manifest")
      .method("OnResourceInited", &GameManager::OnResourceInited)
      .doc("Loads the bundle manifest, then starts the scripts")
      .method("OnInitialize", &GameManager::OnInitialize)
      .doc("Starts the Lua host and runs Main (after a cache restart: the start logic only)")
      .method("LuaStartLogic", &GameManager::LuaStartLogic)
      .doc("Runs Logic/PGame and calls PGame.Start")
      .method("DoInitGame", &GameManager::DoInitGame)
      .doc("Runs Logic/Game and Logic/Network, starts the network manager, calls Game.OnInitOK")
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
                // Both strings arrive by value, so they belong to this call and can be moved on
                // without another copy. Neither may be read after this line.
                g.push().DeliverNotification(std::move(kind), std::move(content));
              })
      .doc("Calls PGame.OnEvent(\"OnNotification\", kind, content) once the scripts are up")
      .method("CheckClearCache", &GameManager::CheckClearCache)
      .doc("Empties the streamed-data folder of the hot data path")
      .method("ClearCache", &GameManager::ClearCache)
      .doc("Clears the downloaded content, optionally restarting after")
      .sharedMethod("WriteAllBytes", &GameManager::WriteAllBytes)
      .doc("Writes bytes to a local file, making its folders")
      .sharedMethod("DexVersion", &GameManager::DexVersion)
      .doc("A version text X.Y.Z as one comparable number")
      .method("VerifyResource", [](GameManager& g) { g.VerifyResource(); })
      .method("VerifyResource",
              [](GameManager& g, const std::string& singleURL, const std::string& subPath,
                 const std::string& md5File, const std::string& verifyKey, bool downloadInstantly,
                 bool write_md5) {
                // Two lambdas are registered under one script name, taking either no arguments or
                // these six; a single member pointer could not cover both forms. No defaults are
                // given, so a script that names a folder must pass both flags, and it cannot set
                // the priority or retry count that DownloadManager.VerifyResource accepts.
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
      .sharedMethod("FormatSize", &GameManager::FormatSize)
      .doc("A byte count as the text the download events show: \"1.00MB\", \"0.00KB\"")
      .method("FCM_TOKEN", [](GameManager& g) { return g.push().FCM_TOKEN(); })
      .doc("The push token; asks the push service for it while none has come (empty until then)")
      .method("OnMessageReceived",
              [](GameManager& g, const std::string& sender,
                 const std::map<std::string, std::string>& data) {
                // Repacks the script's values as the SDK message type that OnMessageReceived
                // takes. Fields not set here keep their defaults.
                sdk::PushMessage message;
                message.from = sender;
                // The map is sorted and holds a key once, which fixes the order of the entries: b
                // = "2", a = "1" is stored as a, then b, however the script wrote it.
                message.data.assign(data.begin(), data.end());
                g.push().OnMessageReceived(message);
              })
      .doc("Takes a push message (sender, data): each entry reaches PGame.OnEvent in key order")
      .method("OnTokenReceived",
              [](GameManager& g, const std::string& token) { g.push().OnTokenReceived(token); })
      .doc("Takes a new push token: stores it and sends the FCM_TOKEN message")
      .property(
          "localFileUabs", [](GameManager& g) { return g.content().localFileUabs; },
          [](GameManager& g, PackageMap map) { g.content().localFileUabs = std::move(map); })
      .doc("The records of the content files that shipped in the package, by file name")
      .property("remote_scene_subvers",
                [](GameManager& g) {
                  // Builds a new map on each read, so a script that changes it does not change the
                  // stored sub-versions. There is no setter either, unlike localFileUabs, which a
                  // script can replace as a whole.
                  return std::map<std::string, int>(g.content().remote_scene_subvers.begin(),
                                                    g.content().remote_scene_subvers.end());
                })
      .doc("Scene sub-versions read from the content server's scene manifest, by scene key")
      .property("local_scene_subvers",
                [](GameManager& g) {
                  // This is a snapshot too: a sub-version read later is missing from a map the
                  // script already holds, so it has to read the property again.
                  return std::map<std::string, int>(g.content().local_scene_subvers.begin(),
                                                    g.content().local_scene_subvers.end());
                })
      .doc("Installed scene sub-versions read so far, by scene key");

  // The manager is looked up at the call instead of being captured at binding, because it is
  // created after this code has run. A script that asks too early gets nil and must allow for it.
  Class<LuaHelperTag>(lua, "Morvane.LuaHelper")
      .staticMethod("GetGameManager",
                    [] { return AppFacade::Instance().GetManager<GameManager>(ManagerName::Game); })
      .doc("The game manager, or nil before it is registered");

  bindServiceClasses(lua);
}

}  // namespace morvane
