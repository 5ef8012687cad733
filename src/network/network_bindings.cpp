// The network manager, its HTTP queue and the game-server client's classes, as the scripts see
// them.
#include "src/network/network_bindings.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "luabind/luabind.h"
#include "src/network/net_manager.h"
#include "src/network/typed_values.h"

namespace morvane {

namespace gs = sdk::gameserver;

namespace {

// A request the scripts build for NetManager:SendMessage.
struct ScriptRequest {
  gs::Request request;
};

gs::Object typedObject(const luabind::Value& value, const char* what) {
  gs::Object object;
  std::string error;
  if (!network::readTypedObject(value, object, error)) {
    throw std::invalid_argument(std::string(what) + ": " + error);
  }
  return object;
}

gs::Value typedValue(const luabind::Value& value, const char* what) {
  if (value.type() != luabind::Value::Type::Reference) {
    switch (value.type()) {
      case luabind::Value::Type::Boolean:
        return gs::Value(value.asBoolean());
      case luabind::Value::Type::String:
        return gs::Value(value.asString());
      case luabind::Value::Type::Number: {
        const double n = value.asNumber();
        if (std::floor(n) == n && std::abs(n) < 9.2e18) return gs::Value(static_cast<long long>(n));
        return gs::Value(n);
      }
      default:
        return gs::Value();
    }
  }
  lua_State* L = value.asRef().state();
  if (L == nullptr) throw std::invalid_argument(std::string(what) + ": interpreter closed");
  value.push(L);
  gs::Value out;
  std::string error;
  const bool ok = network::readTypedValue(L, -1, out, error);
  lua_pop(L, 1);
  if (!ok) throw std::invalid_argument(std::string(what) + ": " + error);
  return out;
}

std::int64_t integerOf(const luabind::Value& value, const char* what) {
  if (value.type() == luabind::Value::Type::String) {
    const std::string& text = value.asString();
    std::int64_t result = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (ec != std::errc() || end != text.data() + text.size()) {
      throw std::invalid_argument(std::string(what) + ": \"" + text + "\" is not an integer");
    }
    return result;
  }
  if (value.type() != luabind::Value::Type::Number) {
    throw std::invalid_argument(std::string(what) + ": a number or a decimal text expected");
  }
  return luabind::detail::toInteger<std::int64_t>(value.asNumber());
}

// Pushes a typed value found by lookup, or nil.
int pushFound(lua_State* L, const gs::Value* value) {
  if (value == nullptr) {
    lua_pushnil(L);
  } else {
    network::pushTypedValue(L, *value);
  }
  return 1;
}

// NetManager:GetParam(event, key): a typed value, a room or a user, or nil.
int getParam(lua_State* L) {
  auto* event = luabind::detail::objectAt<gs::Event>(L, 2);
  const char* key = luaL_checkstring(L, 3);
  const gs::EventParam* param = event != nullptr ? event->param(key) : nullptr;
  if (param == nullptr) {
    lua_pushnil(L);
  } else if (const auto* value = std::get_if<gs::Value>(param)) {
    network::pushTypedValue(L, *value);
  } else if (const auto* room = std::get_if<std::shared_ptr<const gs::Room>>(param)) {
    luabind::push(L, *room);
  } else if (const auto* user = std::get_if<std::shared_ptr<const gs::User>>(param)) {
    luabind::push(L, *user);
  }
  return 1;
}

int roomVariable(lua_State* L) {
  auto* room = luabind::detail::objectAt<gs::Room>(L, 1);
  return pushFound(L, room != nullptr ? room->variable(luaL_checkstring(L, 2)) : nullptr);
}

int userVariable(lua_State* L) {
  auto* user = luabind::detail::objectAt<gs::User>(L, 1);
  return pushFound(L, user != nullptr ? user->variable(luaL_checkstring(L, 2)) : nullptr);
}

int objectGet(lua_State* L) {
  auto* object = luabind::detail::objectAt<gs::Object>(L, 1);
  return pushFound(L, object != nullptr ? object->find(luaL_checkstring(L, 2)) : nullptr);
}

int objectToTable(lua_State* L) {
  auto* object = luabind::detail::objectAt<gs::Object>(L, 1);
  if (object == nullptr) return luaL_error(L, "GameServer.Object:ToTable: not an object");
  network::pushTypedValue(L, gs::Value(*object));
  return 1;
}

// NetManager:CallMethod(func, ...): the results of "Network".func(...).
int callNetMethod(lua_State* L) {
  auto* self = luabind::detail::objectAt<NetManager>(L, 1);
  std::string func = luaL_checkstring(L, 2);
  std::vector<luabind::Value> args;
  for (int i = 3; i <= lua_gettop(L); ++i) args.push_back(luabind::Value::fromStack(L, i));
  std::optional<std::vector<luabind::Value>> results;
  try {
    if (self == nullptr) throw std::runtime_error("NetManager:CallMethod: not a NetManager");
    results = self->CallMethod(func, args);
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return lua_error(L);
  }
  if (!results) {
    lua_pushnil(L);
    return 1;
  }
  for (auto& value : *results) value.push(L);
  return static_cast<int>(results->size());
}

std::optional<std::map<std::string, std::string>> textMap(const luabind::Value& value,
                                                          const char* what) {
  if (value.isNil()) return std::nullopt;
  if (value.type() != luabind::Value::Type::Reference || !value.asRef().isTable()) {
    throw std::invalid_argument(std::string(what) + ": a table expected");
  }
  lua_State* L = value.asRef().state();
  value.push(L);
  std::map<std::string, std::string> out;
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    lua_pushvalue(L, -2);
    const char* k = lua_tostring(L, -1);
    const char* v = lua_tostring(L, -2);
    if (k != nullptr && v != nullptr) out[k] = v;
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
  return out;
}

// A form section from {name=, data=, fileName=, contentType=}.
engine::FormSection formSection(lua_State* L, int index) {
  engine::FormSection section;
  auto field = [&](const char* name, std::string& out) {
    lua_getfield(L, index, name);
    std::size_t length = 0;
    if (const char* text = lua_tolstring(L, -1, &length)) out.assign(text, length);
    lua_pop(L, 1);
  };
  field("name", section.name);
  field("data", section.data);
  field("fileName", section.fileName);
  field("contentType", section.contentType);
  return section;
}

// NetManager:RequestAPI(url, key, postData, suffixParams, headers, uid [, priority [, retryTimes
// [, timeOut [, fileSectionDic [, dataSection]]]]]).
int requestApi(lua_State* L) {
  auto* self = luabind::detail::objectAt<NetManager>(L, 1);
  try {
    if (self == nullptr) throw std::runtime_error("NetManager:RequestAPI: not a NetManager");
    std::string url = luaL_checkstring(L, 2);
    std::string key = luaL_checkstring(L, 3);
    std::size_t length = 0;
    const char* post = lua_tolstring(L, 4, &length);
    std::string postData = post != nullptr ? std::string(post, length) : std::string();
    auto suffix = textMap(luabind::Value::fromStack(L, 5), "RequestAPI suffixParams");
    auto headers = textMap(luabind::Value::fromStack(L, 6), "RequestAPI headers");
    auto integer = [&](int index, long long fallback) {
      return lua_isnumber(L, index) ? luabind::detail::toInteger<long long>(lua_tonumber(L, index))
                                    : fallback;
    };
    auto smallInteger = [&](int index, int fallback) {
      return lua_isnumber(L, index) ? luabind::detail::toInteger<int>(lua_tonumber(L, index))
                                    : fallback;
    };
    const long long uid = integer(7, 0);
    const int priority = smallInteger(8, 1);
    const int retryTimes = smallInteger(9, 3);
    const int timeOut = smallInteger(10, 10);
    std::optional<NetManager::Sections> files;
    std::optional<engine::FormSection> data;
    if (lua_istable(L, 11)) {
      files.emplace();
      lua_pushnil(L);
      while (lua_next(L, 11) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
          (*files)[lua_tostring(L, -2)] = formSection(L, lua_gettop(L));
        }
        lua_pop(L, 1);
      }
    }
    if (lua_istable(L, 12)) data = formSection(L, 12);
    self->RequestAPI(url, key, postData, suffix ? &*suffix : nullptr,
                     headers ? *headers : std::map<std::string, std::string>{}, uid, priority,
                     retryTimes, timeOut, files ? &*files : nullptr, data ? &*data : nullptr);
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return lua_error(L);
  }
  return 0;
}

}  // namespace

void bindNetworkClasses(luabind::Interpreter& lua) {
  using luabind::Class;
  using luabind::defaults;

  Class<gs::Object>(lua, "GameServer.Object")
      .constructor<>()
      .staticMethod("NewInstance", [] { return gs::Object{}; })
      .staticMethod("FromTable",
                    [](luabind::Value table) { return typedObject(table, "Object.FromTable"); })
      .method("PutInt",
              [](gs::Object& o, const std::string& key, double v) {
                o.set(key, gs::Value(luabind::detail::toInteger<long long>(v)));
              })
      .method("PutLong",
              [](gs::Object& o, const std::string& key, luabind::Value v) {
                o.set(key, gs::Value(static_cast<long long>(integerOf(v, "PutLong"))));
              })
      .method("PutDouble",
              [](gs::Object& o, const std::string& key, double v) { o.set(key, gs::Value(v)); })
      .method("PutBool",
              [](gs::Object& o, const std::string& key, bool v) { o.set(key, gs::Value(v)); })
      .method("PutUtfString", [](gs::Object& o, const std::string& key,
                                 const std::string& v) { o.set(key, gs::Value(v)); })
      .method("PutByteArray", [](gs::Object& o, const std::string& key,
                                 const std::string& v) { o.set(key, gs::Value::bytes(v)); })
      .method("PutObject",
              [](gs::Object& o, const std::string& key, luabind::Value v) {
                o.set(key, gs::Value(typedObject(v, "PutObject")));
              })
      .method("PutArray", [](gs::Object& o, const std::string& key,
                             luabind::Value v) { o.set(key, typedValue(v, "PutArray")); })
      .method("PutNull", [](gs::Object& o, const std::string& key) { o.set(key, gs::Value()); })
      .method("GetInt",
              [](gs::Object& o, const std::string& key) -> std::optional<double> {
                auto v = o.getInt(key);
                return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
              })
      .method("GetLongText",
              [](gs::Object& o, const std::string& key) -> std::optional<std::string> {
                auto v = o.getInt(key);
                return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
              })
      .method("GetDouble", [](gs::Object& o, const std::string& key) { return o.getFloat(key); })
      .method("GetBool", [](gs::Object& o, const std::string& key) { return o.getBool(key); })
      .method("GetUtfString",
              [](gs::Object& o, const std::string& key) -> std::optional<std::string> {
                const std::string* text = o.getText(key);
                return text ? std::optional<std::string>(*text) : std::nullopt;
              })
      .method("GetByteArray",
              [](gs::Object& o, const std::string& key) -> std::optional<std::string> {
                const gs::Bytes* bytes = o.getBytes(key);
                return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
                             : std::nullopt;
              })
      .method("GetObject",
              [](gs::Object& o, const std::string& key) -> std::optional<gs::Object> {
                const gs::Object* inner = o.getObject(key);
                return inner ? std::optional<gs::Object>(*inner) : std::nullopt;
              })
      .rawMethod("Get", objectGet)
      .method("GetKind",
              [](gs::Object& o, const std::string& key) -> std::optional<std::string> {
                const gs::Value* v = o.find(key);
                return v ? std::optional<std::string>(std::string(gs::valueKindName(v->kind())))
                         : std::nullopt;
              })
      .method("ContainsKey", [](gs::Object& o, const std::string& key) { return o.contains(key); })
      .method("RemoveElement", [](gs::Object& o, const std::string& key) { return o.remove(key); })
      .method("Size", [](gs::Object& o) { return static_cast<int>(o.size()); })
      .method("GetKeys",
              [](gs::Object& o) {
                std::vector<std::string> keys;
                for (const auto& entry : o.entries()) keys.push_back(entry.key);
                return keys;
              })
      .rawMethod("ToTable", objectToTable);

  Class<gs::User>(lua, "GameServer.User")
      .property("Id", [](gs::User& u) { return static_cast<double>(u.id()); })
      .property("Name", [](gs::User& u) { return u.name(); })
      .rawMethod("GetVariable", userVariable);

  Class<gs::Room>(lua, "GameServer.Room")
      .property("Id", [](gs::Room& r) { return static_cast<double>(r.id()); })
      .property("Name", [](gs::Room& r) { return r.name(); })
      .property("GroupId", [](gs::Room& r) { return r.groupId(); })
      .property("IsJoined", [](gs::Room& r) { return r.joined(); })
      .rawMethod("GetVariable", roomVariable);

  Class<gs::Event>(lua, "GameServer.Event")
      .constructor<std::string>()
      .property("Type", [](gs::Event& e) { return e.type(); })
      .method("SetParam", [](gs::Event& e, const std::string& key, luabind::Value v) {
        e.set(key, typedValue(v, "Event:SetParam"));
      });

  Class<ScriptRequest>(lua, "GameServer.Request")
      .staticMethod("Login",
                    [](const std::string& user, const std::string& password,
                       const std::string& zone, luabind::Value params) {
                      return ScriptRequest{gs::LoginRequest{user, password, zone,
                                                            typedObject(params, "Request.Login")}};
                    })
      .staticMethod("Logout", [] { return ScriptRequest{gs::LogoutRequest{}}; })
      .staticMethod(
          "JoinRoom",
          [](const std::string& room) { return ScriptRequest{gs::JoinRoomRequest{room}}; })
      .staticMethod("LeaveRoom", [] { return ScriptRequest{gs::LeaveRoomRequest{}}; })
      .staticMethod("Extension",
                    [](const std::string& cmd, luabind::Value params) {
                      return ScriptRequest{
                          gs::ExtensionRequest{cmd, typedObject(params, "Request.Extension"), {}}};
                    })
      .staticMethod("PublicMessage", [](const std::string& text, luabind::Value params) {
        return ScriptRequest{
            gs::PublicMessageRequest{text, typedObject(params, "Request.PublicMessage"), {}}};
      });

  Class<gs::Client>(lua, "GameServer.Client")
      .constructor<>()
      .property("IsConnected", [](gs::Client& c) { return c.isConnected(); })
      .property("IsConnecting", [](gs::Client& c) { return c.isConnecting(); })
      .property("CurrentZone", [](gs::Client& c) { return c.currentZone(); })
      .property("LastJoinedRoom", [](gs::Client& c) { return c.lastJoinedRoom(); })
      .property("MySelf", [](gs::Client& c) { return c.mySelf(); })
      .method("Connect", [](gs::Client& c, const std::string& host,
                            int port) { c.connect(host, static_cast<std::uint16_t>(port)); })
      .method("Disconnect", [](gs::Client& c) { c.disconnect(); })
      .method("KillConnection", [](gs::Client& c) { c.killConnection(); });

  luabind::Enum<NetStatus>(lua, "NetStatus")
      .value("IsConnected", NetStatus::IsConnected)
      .value("IsConnecting", NetStatus::IsConnecting)
      .value("IsLogined", NetStatus::IsLogined)
      .value("IsConnectLost", NetStatus::IsConnectLost);

  Class<APIRequestSetting>(lua, "APIRequestSetting")
      .constructor<>()
      .property("SVRUrl", [](APIRequestSetting& s) { return s.SVRUrl(); })
      .property("APIKey", [](APIRequestSetting& s) { return s.APIKey(); })
      .property("PostData", [](APIRequestSetting& s) { return s.PostData(); })
      .property("IsPost", [](APIRequestSetting& s) { return s.IsPost(); })
      .property("Headers", [](APIRequestSetting& s) { return s.GetHeaders(); })
      .property("UID", [](APIRequestSetting& s) { return static_cast<double>(s.UID()); })
      .property("FormSections",
                [](APIRequestSetting& s) { return static_cast<int>(s.FormSections().size()); })
      .property(
          "Priority", [](APIRequestSetting& s) { return s._priority; },
          [](APIRequestSetting& s, double v) { s._priority = luabind::detail::toInteger<int>(v); })
      .property(
          "RetryTimes", [](APIRequestSetting& s) { return s._retryTimes; },
          [](APIRequestSetting& s, double v) {
            s._retryTimes = luabind::detail::toInteger<int>(v);
          })
      .property(
          "OutTime", [](APIRequestSetting& s) { return s._outTime; },
          [](APIRequestSetting& s, double v) { s._outTime = luabind::detail::toInteger<int>(v); });

  Class<APIRequest>(lua, "APIRequest")
      .property("UID", [](APIRequest& r) { return static_cast<double>(r.UID()); })
      .property("Error", [](APIRequest& r) { return r.Error(); })
      .property("IsDone", [](APIRequest& r) { return r.IsDone(); })
      .property("bytes", [](APIRequest& r) { return r.bytes(); })
      .property("text", [](APIRequest& r) { return r.text(); })
      .property("responseCode", [](APIRequest& r) { return r.responseCode(); })
      .property("IsRequesting", [](APIRequest& r) { return r.IsRequesting(); })
      .method("Dispose", [](APIRequest& r) { r.Dispose(); });

  Class<NetManager>(lua, "NetManager")
      .base<Manager>()
      .staticProperty("Instance", [] { return NetManager::Instance(); })
      .property("NetStatus", [](NetManager& n) { return n.GetNetStatus(); })
      .property(
          "client", [](NetManager& n) { return n.client(); },
          [](NetManager& n, std::shared_ptr<gs::Client> c) { n.setClient(std::move(c)); })
      .property("m_lastJoinedRoom", [](NetManager& n) { return n.lastJoinedRoom(); })
      .property("m_luaRcvListener", [](NetManager& n) { return n.rcvListener(); })
      .field("heartBeatTimer", &NetManager::heartBeatTimer)
      .field("heartBeatEnabled", &NetManager::heartBeatEnabled)
      .field("waitForHeartBeat", &NetManager::waitForHeartBeat)
      .field("waitForHeartBeatTimer", &NetManager::waitForHeartBeatTimer)
      .field("heartBeatOutCount", &NetManager::heartBeatOutCount)
      .field("enableFixUpdate", &NetManager::enableFixUpdate)
      .field("fixUpdateCount", &NetManager::fixUpdateCount)
      .field("HEART_BEAT_OUT_TIMES", &NetManager::HEART_BEAT_OUT_TIMES)
      .field("HEART_BEAT_INTERVAL", &NetManager::HEART_BEAT_INTERVAL)
      .field("HEART_BEAT_TIMEOUT_INTERVAL", &NetManager::HEART_BEAT_TIMEOUT_INTERVAL)
      .constant("HEART_BEAT_CMD", std::string(NetManager::HEART_BEAT_CMD))
      .staticField("MAX_REQUEST_COUNT", &NetManager::MAX_REQUEST_COUNT)
      .staticField("MAX_OVERHEAT_COUNT", &NetManager::MAX_OVERHEAT_COUNT)
      .method("RegisterRcvListener", &NetManager::RegisterRcvListener)
      .method("OnInit", &NetManager::OnInit)
      .rawMethod("CallMethod", callNetMethod)
      .method(
          "ConnectedToServer", [](NetManager& n, luabind::Value) { n.ConnectedToServer(); },
          defaults(luabind::Value()))
      .method("DisconnectedFromServer", &NetManager::DisconnectedFromServer)
      .method("Unload", &NetManager::Unload)
      .method("KillConnection", &NetManager::KillConnection)
      .method(
          "RequestLogin",
          [](NetManager& n, const std::string& name, const std::string& password,
             luabind::Value params) {
            n.RequestLogin(name, password, typedObject(params, "RequestLogin"));
          },
          defaults(luabind::Value()))
      .method("RequestLogoutOut", &NetManager::RequestLogoutOut)
      .method("RequestLeaveRoom", &NetManager::RequestLeaveRoom)
      .method(
          "SendMessage",
          [](NetManager& n, ScriptRequest& request, const std::string& cmd, double uid) {
            return n.SendMessage(request.request, cmd,
                                 luabind::detail::toInteger<std::int64_t>(uid));
          },
          defaults(std::string(), 0.0))
      .method(
          "SendExMessage",
          [](NetManager& n, const std::string& cmd, luabind::Value body, bool inRoom) {
            n.SendExMessage(cmd, typedObject(body, "SendExMessage"), inRoom);
          },
          defaults(false))
      .method("RequestHeartBeat", &NetManager::RequestHeartBeat)
      .method(
          "SendRoomChatMessage",
          [](NetManager& n, const std::string& message, luabind::Value params) {
            n.SendRoomChatMessage(message, typedObject(params, "SendRoomChatMessage"));
          },
          defaults(luabind::Value()))
      .method("GetRoomVariable", &NetManager::GetRoomVariable)
      .rawMethod("GetParam", getParam)
      .method("OnConnectionLost", &NetManager::OnConnectionLost)
      .method("EnableFixUpdate", &NetManager::EnableFixUpdate)
      .method("OnInfoMessage", [](NetManager& n, gs::Event& e) { n.OnInfoMessage(e); })
      .method("OnWarnMessage", [](NetManager& n, gs::Event& e) { n.OnWarnMessage(e); })
      .method("OnErrorMessage", [](NetManager& n, gs::Event& e) { n.OnErrorMessage(e); })
      .rawMethod("RequestAPI", requestApi)
      .method("FinishRequest", [](NetManager& n, const std::string& key, APIRequest* req,
                                  bool duped) { n.FinishRequest(key, req, duped); })
      .method("GetWaitCount", &NetManager::GetWaitCount)
      .method("GetRequestingCount", &NetManager::GetRequestingCount)
      .method("GetWaitSetting",
              [](NetManager& n, double idx) {
                return n.GetWaitSetting(luabind::detail::toInteger<int>(idx));
              })
      .method("GetRequestSetting",
              [](NetManager& n, double idx) {
                return n.GetRequestSetting(luabind::detail::toInteger<int>(idx));
              })
      .method("ClearSchedule", &NetManager::ClearSchedule);
}

}  // namespace morvane
