/*
 * Drives the game's start as a chain of callbacks: Init sets up the services, CheckExtractResource
 * unpacks content if needed, OnResourceInited initialises the resources, OnInitialize prepares Lua
 * and LuaStartLogic runs PGame.Start. StartGame is a separate entry that loads the game scripts
 * through DoInitGame, after a reload of the bundles if asked. ClearCache can send control through
 * the chain again with the restart flag set. Content and push work is forwarded to the two member
 * objects, and onDestroy takes down what the start set up.
 */
#include "src/app/game_manager.h"

#include <chrono>
#include <cstdint>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/web/web_service.h"
#include "sdk/services/services.h"
#include "src/app/main_entry.h"
#include "src/content/download_manager.h"
#include "src/diagnostics/log_writer.h"
#include "src/frame/app_const.h"
#include "src/frame/facade.h"
#include "src/frame/host_settings.h"
#include "src/frame/names.h"
#include "src/frame/util.h"
#include "src/network/net_manager.h"
#include "src/resources/resource_manager.h"
#include "src/scripting/lua_manager.h"
#include "src/services/attribution_tracker_callbacks.h"
#include "src/services/dt_offer_wall.h"
#include "src/services/facebook_util.h"
#include "src/services/google_alter_iap_listener.h"
#include "src/services/iap_manager.h"
#include "src/services/inte_ad_manager.h"
#include "src/services/push_notificator.h"
#include "src/services/zendesk_manager.h"
#include "src/util/atomic_file.h"

namespace morvane {

GameManager::GameManager() = default;

GameManager::~GameManager() = default;

void GameManager::onCreate() {
  // The scheduler's checks run here.
  engine::Ref<GameManager> self(this);
  // The runner is kept by a process-wide object, so it reaches the manager through a Ref and does
  // nothing when that yields none. onDestroy removes it.
  DownloadManager::instance().setCheckRunner([self](const PackDownloadSetting& request) {
    if (auto* manager = self.get())
      manager->VerifyResource(request.singleURL, request.subPath, request.md5File,
                              request.verifyKey, request.downloadInstantly, request.write_md5);
  });
  Init();
}

void GameManager::Init() {
  // The facade registers this manager once its creation hook returns, so the chain started here
  // must not reach the scripts before: see OnResourceInited.
  inInit_ = true;
  // Clears the flag however Init is left, an exception included; a flag left set would keep later
  // resource reads from running in place.
  struct EndOfInit {
    bool& flag;
    ~EndOfInit() { flag = false; }
  } endOfInit{inInit_};
  auto& runtime = engine::Runtime::current();
  runtime.profile().screen.multiTouch = false;
  sceneObject().keepAcrossLoads();
  // Comes before the clean-up below, which works on Util::DataPath.
  Util::InitDataPath();
  // Writes a killed process cut short leave temporary files behind; none of them is content.
  removeLeftoverTemporaryFiles(Util::DataPath);
  LogWriter::Install();
  auto* services = sdk::Services::currentOrNull();
  auto& settings = HostSettings::Instance();
  if (services) {
    services->crashReporting().init(settings.get("crashReportAppId"));
    auto* receiver = runtime.scene().find(AttributionTrackerCallbacks::ObjectName);
    // Without the receiver object or its component, attribution is not started at all, and nothing
    // is logged.
    if (auto* callbacks =
            receiver ? receiver->getComponent<AttributionTrackerCallbacks>() : nullptr) {
      // Added before startSdk, so conversion data that arrives right after the start finds its
      // listener.
      callbacks->addConversionDataListener(
          [](const std::string& data) { FacebookUtil::Instance().RcvConversionData(data); });
      auto& attribution = services->attribution();
      attribution.setCustomerUserId(attribution.getDeviceId());
      attribution.initSdk(settings.get("attributionDevKey"), settings.get("attributionAppId"),
                          callbacks->sdkCallbacks());
      attribution.startSdk();
    }
  } else {
    engine::EngineLog::instance().error("GameManager.Init: the outside services are not running");
  }
  IAPManager::AddAlterStore(&sceneObject().addComponent<GoogleAlterIAPListener>());
  // The web store's signing function; the checkout handler only where a setting asks for it.
  IAPManager::OnGetSignDelegate = &IAPManager::HmacSign;
  if (settings.get("webStoreCheckout") == "fetch")
    IAPManager::PurchaseKizorFunc = &IAPManager::FetchCheckout;
  // In debug mode this calls OnResourceInited before returning, while inInit_ is still true.
  CheckExtractResource();
  runtime.profile().screen.sleepTimeout = -1;
  runtime.time().targetFrameRate = AppConst::GameFrameRate;
  if (services) {
    ZendeskManager::init();
    PushNotificator::init(S_PauseStamp);
    InteAdManager::getInstance();
    DTOfferWall::Init();
  }
  S_PauseStamp = runtime.time().realtimeSinceStartup;
  LogWriter::LuaPrint("FirebaseApp CheckAndFixDependenciesAsync");
  if (services) startOutsideServices();
  FacebookUtil::Instance().RegisterNotificationListener();
}

void GameManager::startOutsideServices() {
  // The continuation may run on a worker thread: it only logs, sets the flag, enables analytics
  // and installs the handlers (which the service calls on the main thread).
  engine::Ref<GameManager> self(this);
  sdk::Services::current().push().checkAndFixDependenciesAsync(
      [self](sdk::DependencyStatus status) {
        LogWriter::LuaPrint("init state " + std::string(sdk::dependencyStatusName(status)));
        // Looked up again because the services may have gone by the time the check finishes.
        auto* services = sdk::Services::currentOrNull();
        if (!services) return;
        auto& push = services->push();
        // Any other status leaves the flag and analytics alone, but the two handlers below are
        // installed regardless.
        if (status == sdk::DependencyStatus::Available) {
          FirebaseUtilityEnabled = true;
          FacebookUtil::Instance().SetAnalyticsEnabled(true);
          // A failure here is logged and swallowed, so that the handlers still get installed.
          try {
            push.setAnalyticsCollectionEnabled(true);
          } catch (const std::exception& e) {
            LogWriter::LuaPrint(std::string("catched ") + e.what());
          }
        }
        // The service may keep the handlers longer than this manager lives, hence the Ref test in
        // each.
        push.setMessageHandler([self](const sdk::PushMessage& message) {
          if (auto* manager = self.get()) manager->push().OnMessageReceived(message);
        });
        push.setTokenHandler([self](const std::string& token) {
          if (auto* manager = self.get()) manager->push().OnTokenReceived(token);
        });
      });
}

// The cache check runs before the unpacking starts. Debug mode skips the unpacking; without an
// AppConst instance the normal path is taken.
void GameManager::CheckExtractResource() {
  CheckClearCache();
  auto* config = AppConst::Instance();
  if (config && config->DebugMode()) {
    OnResourceInited();
    return;
  }
  startTask(content_.OnExtractResource([this] { OnResourceInited(); }));
}

void GameManager::OnResourceInited() {
  // The chain ends here when no resource manager is registered, so the scripts are not started.
  auto* resources = resManager();
  if (!resources) {
    engine::EngineLog::instance().error("OnResourceInited: no resource manager registered");
    return;
  }
  // Read in place, except from within Init (debug mode, or a start with nothing to unpack):
  // there the read takes its frame and the scripts start on the next one.
  resources->Initialize(
      AppConst::AssetDir,
      [this] {
        LogWriter::LuaPrint("Initialize OK!!!");
        OnInitialize();
      },
      !inInit_);
}

void GameManager::OnInitialize() {
  // ClearCache sets this flag before it runs the chain again; Lua's InitStart is then skipped and
  // the start logic runs at once.
  if (restart) {
    LuaStartLogic();
    return;
  }
  // InitStart continues the chain through its callback. Without a Lua manager the chain stops and
  // initialize is not set.
  if (auto* lua = luaManager()) lua->InitStart([this] { LuaStartLogic(); });
}

void GameManager::LuaStartLogic() {
  // The file is run before PGame.Start is called, and initialize turns true after that call, so a
  // script that reads the flag inside PGame.Start on a first start still sees false.
  if (auto* lua = luaManager()) lua->DoFile("Logic/PGame");
  if (auto* lua = luaManager()) lua->CallFunction("PGame.Start", {});
  initialize = true;
}

// Without reload the game scripts are loaded directly. With it, DoInitGame waits for two callbacks
// in turn, the resource initialisation and the Lua bundle refresh, so that the scripts are not run
// from the bundles just unloaded.
void GameManager::StartGame(bool reload) {
  _reloading = false;
  if (!reload) {
    DoInitGame();
    return;
  }
  auto* resources = resManager();
  if (!resources) return;
  // Both are unloaded before Initialize is called with the same directory again.
  resources->UnloadLuaBundle();
  resources->UnloadMainfest();
  resources->Initialize(AppConst::AssetDir, [this] {
    LogWriter::LuaPrint("StartGame OK!!!");
    if (auto* lua = luaManager()) lua->RefreshLuaBundle([this] { DoInitGame(); });
  });
}

// The network manager is initialised after Logic/Network has run and before Game.OnInitOK tells
// the scripts that all is set up. Without a Lua manager none of this happens, the network part
// included.
void GameManager::DoInitGame() {
  auto* lua = luaManager();
  if (!lua) return;
  lua->DoFile("Logic/Game");
  lua->DoFile("Logic/Network");
  if (auto* net = netManager()) net->OnInit();
  lua->CallFunction("Game.OnInitOK", {});
}

void GameManager::CheckClearCache() {
  content_.CheckClearCache();
}

void GameManager::ClearCache(bool restartAfter) {
  content_.ClearCache(restartAfter);
  if (restartAfter) {
    // Must be set before the call below: in debug mode the chain can reach OnInitialize, which
    // reads it, before that call returns.
    restart = true;
    CheckExtractResource();
  }
}

void GameManager::WriteAllBytes(const std::string& localfile, const std::string& bytes) {
  GameContent::WriteAllBytes(localfile, bytes);
}

int GameManager::DexVersion(const std::string& strVer) {
  return GameContent::DexVersion(strVer);
}

void GameManager::VerifyResource() {
  content_.VerifyResource();
}

void GameManager::VerifyResource(const std::string& singleURL, const std::string& subPath,
                                 const std::string& md5File, const std::string& verifyKey,
                                 bool downloadInstantly, bool write_md5) {
  content_.VerifyResource(singleURL, subPath, md5File, verifyKey, downloadInstantly, write_md5);
}

void GameManager::UpdateResource(UabList updateUabs, int index, const std::string& downloadKey) {
  content_.UpdateResource(std::move(updateUabs), index, downloadKey);
}

int GameManager::GetRemoteSceneSubversion(const std::string& sceneidx) const {
  return content_.GetRemoteSceneSubversion(sceneidx);
}

int GameManager::GetLocalSceneSubversion(const std::string& sceneidx) const {
  return content_.GetLocalSceneSubversion(sceneidx);
}

std::string GameManager::FormatSize(std::int64_t size) {
  return ContentSync::FormatSize(size);
}

void GameManager::onApplicationPause(bool paused) {
  // Stamped on both pausing and resuming, since the argument is not looked at here.
  S_PauseStamp = engine::Runtime::current().time().realtimeSinceStartup;
  OnMessage("OnApplicationPause", paused);
  // The ad manager is told only where one exists; Init asks for it only when the outside services
  // are running.
  if (InteAdManager::HasInstance()) InteAdManager::getInstance().OnApplicationPause(paused);
}

void GameManager::onPlatformMessage(std::string_view method, std::string_view argument) {
  // Other method names are ignored.
  if (method == "OnDeviceOrientationChanged") OnDeviceOrientationChanged(std::string(argument));
}

void GameManager::OnATTAuthStatus(const std::string& status) {
  engine::EngineLog::instance().warning("AppsFlyerTrackerCallbacks onATTAuthStatus " + status);
  push_.DeliverNotification("OnATTAuthStatus", status);
}

void GameManager::OnDeviceOrientationChanged(const std::string& orientation) {
  OnMessage("OnOrientationChanged", orientation);
}

// The order matters: the store's manager lets go of its script functions before Lua closes, and
// the log writer ends last because a line is still written just before it.
void GameManager::onDestroy() {
  DownloadManager::instance().setCheckRunner(nullptr);
  if (auto* net = netManager()) net->Unload();
  // The store's manager holds script functions and the store's listener slot.
  IAPManager::Reset();
  FacebookUtil::Instance().Reset();
  ZendeskManager::Reset();
  if (auto* lua = luaManager()) lua->Close();
  LogWriter::LuaPrint("~GameManager was destroyed");
  LogWriter::End();
}

std::string GameManager::asciiBody(const std::string& text) {
  // Each UTF-8 sequence is one character: outside ASCII it becomes a single '?'.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a sequence and are dropped; other bytes from 0x80 up
    // start one and give the '?'. "aé" is 61 C3 A9: 61 is kept, C3 becomes '?', A9 is skipped,
    // giving "a?".
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      out += '?';
    }
  }
  return out;
}

std::string GameManager::startupTraceText() {
  auto& runtime = engine::Runtime::current();
  const auto& device = runtime.profile().device;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  const std::string& id = device.uniqueIdentifier;
  // The length test comes first because size() - 12 would wrap around for a shorter id and make
  // compare throw. An id ending in twelve zeros reports custom:1, all others custom:2.
  bool zeros = id.size() >= 12 && id.compare(id.size() - 12, 12, "000000000000") == 0;
  return "message=event_time:" + std::to_string(static_cast<std::int32_t>(seconds)) +
         ",app_ver:" + runtime.options().application.version + ",os:" + device.platform +
         ",device_id:" + id + ",custom:" + (zeros ? "1" : "2") + ",model:" + device.model +
         ",sysRelease:" + device.operatingSystem + ",event:open_to_splash_page, arg:" +
         (device.networkReachability == "NotReachable" ? "2" : "1");
}

std::string GameManager::pingAddress(const std::string& url) {
  // Returned unchanged, scheme included.
  if (url.find("192.168") != std::string::npos) return url;
  std::string address = url;
  const std::string plain = "http://", secure = "https://";
  for (auto at = address.find(plain); at != std::string::npos;
       at = address.find(plain, at + secure.size()))
    address.replace(at, plain.size(), secure);
  return address;
}

void GameManager::postForm(const std::string& url, const std::string& body,
                           std::function<void(std::string status, std::string text)> done) {
  // Characters outside ASCII are lost as '?', so callers must percent-encode them beforehand to
  // keep them.
  auto options =
      engine::WebRequestOptions::post(url, asciiBody(body), "application/x-www-form-urlencoded");
  engine::WebService::instance().startDetached(
      std::move(options), [done = std::move(done)](engine::WebRequest& request) {
        // The response body is handed on after a failure too, with the error text in place of
        // "success".
        if (done) done(request.succeeded() ? "success" : request.errorText(), request.body());
      });
}

void GameManager::PostData(const std::string& url, const std::string& strData,
                           luabind::OneShot<void(std::string, std::string)> onPost) {
  postForm(url, strData, [onPost](std::string status, std::string text) {
    // The script callback may be empty; the request is sent all the same.
    if (onPost) onPost(std::move(status), std::move(text));
  });
}

void GameManager::Ping(const std::string& url,
                       luabind::OneShot<void(std::string, std::string)> onPost) {
  // Unlike PostData, a failed ping hands the script an empty text beside the error.
  engine::WebService::instance().startDetached(engine::WebRequestOptions::get(pingAddress(url)),
                                               [onPost](engine::WebRequest& request) {
                                                 if (!onPost) return;
                                                 if (request.succeeded())
                                                   onPost("success", request.body());
                                                 else
                                                   onPost(request.errorText(), "");
                                               });
}

void GameManager::SetUserID(const std::string& userID) {
  // Without running services the id is dropped and not kept for later, so it has to be set again
  // once they run.
  if (auto* services = sdk::Services::currentOrNull()) services->crashReporting().setUserId(userID);
}

}  // namespace morvane
