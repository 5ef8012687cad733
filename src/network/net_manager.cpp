#include "src/network/net_manager.h"

#include <lua.hpp>

#include <algorithm>

#include "engine/engine_log.h"
#include "engine/script_error.h"
#include "sdk/gameserver/event.h"
#include "src/diagnostics/log_writer.h"
#include "src/frame/app_const.h"
#include "src/frame/facade.h"
#include "src/frame/host_settings.h"
#include "src/frame/names.h"
#include "src/frame/util.h"
#include "src/network/typed_values.h"

namespace morvane {

namespace gs = sdk::gameserver;
using luabind::Value;

namespace {

engine::Ref<NetManager>& netManagerRef() {
  static engine::Ref<NetManager> instance;
  return instance;
}

constexpr const char* kNoConnection = "Connect Invalid for SendMessage!!";
constexpr const char* kNoRoom = "No room for ExMessage";
constexpr const char* kNoErrorCode = "-10086";

// Where a text occurs after its first character, as the client's log texts are matched.
bool containsAfterStart(const std::string& text, std::string_view what) {
  const auto at = text.find(what);
  return at != std::string::npos && at > 0;
}

}  // namespace

NetManager::NetManager() : Manager(engine::FrameHooks::Update) {
  netManagerRef() = engine::Ref<NetManager>(this);
}

NetManager::~NetManager() {
  if (client_) client_->removeAllListeners();
}

NetManager* NetManager::Instance() {
  return netManagerRef().get();
}

// --- the receive function ----------------------------------------------------------------------

void NetManager::RegisterRcvListener(luabind::LuaFunction luaFunction) {
  m_luaRcvListener = std::move(luaFunction);
}

void NetManager::notify(const std::vector<Value>& args) {
  if (!m_luaRcvListener.isFunction()) return;
  try {
    m_luaRcvListener.callValues(args);
  } catch (const engine::ScriptError& e) {
    engine::reportScriptError(e, "network receive function");
  }
}

Value NetManager::table(const std::vector<std::pair<std::string, Value>>& fields) {
  lua_State* L = m_luaRcvListener.state();
  if (L == nullptr) return {};
  lua_createtable(L, 0, static_cast<int>(fields.size()));
  for (const auto& [key, value] : fields) {
    lua_pushlstring(L, key.data(), key.size());
    value.push(L);
    lua_rawset(L, -3);
  }
  Value result(luabind::LuaRef::fromStack(L, -1));
  lua_pop(L, 1);
  return result;
}

void NetManager::sendError(const std::string& cmd, const std::string& reason, std::int64_t uid) {
  if (!m_luaRcvListener.isFunction()) return;
  notify({Value("sendError"), table({{"cmd", Value(cmd)},
                                     {"reason", Value(reason)},
                                     {"uid", Value(static_cast<double>(uid))}})});
}

// --- script-callable ---------------------------------------------------------------------------

void NetManager::OnInit() {
  CallMethod("Start", {});
}

std::optional<std::vector<Value>> NetManager::CallMethod(const std::string& func,
                                                         const std::vector<Value>& args) {
  return Util::CallMethod("Network", func, args);
}

void NetManager::ConnectedToServer(int) {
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

void NetManager::DisconnectedFromServer() {
  DisableHeartBeatService();
  if (client_) client_->disconnect();
  updateOutsideWait();
}

void NetManager::Unload() {
  DisableHeartBeatService();
  if (client_) client_->disconnect();
  if (client_) {
    for (auto id : listenerIds_) client_->removeListener(id);
  }
  listenerIds_.clear();
  ResetHeartBeat();
  if (client_) {
    if (m_lastJoinedRoom) {
      RequestLeaveRoom();
      m_lastJoinedRoom.reset();
    }
    RequestLogoutOut();
  }
  client_.reset();
  updateOutsideWait();
  LogWriter::LuaPrint("NetManager Unload");
}

void NetManager::KillConnection() {
  if (client_) {
    LogWriter::LuaPrint("KillConnection");
    client_->killConnection();
  }
  DisableHeartBeatService();
  updateOutsideWait();
}

void NetManager::RequestLogin(const std::string& name, const std::string& password,
                              Object parameters) {
  SendMessage(gs::LoginRequest{name, password, AppConst::Zone, std::move(parameters)}, "login", 0);
}

void NetManager::RequestLogoutOut() {
  SendMessage(gs::LogoutRequest{}, "logout", 0);
  LogWriter::LuaPrint("Logout!");
}

void NetManager::RequestLeaveRoom() {
  SendMessage(gs::LeaveRoomRequest{m_lastJoinedRoom}, "leaveRoom", 0);
}

bool NetManager::SendMessage(gs::Request request, const std::string& cmd, std::int64_t uid) {
  if (client_ && client_->isConnected()) {
    client_->send(std::move(request));
    return true;
  }
  sendError(cmd, kNoConnection, uid);
  return false;
}

void NetManager::SendExMessage(const std::string& strCmd, Object body, bool inRoom) {
  const std::int64_t uid = body.getInt("i").value_or(0);
  if (inRoom && !m_lastJoinedRoom) {
    sendError(strCmd, kNoRoom, uid);
    return;
  }
  gs::ExtensionRequest request{strCmd, std::move(body), inRoom ? m_lastJoinedRoom : nullptr};
  SendMessage(std::move(request), strCmd, uid);
}

void NetManager::RequestHeartBeat() {
  SendExMessage(HEART_BEAT_CMD, Object{}, false);
}

void NetManager::SendRoomChatMessage(const std::string& message, Object parameters) {
  if (message.empty() || !client_) return;
  client_->send(gs::PublicMessageRequest{message, std::move(parameters), m_lastJoinedRoom});
}

void NetManager::GetRoomVariable(const std::vector<std::string>& changedVars) {
  if (!m_luaRcvListener.isFunction()) return;
  std::vector<std::pair<std::string, Value>> fields;
  if (m_lastJoinedRoom) {
    lua_State* L = m_luaRcvListener.state();
    for (const auto& name : changedVars) {
      if (const gs::Value* value = m_lastJoinedRoom->variable(name)) {
        fields.emplace_back(name, network::toLuaValue(L, *value));
      }
    }
  }
  notify({Value("roomVariablesUpdate"), table(fields)});
}

void NetManager::OnConnectionLost(const std::string& reason) {
  notify({Value("connectionLost"), table({{"reason", Value(reason)}})});
  ResetHeartBeat();
}

void NetManager::EnableFixUpdate() {
  enableFixUpdate = true;
  fixUpdateCount = 0;
}

NetStatus NetManager::GetNetStatus() const {
  if (!client_) return NetStatus::IsConnectLost;
  if (!client_->currentZone().empty()) return NetStatus::IsLogined;
  if (client_->isConnected()) return NetStatus::IsConnected;
  if (client_->isConnecting()) return NetStatus::IsConnecting;
  return NetStatus::IsConnectLost;
}

void NetManager::OnInfoMessage(const Event&) {}

void NetManager::OnWarnMessage(const Event& event) {
  const std::string* message = event.text("message");
  const std::string text = message != nullptr ? *message : std::string();
  if (containsAfterStart(text, "You are not connected. Request cannot be sent")) {
    OnConnectionLost("poor connection");
  }
  engine::EngineLog::instance().warning(text);
}

void NetManager::OnErrorMessage(const Event& event) {
  const std::string* message = event.text("message");
  if (message == nullptr || message->empty()) return;
  if (containsAfterStart(*message, "General error reading data from socket")) {
    OnConnectionLost("read error");
  } else if (containsAfterStart(*message, "Connection error")) {
    OnConnectionLost("connection error");
  }
  engine::EngineLog::instance().error(*message);
}

// --- host-only ---------------------------------------------------------------------------------

void NetManager::SendCommandMessage(const Event& event) {
  AppFacade::Instance().SendMessageCommand(NotiConst::DISPATCH_MESSAGE, event);
}

void NetManager::StartHeartBeat(bool send) {
  if (send) RequestHeartBeat();
  heartBeatTimer = 0;
  waitForHeartBeat = true;
  waitForHeartBeatTimer = 0;
}

void NetManager::ResetHeartBeat() {
  waitForHeartBeat = false;
  waitForHeartBeatTimer = 0;
  heartBeatOutCount = 0;
}

// --- per frame ---------------------------------------------------------------------------------

void NetManager::onUpdate() {
  const engine::Time& time = engine::Runtime::current().time();
  const double realDelta =
      lastRealtime_ < 0 ? time.unscaledDeltaTime : time.realtimeSinceStartup - lastRealtime_;
  lastRealtime_ = time.realtimeSinceStartup;
  sweepRequests();
  if (enableFixUpdate) {
    const bool working = fixUpdateCount % 2 == 0;
    ++fixUpdateCount;
    if (!working) return;
  }
  if (client_) {
    // A listener may drop or replace the client; keep this one alive through its delivery.
    std::shared_ptr<Client> client = client_;
    client->processEvents();
  }
  if (waitForHeartBeat) {
    waitForHeartBeatTimer += static_cast<float>(time.deltaTime);
    if (waitForHeartBeatTimer >= HEART_BEAT_TIMEOUT_INTERVAL) heartBeatTimeout();
  }
  if (heartBeatEnabled) {
    heartBeatTimer += static_cast<float>(realDelta);
    if (heartBeatTimer >= HEART_BEAT_INTERVAL) {
      RequestHeartBeat();
      heartBeatTimer = 0;
      waitForHeartBeat = true;
      waitForHeartBeatTimer = 0;
    }
  }
  updateOutsideWait();
}

void NetManager::onDestroy() {
  stopAllTasks();
  requests_.clear();
  if (client_) {
    client_->removeAllListeners();
    client_->killConnection();
  }
  outsideWait_.reset();
}

void NetManager::updateOutsideWait() {
  // An open link is an outside wait: server messages, heartbeat answers and time-outs arrive in
  // real time, so the frame clock must not run ahead of the wall clock while it is open.
  const bool awaiting =
      holdClock_ && client_ && (client_->isConnecting() || client_->isConnected());
  if (awaiting && !outsideWait_ && engine::Runtime::currentOrNull() != nullptr) {
    outsideWait_.emplace();
  } else if (!awaiting) {
    outsideWait_.reset();
  }
}

void NetManager::heartBeatTimeout() {
  waitForHeartBeat = false;
  waitForHeartBeatTimer = 0;
  LogWriter::LuaPrint("this.heartBeatOutCount " + std::to_string(heartBeatOutCount));
  notify({Value("hb-timeout"), table({{"count", Value(heartBeatOutCount)}})});
  ++heartBeatOutCount;
  if (heartBeatOutCount >= HEART_BEAT_OUT_TIMES) {
    heartBeatOutCount = 0;
    KillConnection();
    OnConnectionLost("hb-timeout");
  }
}

// --- client events -----------------------------------------------------------------------------

void NetManager::attachListeners() {
  namespace ev = gs::event;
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

void NetManager::resetConnectionState() {
  waitForHeartBeat = false;
  waitForHeartBeatTimer = 0;
  heartBeatOutCount = 0;
}

void NetManager::handle(const Event& event) {
  namespace ev = gs::event;
  const std::string& type = event.type();
  if (type == ev::kConnection) {
    resetConnectionState();
    const gs::Value* success = event.value("success");
    if (success != nullptr && success->asBool() != nullptr && *success->asBool()) {
      EnableHeartBeatService();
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
    resetConnectionState();
    EnableHeartBeatService();
    forwardGeneric(event);
  } else if (type == ev::kConnectionRetry) {
    resetConnectionState();
    forwardGeneric(event);
  } else if (type == ev::kLogin) {
    forwardGeneric(event);
  } else if (type == ev::kLoginError) {
    forwardGeneric(event);
    engine::EngineLog::instance().error("Login Fail!");
  } else if (type == ev::kLogout) {
    forwardGeneric(event);
    DisableHeartBeatService();
    LogWriter::LuaPrint("LoginOut Sucess!");
  } else if (type == ev::kExtensionResponse) {
    onExtensionResponse(event);
  } else if (type == ev::kAdminMessage) {
    const gs::Value* message = event.value("message");
    notify({Value("AdminBroadcast"),
            table({{"content", Value(message ? network::typedValueText(*message) : "")}})});
  } else if (type == ev::kUserVariablesUpdate) {
    forwardGeneric(event);
  } else if (type == ev::kRoomJoin) {
    m_lastJoinedRoom = event.room();
    notify({Value("roomJoin"),
            table({{"roomId", Value(m_lastJoinedRoom ? m_lastJoinedRoom->name() : "")}})});
  } else if (type == ev::kRoomJoinError) {
    m_lastJoinedRoom.reset();
    forwardGeneric(event);
  } else if (type == ev::kRoomVariablesUpdate) {
    onRoomVariables(event);
  } else if (type == ev::kPublicMessage) {
    onPublicMessage(event);
  }
}

void NetManager::forwardGeneric(const Event& event) {
  if (!m_luaRcvListener.isFunction()) return;
  std::vector<Value> args{Value(event.type())};
  if (const Object* data = event.object("data")) {
    const gs::Bytes* bytes = data->getBytes("m");
    args.push_back(bytes ? Value::bytes(*bytes) : Value(std::string()));
  } else {
    std::vector<std::pair<std::string, Value>> fields;
    if (const gs::Value* message = event.value("errorMessage")) {
      fields.emplace_back("errormsg", Value(network::typedValueText(*message)));
    }
    const gs::Value* code = event.value("errorCode");
    fields.emplace_back("errorcode", Value(code ? network::typedValueText(*code) : kNoErrorCode));
    args.push_back(table(fields));
  }
  args.emplace_back(0);
  if (m_lastJoinedRoom) args.emplace_back(m_lastJoinedRoom->groupId());
  notify(args);
}

void NetManager::onExtensionResponse(const Event& event) {
  const std::string* cmdText = event.text("cmd");
  const std::string cmd = cmdText != nullptr ? *cmdText : std::string();
  if (cmd == HEART_BEAT_CMD) ResetHeartBeat();
  if (!m_luaRcvListener.isFunction()) return;
  const Object* params = event.object("params");
  if (params == nullptr) {
    notify({Value(cmd)});
    return;
  }
  const double i = static_cast<double>(params->getInt("i").value_or(0));
  if (const gs::Bytes* bytes = params->getBytes("m")) {
    Value room = m_lastJoinedRoom ? Value(m_lastJoinedRoom->groupId()) : Value(0);
    const double g = static_cast<double>(params->getInt("g").value_or(0));
    notify({Value(cmd), Value::bytes(*bytes), Value(i), room, Value(g)});
    return;
  }
  const std::string* e = params->getText("e");
  notify({Value(cmd),
          table({{"errorcode", Value(static_cast<double>(params->getInt("c").value_or(0)))},
                 {"errormsg", Value(e != nullptr ? *e : std::string())}}),
          Value(i)});
}

void NetManager::onPublicMessage(const Event& event) {
  if (!m_luaRcvListener.isFunction()) return;
  auto sender = event.user("sender");
  auto variableText = [&](std::string_view name) {
    const gs::Value* value = sender ? sender->variable(name) : nullptr;
    return value ? network::typedValueText(*value) : std::string();
  };
  const std::string* message = event.text("message");
  const Object* data = event.object("data");
  const double frame = data ? static_cast<double>(data->getInt("frame").value_or(0)) : 0.0;
  notify(
      {Value("public_message"), table({{"msg", Value(message ? *message : std::string())},
                                       {"userid", Value(sender ? sender->name() : std::string())},
                                       {"name", Value(variableText("n"))},
                                       {"icon", Value(variableText("i"))},
                                       {"frame", Value(frame)}})});
}

void NetManager::onRoomVariables(const Event& event) {
  if (!m_lastJoinedRoom || !m_luaRcvListener.isFunction()) return;
  lua_State* L = m_luaRcvListener.state();
  std::vector<std::pair<std::string, Value>> fields;
  if (const gs::Value* changed = event.value("changedVars")) {
    if (const gs::Array* names = changed->asArray()) {
      for (const auto& name : *names) {
        const std::string* text = name.asText();
        if (text == nullptr) continue;
        if (const gs::Value* value = m_lastJoinedRoom->variable(*text)) {
          fields.emplace_back(*text, network::toLuaValue(L, *value));
        }
      }
    }
  }
  notify({Value("roomVariablesUpdate"), table(fields)});
}

// --- the HTTP API queue ------------------------------------------------------------------------

void NetManager::RequestAPI(const std::string& url, const std::string& key,
                            const std::string& postData,
                            const std::map<std::string, std::string>* suffixParams,
                            const std::map<std::string, std::string>& headers, long long uid,
                            int priority, int retryTimes, int timeOut,
                            const Sections* fileSectionDic,
                            const engine::FormSection* dataSection) {
  std::vector<engine::FormSection> sections;
  if (fileSectionDic != nullptr && dataSection != nullptr) {
    engine::EngineLog::instance().log("sessioncount " + std::to_string(fileSectionDic->size()));
    for (const auto& [name, section] : *fileSectionDic) {
      engine::EngineLog::instance().log("fileName:" + section.fileName);
      engine::FormSection file = section;
      if (file.name.empty()) file.name = name;
      sections.push_back(std::move(file));
    }
    sections.push_back(*dataSection);
  }
  Enqueue(std::make_shared<APIRequestSetting>(url, key, postData, suffixParams, headers, uid,
                                              priority, retryTimes, timeOut, std::move(sections)));
}

bool NetManager::inFlight(const std::string& key) const {
  return std::any_of(RequestingDict.begin(), RequestingDict.end(),
                     [&](const auto& entry) { return entry.first == key; });
}

void NetManager::Enqueue(std::shared_ptr<APIRequestSetting> setting) {
  const std::string& key = setting->APIKey();
  const bool waiting = std::any_of(RequestingQueue.begin(), RequestingQueue.end(),
                                   [&](const auto& s) { return s->APIKey() == key; });
  if (waiting || inFlight(key)) return;
  const int limit =
      setting->_priority < 0 ? MAX_REQUEST_COUNT + MAX_OVERHEAT_COUNT : MAX_REQUEST_COUNT;
  if (GetRequestingCount() < limit) {
    startRequest(std::move(setting));
    return;
  }
  LogWriter::LuaPrint("_addWaitQueue " + key);
  RequestingQueue.push_back(std::move(setting));
  std::stable_sort(RequestingQueue.begin(), RequestingQueue.end(),
                   [](const auto& a, const auto& b) { return a->_priority < b->_priority; });
}

void NetManager::startRequest(std::shared_ptr<APIRequestSetting> setting) {
  const std::string key = setting->APIKey();
  if (inFlight(key)) {
    FinishRequest(key, nullptr, true);
    return;
  }
  RequestingDict.emplace_back(key, setting);
  auto request = std::make_unique<APIRequest>(*this, std::move(setting));
  APIRequest& call = *request;
  requests_.push_back(std::move(request));
  startTask(call.Run());
}

void NetManager::FinishRequest(const std::string& key, APIRequest* req, bool duped) {
  auto it = std::find_if(RequestingDict.begin(), RequestingDict.end(),
                         [&](const auto& entry) { return entry.first == key; });
  if (it != RequestingDict.end()) RequestingDict.erase(it);
  while (GetRequestingCount() < MAX_REQUEST_COUNT && !RequestingQueue.empty()) {
    auto next = RequestingQueue.front();
    RequestingQueue.erase(RequestingQueue.begin());
    startRequest(std::move(next));
  }
  if (duped || req == nullptr) return;
  if (m_luaRcvListener.isFunction()) {
    std::vector<std::pair<std::string, Value>> fields;
    const std::string error = req->Error();
    if (!error.empty()) fields.emplace_back("errorcode", Value(error));
    fields.emplace_back("content", Value(req->text()));
    fields.emplace_back("responseCode", Value(req->responseCode()));
    fields.emplace_back("is_http", Value(true));
    notify({Value(key), table(fields), Value(static_cast<double>(req->UID()))});
  }
  req->Dispose();
}

APIRequestSetting NetManager::GetWaitSetting(int idx) const {
  if (idx < 0 || idx >= GetWaitCount()) return {};
  return *RequestingQueue[static_cast<std::size_t>(idx)];
}

APIRequestSetting NetManager::GetRequestSetting(int idx) const {
  if (idx < 0 || idx >= GetRequestingCount()) return {};
  return *RequestingDict[static_cast<std::size_t>(idx)].second;
}

void NetManager::ClearSchedule() {
  RequestingDict.clear();
  RequestingQueue.clear();
}

void NetManager::sweepRequests() {
  // A call is dropped on the frame after it delivered, once its task has surely returned.
  std::erase_if(requests_, [](const std::unique_ptr<APIRequest>& r) { return r->finished(); });
}

}  // namespace morvane
