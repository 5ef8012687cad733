/*
 * Keeps one game-server connection for the scripts and turns its events into calls of the receive
 * function. ConnectedToServer makes a client and attaches listeners; update then lets the client
 * deliver server events, which pass through handle to the forwarding methods, and afterwards
 * advances the heartbeat. Requests other than room chat go the other way through SendMessage,
 * which reports a failed send to the scripts. Both directions share client_ and lastJoinedRoom_,
 * and the listeners capture this, so they must be removed before the session is destroyed.
 */
#include "src/network/game_server_session.h"

#include <lua.hpp>

#include "engine/engine_log.h"
#include "sdk/gameserver/event.h"
#include "src/diagnostics/log_writer.h"
#include "src/frame/app_const.h"
#include "src/frame/host_settings.h"
#include "src/network/typed_values.h"

namespace morvane {

namespace gs = sdk::gameserver;
using luabind::Value;

namespace {

constexpr const char* kNoConnection = "Connect Invalid for SendMessage!!";
constexpr const char* kNoRoom = "No room for ExMessage";
constexpr const char* kNoErrorCode = "-10086";

// Where a text occurs after its first character, as the client's log texts are matched.
bool containsAfterStart(const std::string& text, std::string_view what) {
  // "[x] Connection error" matches at 4, but a text that begins with the phrase gives 0 and does
  // not match, even if the phrase comes again later.
  const auto at = text.find(what);
  return at != std::string::npos && at > 0;
}

}  // namespace

GameServerSession::GameServerSession(ReceiveFunction& receive) : receive_(receive) {}

GameServerSession::~GameServerSession() {
  // client() hands out shared ownership, so the client may outlive the session; its listeners hold
  // this and must go first.
  if (client_) client_->removeAllListeners();
}

void GameServerSession::sendError(const std::string& cmd, const std::string& reason,
                                  std::int64_t uid) {
  if (!receive_.isSet()) return;
  receive_.notify({Value("sendError"), receive_.table({{"cmd", Value(cmd)},
                                                       {"reason", Value(reason)},
                                                       {"uid", Value(static_cast<double>(uid))}})});
}

// --- script-callable ---------------------------------------------------------------------------

void GameServerSession::ConnectedToServer() {
  // An earlier client is let go first, with its listeners, so events of an old link cannot mix
  // with those of the new one.
  Unload();
  sdk::gameserver::ClientSettings settings;
  const HostSettings& host = HostSettings::Instance();
  settings.useTls = host.get("gameServerTls") == "true";
  settings.caFile = host.get("caFile");
  settings.hostAdvice = [](std::string_view name) {
    return HostSettings::Instance().adviceForHost(name);
  };
  client_ = std::make_shared<Client>(settings);
  client_->connect(AppConst::SocketAddress, static_cast<std::uint16_t>(AppConst::SocketPort));
  attachListeners();
  updateOutsideWait();
}

// Unlike Unload, this keeps the client and its listeners, so events that follow the disconnect can
// still reach the scripts.
void GameServerSession::DisconnectedFromServer() {
  heartbeat_.disable();
  if (client_) client_->disconnect();
  updateOutsideWait();
}

void GameServerSession::Unload() {
  heartbeat_.disable();
  if (client_) client_->disconnect();
  if (client_) {
    for (auto id : listenerIds_) client_->removeListener(id);
  }
  listenerIds_.clear();
  heartbeat_.reset();
  if (client_) {
    if (lastJoinedRoom_) {
      // RequestLeaveRoom puts lastJoinedRoom_ into its request, so the room is cleared only
      // afterwards. Both requests go through client_, hence its later reset.
      RequestLeaveRoom();
      lastJoinedRoom_.reset();
    }
    RequestLogoutOut();
  }
  client_.reset();
  updateOutsideWait();
  LogWriter::LuaPrint("NetManager Unload");
}

void GameServerSession::KillConnection() {
  if (client_) {
    LogWriter::LuaPrint("KillConnection");
    client_->killConnection();
  }
  heartbeat_.disable();
  updateOutsideWait();
}

void GameServerSession::RequestLogin(const std::string& name, const std::string& password,
                                     Object parameters) {
  SendMessage(gs::LoginRequest{name, password, AppConst::Zone, std::move(parameters)}, "login", 0);
}

void GameServerSession::RequestLogoutOut() {
  SendMessage(gs::LogoutRequest{}, "logout", 0);
  LogWriter::LuaPrint("Logout!");
}

void GameServerSession::RequestLeaveRoom() {
  SendMessage(gs::LeaveRoomRequest{lastJoinedRoom_}, "leaveRoom", 0);
}

// True means the request was handed to the client, not that the server got it. Otherwise the
// scripts get sendError with cmd and uid, which lets them tell which request failed.
bool GameServerSession::SendMessage(gs::Request request, const std::string& cmd, std::int64_t uid) {
  if (client_ && client_->isConnected()) {
    client_->send(std::move(request));
    return true;
  }
  sendError(cmd, kNoConnection, uid);
  return false;
}

void GameServerSession::SendExMessage(const std::string& strCmd, Object body, bool inRoom) {
  // Read now because body is moved into the request below; a body without "i", such as a
  // heartbeat's, gives 0.
  const std::int64_t uid = body.getInt("i").value_or(0);
  if (inRoom && !lastJoinedRoom_) {
    sendError(strCmd, kNoRoom, uid);
    return;
  }
  gs::ExtensionRequest request{strCmd, std::move(body), inRoom ? lastJoinedRoom_ : nullptr};
  SendMessage(std::move(request), strCmd, uid);
}

void GameServerSession::RequestHeartBeat() {
  SendExMessage(kHeartbeatCommand, Object{}, false);
}

void GameServerSession::SendRoomChatMessage(const std::string& message, Object parameters) {
  // Both cases end without a sendError, and the connection is not tested here as it is in
  // SendMessage.
  if (message.empty() || !client_) return;
  client_->send(gs::PublicMessageRequest{message, std::move(parameters), lastJoinedRoom_});
}

void GameServerSession::GetRoomVariable(const std::vector<std::string>& changedVars) {
  if (!receive_.isSet()) return;
  ReceiveFunction::Fields fields;
  if (lastJoinedRoom_) {
    lua_State* L = receive_.state();
    for (const auto& name : changedVars) {
      // Names the room does not have are left out; without a room the table is empty but is still
      // sent.
      if (const gs::Value* value = lastJoinedRoom_->variable(name)) {
        fields.emplace_back(name, network::toLuaValue(L, *value));
      }
    }
  }
  receive_.notify({Value("roomVariablesUpdate"), receive_.table(fields)});
}

void GameServerSession::OnConnectionLost(const std::string& reason) {
  // This only reports the loss and resets the heartbeat; client_ and the room stay, so a caller
  // that wants the link closed does that itself, as heartBeatTimeout does.
  receive_.notify({Value("connectionLost"), receive_.table({{"reason", Value(reason)}})});
  heartbeat_.reset();
}

void GameServerSession::EnableFixUpdate() {
  fixUpdate_ = true;
  fixUpdateCount_ = 0;
}

NetStatus GameServerSession::GetNetStatus() const {
  if (!client_) return NetStatus::IsConnectLost;
  // The zone is tested first because testing isConnected first would report a logged-in client as
  // IsConnected.
  if (!client_->currentZone().empty()) return NetStatus::IsLogined;
  if (client_->isConnected()) return NetStatus::IsConnected;
  if (client_->isConnecting()) return NetStatus::IsConnecting;
  return NetStatus::IsConnectLost;
}

void GameServerSession::OnInfoMessage(const Event&) {}

void GameServerSession::OnWarnMessage(const Event& event) {
  const std::string* message = event.text("message");
  const std::string text = message != nullptr ? *message : std::string();
  if (containsAfterStart(text, "You are not connected. Request cannot be sent")) {
    OnConnectionLost("poor connection");
  }
  engine::EngineLog::instance().warning(text);
}

void GameServerSession::OnErrorMessage(const Event& event) {
  const std::string* message = event.text("message");
  if (message == nullptr || message->empty()) return;
  if (containsAfterStart(*message, "General error reading data from socket")) {
    OnConnectionLost("read error");
  } else if (containsAfterStart(*message, "Connection error")) {
    OnConnectionLost("connection error");
  }
  engine::EngineLog::instance().error(*message);
}

void GameServerSession::StartHeartBeat(bool send) {
  if (send) RequestHeartBeat();
  // This runs whether or not the request could be sent, and also with send false, where nothing
  // goes out.
  heartbeat_.sent();
}

// --- per frame ---------------------------------------------------------------------------------

void GameServerSession::update(const engine::Time& time) {
  // lastRealtime_ starts at -1, so the first frame falls back on unscaledDeltaTime. It moves on
  // skipped frames too: with frames at 10.00, 10.02 and 10.04 and the middle one skipped, the last
  // gets 0.02, not 0.04.
  const double realDelta =
      lastRealtime_ < 0 ? time.unscaledDeltaTime : time.realtimeSinceStartup - lastRealtime_;
  lastRealtime_ = time.realtimeSinceStartup;
  if (fixUpdate_) {
    // Counts 0, 2 and 4 do the work and 1, 3 and 5 are skipped; a skipped frame returns before the
    // events, the timers and the outside wait.
    const bool working = fixUpdateCount_ % 2 == 0;
    ++fixUpdateCount_;
    if (!working) return;
  }
  if (client_) {
    // A listener may drop or replace the client; keep this one alive through its delivery.
    std::shared_ptr<Client> client = client_;
    client->processEvents();
  }
  // Events were delivered above, so a heartbeat answer that came out in this frame resets the
  // heartbeat before a time-out is judged. The wait runs on frame time, the interval on real time.
  if (heartbeat_.advanceWait(static_cast<float>(time.deltaTime))) heartBeatTimeout();
  if (heartbeat_.advanceInterval(static_cast<float>(realDelta))) StartHeartBeat(true);
  updateOutsideWait();
}

void GameServerSession::shutdown() {
  if (client_) {
    // Listeners go first so that nothing the kill raises can reach the receive function.
    client_->removeAllListeners();
    client_->killConnection();
  }
  outsideWait_.reset();
}

void GameServerSession::updateOutsideWait() {
  // An open link is an outside wait: server messages, heartbeat answers and time-outs arrive in
  // real time, so the frame clock must not run ahead of the wall clock while it is open.
  const bool awaiting =
      holdClock_ && client_ && (client_->isConnecting() || client_->isConnected());
  // However often this runs, one wait at most is held. Without a current runtime none is taken,
  // and a later call tries again.
  if (awaiting && !outsideWait_ && engine::Runtime::currentOrNull() != nullptr) {
    outsideWait_.emplace();
  } else if (!awaiting) {
    outsideWait_.reset();
  }
}

void GameServerSession::heartBeatTimeout() {
  LogWriter::LuaPrint("this.heartBeatOutCount " + std::to_string(heartbeat_.misses()));
  // The count is read before countMiss, so the scripts see the misses as they stood until now.
  // When countMiss returns true they get a second call, connectionLost with the reason hb-timeout,
  // after the link is killed.
  receive_.notify({Value("hb-timeout"), receive_.table({{"count", Value(heartbeat_.misses())}})});
  if (heartbeat_.countMiss()) {
    KillConnection();
    OnConnectionLost("hb-timeout");
  }
}

// --- client events -----------------------------------------------------------------------------

void GameServerSession::attachListeners() {
  namespace ev = gs::event;
  // handle has a branch for each of these types and ignores others, so a new type needs an entry
  // in both places.
  const std::string_view types[] = {ev::kConnection,
                                    ev::kConnectionLost,
                                    ev::kConnectionResume,
                                    ev::kConnectionRetry,
                                    ev::kLogin,
                                    ev::kLoginError,
                                    ev::kLogout,
                                    ev::kExtensionResponse,
                                    ev::kAdminMessage,
                                    ev::kUserVariablesUpdate,
                                    ev::kRoomJoin,
                                    ev::kRoomJoinError,
                                    ev::kRoomVariablesUpdate,
                                    ev::kPublicMessage};
  for (std::string_view type : types) {
    listenerIds_.push_back(
        client_->addEventListener(type, [this](const Event& event) { handle(event); }));
  }
  listenerIds_.push_back(client_->addLogListener(
      gs::ClientLogLevel::Info, [this](const Event& event) { OnInfoMessage(event); }));
  listenerIds_.push_back(client_->addLogListener(
      gs::ClientLogLevel::Warning, [this](const Event& event) { OnWarnMessage(event); }));
  listenerIds_.push_back(client_->addLogListener(
      gs::ClientLogLevel::Error, [this](const Event& event) { OnErrorMessage(event); }));
}

void GameServerSession::handle(const Event& event) {
  namespace ev = gs::event;
  const std::string& type = event.type();
  if (type == ev::kConnection) {
    heartbeat_.reset();
    const gs::Value* success = event.value("success");
    if (success != nullptr && success->asBool() != nullptr && *success->asBool()) {
      heartbeat_.enable();
      forwardGeneric(event);
      LogWriter::LuaPrint("Connect Success");
    } else {
      OnConnectionLost("connection fail");
      LogWriter::LuaPrint("Connect Fail");
    }
  } else if (type == ev::kConnectionLost) {
    const std::string* reason = event.text("reason");
    OnConnectionLost(reason != nullptr ? *reason : std::string());
  } else if (type == ev::kConnectionResume) {
    heartbeat_.reset();
    heartbeat_.enable();
    forwardGeneric(event);
  } else if (type == ev::kConnectionRetry) {
    heartbeat_.reset();
    forwardGeneric(event);
  } else if (type == ev::kLogin) {
    forwardGeneric(event);
  } else if (type == ev::kLoginError) {
    forwardGeneric(event);
    engine::EngineLog::instance().error("Login Fail!");
  } else if (type == ev::kLogout) {
    forwardGeneric(event);
    heartbeat_.disable();
    LogWriter::LuaPrint("LoginOut Sucess!");
  } else if (type == ev::kExtensionResponse) {
    onExtensionResponse(event);
  } else if (type == ev::kAdminMessage) {
    const gs::Value* message = event.value("message");
    receive_.notify(
        {Value("AdminBroadcast"),
         receive_.table({{"content", Value(message ? network::typedValueText(*message) : "")}})});
  } else if (type == ev::kUserVariablesUpdate) {
    forwardGeneric(event);
  } else if (type == ev::kRoomJoin) {
    // Stored before the scripts are told, so that their handler can send in-room messages at once.
    lastJoinedRoom_ = event.room();
    receive_.notify(
        {Value("roomJoin"),
         receive_.table({{"roomId", Value(lastJoinedRoom_ ? lastJoinedRoom_->name() : "")}})});
  } else if (type == ev::kRoomJoinError) {
    // Cleared first, so the call made by forwardGeneric carries no group id.
    lastJoinedRoom_.reset();
    forwardGeneric(event);
  } else if (type == ev::kRoomVariablesUpdate) {
    onRoomVariables(event);
  } else if (type == ev::kPublicMessage) {
    onPublicMessage(event);
  }
}

// Calls the receive function with (type, payload, 0), plus the group id when a room is joined. The
// payload is the "m" bytes of a data object, or an empty string if it has none; without a data
// object it is a table, such as {errorcode = "-10086"} for an event with no error fields.
void GameServerSession::forwardGeneric(const Event& event) {
  if (!receive_.isSet()) return;
  std::vector<Value> args{Value(event.type())};
  if (const Object* data = event.object("data")) {
    const gs::Bytes* bytes = data->getBytes("m");
    args.push_back(bytes ? Value::bytes(*bytes) : Value(std::string()));
  } else {
    ReceiveFunction::Fields fields;
    if (const gs::Value* message = event.value("errorMessage")) {
      fields.emplace_back("errormsg", Value(network::typedValueText(*message)));
    }
    const gs::Value* code = event.value("errorCode");
    fields.emplace_back("errorcode", Value(code ? network::typedValueText(*code) : kNoErrorCode));
    args.push_back(receive_.table(fields));
  }
  args.emplace_back(0);
  if (lastJoinedRoom_) args.emplace_back(lastJoinedRoom_->groupId());
  receive_.notify(args);
}

void GameServerSession::onExtensionResponse(const Event& event) {
  const std::string* cmdText = event.text("cmd");
  const std::string cmd = cmdText != nullptr ? *cmdText : std::string();
  // Done before the isSet test, so heartbeat answers count even with no receive function; the
  // answer is then passed on like other responses.
  if (cmd == kHeartbeatCommand) heartbeat_.reset();
  if (!receive_.isSet()) return;
  const Object* params = event.object("params");
  if (params == nullptr) {
    receive_.notify({Value(cmd)});
    return;
  }
  // "i" is the field SendExMessage reads as uid. With "m" the call is (cmd, bytes, i, group id or
  // 0, g); without it, (cmd, {errorcode = c, errormsg = e}, i), where absent numbers become 0.
  const double i = static_cast<double>(params->getInt("i").value_or(0));
  if (const gs::Bytes* bytes = params->getBytes("m")) {
    Value room = lastJoinedRoom_ ? Value(lastJoinedRoom_->groupId()) : Value(0);
    const double g = static_cast<double>(params->getInt("g").value_or(0));
    receive_.notify({Value(cmd), Value::bytes(*bytes), Value(i), room, Value(g)});
    return;
  }
  const std::string* e = params->getText("e");
  receive_.notify(
      {Value(cmd),
       receive_.table({{"errorcode", Value(static_cast<double>(params->getInt("c").value_or(0)))},
                       {"errormsg", Value(e != nullptr ? *e : std::string())}}),
       Value(i)});
}

void GameServerSession::onPublicMessage(const Event& event) {
  if (!receive_.isSet()) return;
  auto sender = event.user("sender");
  // Reads the sender's user variables, "n" for name and "i" for icon; no sender or no such
  // variable gives an empty text, so the table below has its five fields in either case.
  auto variableText = [&](std::string_view name) {
    const gs::Value* value = sender ? sender->variable(name) : nullptr;
    return value ? network::typedValueText(*value) : std::string();
  };
  const std::string* message = event.text("message");
  const Object* data = event.object("data");
  const double frame = data ? static_cast<double>(data->getInt("frame").value_or(0)) : 0.0;
  receive_.notify({Value("public_message"),
                   receive_.table({{"msg", Value(message ? *message : std::string())},
                                   {"userid", Value(sender ? sender->name() : std::string())},
                                   {"name", Value(variableText("n"))},
                                   {"icon", Value(variableText("i"))},
                                   {"frame", Value(frame)}})});
}

void GameServerSession::onRoomVariables(const Event& event) {
  if (!lastJoinedRoom_ || !receive_.isSet()) return;
  lua_State* L = receive_.state();
  ReceiveFunction::Fields fields;
  if (const gs::Value* changed = event.value("changedVars")) {
    if (const gs::Array* names = changed->asArray()) {
      for (const auto& name : *names) {
        const std::string* text = name.asText();
        if (text == nullptr) continue;
        // The event supplies only names, and values come from the joined room. A name the room no
        // longer has is left out: for a and b with b gone, the table holds only a.
        if (const gs::Value* value = lastJoinedRoom_->variable(*text)) {
          fields.emplace_back(*text, network::toLuaValue(L, *value));
        }
      }
    }
  }
  receive_.notify({Value("roomVariablesUpdate"), receive_.table(fields)});
}

}  // namespace morvane
