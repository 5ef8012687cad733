#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime.h"
#include "luabind/ref.h"
#include "luabind/value.h"
#include "sdk/gameserver/client.h"
#include "src/frame/base.h"
#include "src/network/api_request.h"
#include "src/network/api_request_setting.h"

namespace morvane {

// The game-server connection state as the scripts see it.
enum class NetStatus { IsConnected = 0, IsConnecting = 1, IsLogined = 2, IsConnectLost = 3 };

// The game-server session and the HTTP API queue. Every server event, send error and HTTP result
// reaches the scripts through one receive function. Per frame it lets the client deliver its
// queued events and runs the heartbeat timers; it never reconnects by itself.
class NetManager : public Manager {
 public:
  using Client = sdk::gameserver::Client;
  using Object = sdk::gameserver::Object;
  using Event = sdk::gameserver::Event;

  NetManager();
  ~NetManager() override;
  std::string typeName() const override { return "NetManager"; }

  // The manager made last (null when none lives).
  static NetManager* Instance();

  // --- the game-server session ---
  void RegisterRcvListener(luabind::LuaFunction luaFunction);
  // "Network"."Start"().
  void OnInit();
  std::optional<std::vector<luabind::Value>> CallMethod(const std::string& func,
                                                        const std::vector<luabind::Value>& args);
  void ConnectedToServer(int wstype = 0);
  void DisconnectedFromServer();
  void Unload();
  void KillConnection();
  void RequestLogin(const std::string& name, const std::string& password, Object parameters);
  void RequestLogoutOut();
  void RequestLeaveRoom();
  bool SendMessage(sdk::gameserver::Request request, const std::string& cmd = {},
                   std::int64_t uid = 0);
  void SendExMessage(const std::string& strCmd, Object body, bool inRoom = false);
  void RequestHeartBeat();
  void SendRoomChatMessage(const std::string& message, Object parameters);
  void GetRoomVariable(const std::vector<std::string>& changedVars);
  void OnConnectionLost(const std::string& reason);
  void EnableFixUpdate();
  void OnInfoMessage(const Event& event);
  void OnWarnMessage(const Event& event);
  void OnErrorMessage(const Event& event);
  NetStatus GetNetStatus() const;

  // Host-only.
  void SendCommandMessage(const Event& event);
  void StartHeartBeat(bool send);
  void ResetHeartBeat();
  void EnableHeartBeatService() { heartBeatEnabled = true; }
  void DisableHeartBeatService() { heartBeatEnabled = false; }

  const std::shared_ptr<Client>& client() const { return client_; }
  void setClient(std::shared_ptr<Client> client) { client_ = std::move(client); }
  const std::shared_ptr<const sdk::gameserver::Room>& lastJoinedRoom() const {
    return m_lastJoinedRoom;
  }
  const luabind::LuaFunction& rcvListener() const { return m_luaRcvListener; }
  // While a link is connecting or open the frame clock is held to the wall clock, so server
  // messages and heartbeat time-outs keep their real meaning; tests that drive the clock turn
  // this off.
  void setHoldClockWhileAwaiting(bool hold) { holdClock_ = hold; }

  float heartBeatTimer = 0;
  bool heartBeatEnabled = false;
  bool waitForHeartBeat = false;
  float waitForHeartBeatTimer = 0;
  int heartBeatOutCount = 0;
  bool enableFixUpdate = false;
  int fixUpdateCount = 0;
  static constexpr const char* HEART_BEAT_CMD = "hb";
  int HEART_BEAT_OUT_TIMES = 6;
  float HEART_BEAT_INTERVAL = 15;
  float HEART_BEAT_TIMEOUT_INTERVAL = 10;

  // --- the HTTP API queue ---
  using Sections = std::map<std::string, engine::FormSection>;
  void RequestAPI(const std::string& url, const std::string& key, const std::string& postData,
                  const std::map<std::string, std::string>* suffixParams,
                  const std::map<std::string, std::string>& headers, long long uid,
                  int priority = 1, int retryTimes = 3, int timeOut = 10,
                  const Sections* fileSectionDic = nullptr,
                  const engine::FormSection* dataSection = nullptr);
  void Enqueue(std::shared_ptr<APIRequestSetting> setting);
  void FinishRequest(const std::string& key, APIRequest* req, bool duped);
  int GetWaitCount() const { return static_cast<int>(RequestingQueue.size()); }
  int GetRequestingCount() const { return static_cast<int>(RequestingDict.size()); }
  APIRequestSetting GetWaitSetting(int idx) const;
  APIRequestSetting GetRequestSetting(int idx) const;
  void ClearSchedule();
  // Calls whose task has not ended yet.
  std::size_t runningRequestCount() const { return requests_.size(); }

  // In flight, in the order they started.
  std::vector<std::pair<std::string, std::shared_ptr<APIRequestSetting>>> RequestingDict;
  std::vector<std::shared_ptr<APIRequestSetting>> RequestingQueue;
  static inline int MAX_REQUEST_COUNT = 3;
  static inline int MAX_OVERHEAT_COUNT = 2;

 protected:
  void onUpdate() override;
  void onDestroy() override;

 private:
  void attachListeners();
  void handle(const Event& event);
  // Calls the receive function, if any, in protected mode; script errors are reported.
  void notify(const std::vector<luabind::Value>& args);
  // A new table in the receive function's interpreter.
  luabind::Value table(const std::vector<std::pair<std::string, luabind::Value>>& fields);
  void sendError(const std::string& cmd, const std::string& reason, std::int64_t uid);
  void forwardGeneric(const Event& event);
  void onExtensionResponse(const Event& event);
  void onPublicMessage(const Event& event);
  void onRoomVariables(const Event& event);
  void heartBeatTimeout();
  void resetConnectionState();
  void updateOutsideWait();
  void startRequest(std::shared_ptr<APIRequestSetting> setting);
  bool inFlight(const std::string& key) const;
  void sweepRequests();

  std::shared_ptr<Client> client_;
  luabind::LuaFunction m_luaRcvListener;
  std::shared_ptr<const sdk::gameserver::Room> m_lastJoinedRoom;
  std::vector<Client::ListenerId> listenerIds_;
  std::vector<std::unique_ptr<APIRequest>> requests_;
  std::optional<engine::ExternalWait> outsideWait_;
  bool holdClock_ = true;
  double lastRealtime_ = -1;
};

}  // namespace morvane
