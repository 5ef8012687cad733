/*
 * Joins the scripts, the game-server session and the HTTP API queue in one object that keeps
 * little state of its own. Calls come in through thin inline methods, which hand their arguments
 * straight to session_ or api_; server events and HTTP results come back later through receive_.
 * Calls in the other direction, into the script table, go through CallMethod. The protected hooks
 * let the frame loop drive both parts and shut them down.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "luabind/ref.h"
#include "luabind/value.h"
#include "src/frame/base.h"
#include "src/network/api_request_queue.h"
#include "src/network/game_server_session.h"
#include "src/network/receive_function.h"

namespace morvane {

// The scripts' network manager: the game-server session and the HTTP API queue, both reporting
// through the one receive function the scripts register. It forwards the scripts' calls to the
// part they concern and runs both parts per frame.
class NetManager : public Manager {
 public:
  using Object = sdk::gameserver::Object;
  using Event = sdk::gameserver::Event;
  using Sections = ApiRequestQueue::Sections;

  // Passes receive_ to both parts and makes this object the one Instance() returns, in place of an
  // earlier manager.
  NetManager();
  ~NetManager() override;
  std::string typeName() const override { return "NetManager"; }

  // The manager made last (null when none lives).
  static NetManager* Instance();

  GameServerSession& session() { return session_; }
  const GameServerSession& session() const { return session_; }
  ApiRequestQueue& apiQueue() { return api_; }
  const ApiRequestQueue& apiQueue() const { return api_; }
  // This accessor and the two after it return references into the manager, so a caller that may
  // outlive it must copy. A copied shared_ptr also keeps the client or room alive.
  const luabind::LuaFunction& rcvListener() const { return receive_.function(); }
  const std::shared_ptr<sdk::gameserver::Client>& client() const { return session_.client(); }
  const std::shared_ptr<const sdk::gameserver::Room>& lastJoinedRoom() const {
    return session_.lastJoinedRoom();
  }
  void setHoldClockWhileAwaiting(bool hold) { session_.setHoldClockWhileAwaiting(hold); }

  // The function is moved into receive_, which both parts use, so one registration serves server
  // events and HTTP results alike.
  void RegisterRcvListener(luabind::LuaFunction luaFunction) {
    receive_.set(std::move(luaFunction));
  }
  // "Network"."Start"().
  void OnInit();
  // The optional comes unchanged from Util::CallMethod, so test it before reading the results; an
  // empty vector is a separate case.
  std::optional<std::vector<luabind::Value>> CallMethod(const std::string& func,
                                                        const std::vector<luabind::Value>& args);
  // Host-only: hands a server event to the scripts' socket command.
  void SendCommandMessage(const Event& event);

  // --- the game-server session ---
  void ConnectedToServer() { session_.ConnectedToServer(); }
  void DisconnectedFromServer() { session_.DisconnectedFromServer(); }
  void Unload() { session_.Unload(); }
  void KillConnection() { session_.KillConnection(); }
  // The parameters are taken by value and moved on, so a caller that is done with its object can
  // move it in and save a copy.
  void RequestLogin(const std::string& name, const std::string& password, Object parameters) {
    session_.RequestLogin(name, password, std::move(parameters));
  }
  void RequestLogoutOut() { session_.RequestLogoutOut(); }
  void RequestLeaveRoom() { session_.RequestLeaveRoom(); }
  bool SendMessage(sdk::gameserver::Request request, const std::string& cmd = {},
                   std::int64_t uid = 0) {
    return session_.SendMessage(std::move(request), cmd, uid);
  }
  void SendExMessage(const std::string& strCmd, Object body, bool inRoom = false) {
    session_.SendExMessage(strCmd, std::move(body), inRoom);
  }
  void RequestHeartBeat() { session_.RequestHeartBeat(); }
  void SendRoomChatMessage(const std::string& message, Object parameters) {
    session_.SendRoomChatMessage(message, std::move(parameters));
  }
  void GetRoomVariable(const std::vector<std::string>& changedVars) {
    session_.GetRoomVariable(changedVars);
  }
  void OnConnectionLost(const std::string& reason) { session_.OnConnectionLost(reason); }
  void EnableFixUpdate() { session_.EnableFixUpdate(); }
  void OnInfoMessage(const Event& event) { session_.OnInfoMessage(event); }
  void OnWarnMessage(const Event& event) { session_.OnWarnMessage(event); }
  void OnErrorMessage(const Event& event) { session_.OnErrorMessage(event); }
  NetStatus GetNetStatus() const { return session_.GetNetStatus(); }
  void StartHeartBeat(bool send) { session_.StartHeartBeat(send); }

  // --- the HTTP API queue ---
  void RequestAPI(const std::string& url, const std::string& key, const std::string& postData,
                  const std::map<std::string, std::string>* suffixParams,
                  const std::map<std::string, std::string>& headers, long long uid,
                  int priority = 1, int retryTimes = 3, int timeOut = 10,
                  const Sections* fileSectionDic = nullptr,
                  const engine::FormSection* dataSection = nullptr) {
    // The pointers are only passed on: ownership stays with the caller, and fileSectionDic and
    // dataSection may be left out as null.
    api_.RequestAPI(url, key, postData, suffixParams, headers, uid, priority, retryTimes, timeOut,
                    fileSectionDic, dataSection);
  }
  void FinishRequest(const std::string& key, APIRequest* req, bool duped) {
    api_.FinishRequest(key, req, duped);
  }
  int GetWaitCount() const { return api_.GetWaitCount(); }
  int GetRequestingCount() const { return api_.GetRequestingCount(); }
  // Both setting getters return by value, so changing the result does not touch the call in the
  // queue.
  APIRequestSetting GetWaitSetting(int idx) const { return api_.GetWaitSetting(idx); }
  APIRequestSetting GetRequestSetting(int idx) const { return api_.GetRequestSetting(idx); }
  void ClearSchedule() { api_.ClearSchedule(); }

 protected:
  void onUpdate() override;
  void onDestroy() override;

 private:
  // Declared first: both parts report through it.
  ReceiveFunction receive_;
  // Destruction runs in reverse order, api_, then session_, then receive_, so what both parts
  // report through goes last. Keep receive_ above any new member that uses it.
  GameServerSession session_;
  ApiRequestQueue api_;
};

}  // namespace morvane
