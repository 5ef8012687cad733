#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "sdk/gameserver/client.h"
#include "src/network/heartbeat.h"
#include "src/network/receive_function.h"

namespace morvane {

// The game-server connection state as the scripts see it.
enum class NetStatus { IsConnected = 0, IsConnecting = 1, IsLogined = 2, IsConnectLost = 3 };

// The game-server session: one client at a time, the room last joined, the heartbeat, and every
// server event and send error handed to the receive function. Per frame it lets the client
// deliver its queued events and runs the heartbeat timers; it never reconnects by itself.
class GameServerSession {
 public:
  using Client = sdk::gameserver::Client;
  using Object = sdk::gameserver::Object;
  using Event = sdk::gameserver::Event;

  // The extension command of a heartbeat and of its answer.
  static constexpr const char* kHeartbeatCommand = "hb";

  explicit GameServerSession(ReceiveFunction& receive);
  ~GameServerSession();
  GameServerSession(const GameServerSession&) = delete;
  GameServerSession& operator=(const GameServerSession&) = delete;

  void ConnectedToServer();
  void DisconnectedFromServer();
  void Unload();
  void KillConnection();
  void RequestLogin(const std::string& name, const std::string& password, Object parameters);
  void RequestLogoutOut();
  void RequestLeaveRoom();
  bool SendMessage(sdk::gameserver::Request request, const std::string& cmd, std::int64_t uid);
  void SendExMessage(const std::string& strCmd, Object body, bool inRoom);
  void RequestHeartBeat();
  void SendRoomChatMessage(const std::string& message, Object parameters);
  void GetRoomVariable(const std::vector<std::string>& changedVars);
  void OnConnectionLost(const std::string& reason);
  void EnableFixUpdate();
  void OnInfoMessage(const Event& event);
  void OnWarnMessage(const Event& event);
  void OnErrorMessage(const Event& event);
  NetStatus GetNetStatus() const;
  void StartHeartBeat(bool send);

  // One frame: the client's queued events, then the heartbeat timers.
  void update(const engine::Time& time);
  // The owner is going away: no listener runs again and the link is dropped at once.
  void shutdown();

  const std::shared_ptr<Client>& client() const { return client_; }
  void setClient(std::shared_ptr<Client> client) { client_ = std::move(client); }
  const std::shared_ptr<const sdk::gameserver::Room>& lastJoinedRoom() const {
    return lastJoinedRoom_;
  }
  Heartbeat& heartbeat() { return heartbeat_; }
  const Heartbeat& heartbeat() const { return heartbeat_; }
  // Every other frame skips the client's events and the timers while this is on.
  bool fixUpdate() const { return fixUpdate_; }
  void setFixUpdate(bool on) { fixUpdate_ = on; }
  int fixUpdateCount() const { return fixUpdateCount_; }
  void setFixUpdateCount(int count) { fixUpdateCount_ = count; }
  // While a link is connecting or open the frame clock is held to the wall clock, so server
  // messages and heartbeat time-outs keep their real meaning; tests that drive the clock turn
  // this off.
  void setHoldClockWhileAwaiting(bool hold) { holdClock_ = hold; }

 private:
  void attachListeners();
  void handle(const Event& event);
  void sendError(const std::string& cmd, const std::string& reason, std::int64_t uid);
  void forwardGeneric(const Event& event);
  void onExtensionResponse(const Event& event);
  void onPublicMessage(const Event& event);
  void onRoomVariables(const Event& event);
  void heartBeatTimeout();
  void updateOutsideWait();

  ReceiveFunction& receive_;
  std::shared_ptr<Client> client_;
  std::shared_ptr<const sdk::gameserver::Room> lastJoinedRoom_;
  std::vector<Client::ListenerId> listenerIds_;
  Heartbeat heartbeat_;
  bool fixUpdate_ = false;
  int fixUpdateCount_ = 0;
  std::optional<engine::ExternalWait> outsideWait_;
  bool holdClock_ = true;
  double lastRealtime_ = -1;
};

}  // namespace morvane
