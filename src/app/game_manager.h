#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "luabind/callback.h"
#include "src/content/content_sync.h"
#include "src/content/game_content.h"
#include "src/frame/base.h"
#include "src/services/push_notifications.h"

namespace morvane {

// The central manager: runs the start-up sequence from its creation hook, relays application
// events to the scripts, reloads the game, and offers the scripts HTTP helpers and the content
// operations.
class GameManager : public Manager {
 public:
  GameManager();
  ~GameManager() override;
  std::string typeName() const override { return "GameManager"; }

  static constexpr const char* DOWNLOADING = ContentSync::kDownloading;
  static constexpr const char* DOWNLOADSUCCESS = ContentSync::kDownloadSuccess;
  static constexpr const char* DOWNLOADGETCONFIG = "DOWNLOAD_GET_CONFIG";
  static constexpr const char* DOWNLOADVERIFY = "DOWNLOAD_VERIFY";
  static constexpr const char* DOWNLOADSTART = "DOWNLOAD_START";

  // Process-wide flags.
  static inline std::atomic<bool> FirebaseUtilityEnabled{false};
  static inline bool initialize = false;
  static inline double S_PauseStamp = 0;

  bool restart = false;
  bool _reloading = false;

  // The content on this device and the push messages: the work is theirs, the script-facing
  // members below forward to them.
  GameContent& content() { return content_; }
  PushNotifications& push() { return push_; }

  // Start-up chain.
  void Init();
  void CheckExtractResource();
  void OnResourceInited();
  void OnInitialize();
  void LuaStartLogic();
  void StartGame(bool reload);
  void DoInitGame();

  // Platform events.
  void OnDeviceOrientationChanged(const std::string& orientation);
  // The push registration token (asked for while there is none) and the tracking-authorisation
  // status, which goes on to the scripts as a notification.
  std::string FCM_TOKEN() { return push_.FCM_TOKEN(); }
  void OnATTAuthStatus(const std::string& status);

  // HTTP helpers for scripts.
  void PostData(const std::string& url, const std::string& strData,
                luabind::OneShot<void(std::string, std::string)> onPost);
  void Ping(const std::string& url, luabind::OneShot<void(std::string, std::string)> onPost);
  void SetUserID(const std::string& userID);
  static std::string platformName() { return "Android"; }
  static bool isAmazon() { return false; }
  static bool iap_enabled() { return true; }

  // Cache upkeep.
  void CheckClearCache();
  void ClearCache(bool restartAfter);
  static void WriteAllBytes(const std::string& localfile, const std::string& bytes);
  static int DexVersion(const std::string& strVer);

  // Content check and update; results reach the scripts as host events.
  void VerifyResource();
  void VerifyResource(const std::string& singleURL, const std::string& subPath,
                      const std::string& md5File, const std::string& verifyKey,
                      bool downloadInstantly, bool write_md5);
  void UpdateResource(UabList updateUabs, int index, const std::string& downloadKey);
  int GetRemoteSceneSubversion(const std::string& sceneidx) const;
  int GetLocalSceneSubversion(const std::string& sceneidx) const;
  static std::string FormatSize(std::int64_t size);

  // The text the start-up trace and PostData send: ASCII, anything else as '?'.
  static std::string asciiBody(const std::string& text);
  // Fills the start-up trace's message text from the running engine's device facts.
  static std::string startupTraceText();
  // Ping's scheme rule: plain HTTP only for local-network (192.168) addresses.
  static std::string pingAddress(const std::string& url);

 protected:
  void onCreate() override;
  void onApplicationPause(bool paused) override;
  void onDestroy() override;
  void onPlatformMessage(std::string_view method, std::string_view argument) override;

 private:
  bool inInit_ = false;  // inside the creation hook
  void startOutsideServices();
  void postForm(const std::string& url, const std::string& body,
                std::function<void(std::string status, std::string text)> done);

  GameContent content_{*this};
  PushNotifications push_{*this, S_PauseStamp};
};

}  // namespace morvane
