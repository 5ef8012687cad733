// The network manager, its HTTP queue and the game-server client's classes, as the scripts see
// them.
#include "src/network/network_bindings.h"

#include <stdexcept>

#include "luabind/luabind.h"
#include "src/network/net_manager.h"
#include "src/network/typed_values.h"

namespace morvane {

namespace gs = sdk::gameserver;

namespace {

// A request the scripts build for NetManager:SendMessage.
struct ScriptRequest {
  // One wrapper type carries the different kinds of request, so the scripts see a single class and
  // SendMessage needs a single argument type. The static functions in bindRequest fill it.
  gs::Request request;
};

// Reads a script value as a typed object or throws std::invalid_argument, with the caller's name
// in front of the reader's error text so that a script can tell which call refused it.
gs::Object typedObject(const luabind::Value& value, const char* what) {
  gs::Object object;
  std::string error;
  if (!network::readTypedObject(value, object, error)) {
    throw std::invalid_argument(std::string(what) + ": " + error);
  }
  return object;
}

// Works like typedObject for values that need not be objects: a false from the reader becomes an
// exception with the caller's name in front. PutArray and Event:SetParam use it.
gs::Value typedValue(const luabind::Value& value, const char* what) {
  gs::Value out;
  std::string error;
  if (!network::readTypedValue(value, out, error)) {
    throw std::invalid_argument(std::string(what) + ": " + error);
  }
  return out;
}

std::int64_t integerOf(const luabind::Value& value, const char* what) {
  // Text has its own path because it can carry a 64-bit integer digit for digit. A number held as
  // a double is exact only up to 2^53: 9007199254740993 would arrive as 9007199254740992, while
  // the text keeps its last digit.
  if (value.type() == luabind::Value::Type::String) {
    const std::string& text = value.asString();
    if (auto integer = network::integerOfText(text)) return *integer;
    throw std::invalid_argument(std::string(what) + ": \"" + text + "\" is not an integer");
  }
  // Booleans, tables, nil and other types end here, so asNumber below is reached only for a
  // number.
  if (value.type() != luabind::Value::Type::Number) {
    throw std::invalid_argument(std::string(what) + ": a number or a decimal text expected");
  }
  return luabind::detail::toInteger<std::int64_t>(value.asNumber());
}

// Pushes a typed value found by lookup, or nil.
int pushFound(lua_State* L, const gs::Value* value) {
  // Either path pushes exactly one value, so the getters can return this function's result as
  // their own result count. The null pointer covers both a missing entry and a first argument that
  // objectAt did not accept.
  if (value == nullptr) {
    lua_pushnil(L);
  } else {
    network::pushTypedValue(L, *value);
  }
  return 1;
}

// NetManager:GetParam(event, key): a typed value, a room or a user, or nil.
int getParam(lua_State* L) {
  // Index 1 is the manager, which the lookup does not need; the event is at 2 and the key at 3. A
  // null event gives nil, but a key that is neither text nor a number raises a Lua error whatever
  // the event is.
  auto* event = luabind::detail::objectAt<gs::Event>(L, 2);
  const char* key = luaL_checkstring(L, 3);
  const gs::EventParam* param = event != nullptr ? event->param(key) : nullptr;
  if (param == nullptr) {
    lua_pushnil(L);
  } else if (const auto* value = std::get_if<gs::Value>(param)) {
    // A parameter is a variant. Plain values are converted to Lua values, while rooms and users
    // are pushed with their shared_ptr, as objects with the members bound below, instead of being
    // turned into tables.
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
  // The conditional evaluates luaL_checkstring only when the room was found, so a wrong first
  // argument gives nil without the name being checked. userVariable and objectGet work the same
  // way.
  return pushFound(L, room != nullptr ? room->variable(luaL_checkstring(L, 2)) : nullptr);
}

int userVariable(lua_State* L) {
  auto* user = luabind::detail::objectAt<gs::User>(L, 1);
  return pushFound(L, user != nullptr ? user->variable(luaL_checkstring(L, 2)) : nullptr);
}

int objectGet(lua_State* L) {
  auto* object = luabind::detail::objectAt<gs::Object>(L, 1);
  // Bound as a raw method because the Lua type of the result depends on the kind stored under the
  // key. GetInt, GetUtfString and their like fix the type instead.
  return pushFound(L, object != nullptr ? object->find(luaL_checkstring(L, 2)) : nullptr);
}

int objectToTable(lua_State* L) {
  auto* object = luabind::detail::objectAt<gs::Object>(L, 1);
  // The lookups answer nil for a wrong first argument; this one raises an error, so a script does
  // not mistake it for a missing value.
  if (object == nullptr) return luaL_error(L, "GameServer.Object:ToTable: not an object");
  // Wrapping the object in a Value lets the conversion used for single values build the whole
  // table too.
  network::pushTypedValue(L, gs::Value(*object));
  return 1;
}

// NetManager:CallMethod(func, ...): the results of "Network".func(...).
int callMethod(lua_State* L) {
  auto* self = luabind::detail::objectAt<NetManager>(L, 1);
  std::string func = luaL_checkstring(L, 2);
  std::vector<luabind::Value> args;
  // The manager is at 1 and the function name at 2, so the script's own arguments begin at 3. For
  // net:CallMethod("Foo", 7, true) the top is 4 and two arguments are collected.
  for (int i = 3; i <= lua_gettop(L); ++i) args.push_back(luabind::Value::fromStack(L, i));
  std::optional<std::vector<luabind::Value>> results;
  try {
    // Thrown inside the try so that a wrong first argument leaves the same way as a failing call:
    // as a Lua error with the exception's text.
    if (self == nullptr) throw std::runtime_error("NetManager:CallMethod: not a NetManager");
    results = self->CallMethod(func, args);
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return lua_error(L);
  }
  // A missing result list and an empty one differ for the script: the first gives one nil, the
  // second no values at all. With three results, three values are pushed in order and 3 is
  // returned.
  if (!results) {
    lua_pushnil(L);
    return 1;
  }
  for (auto& value : *results) value.push(L);
  return static_cast<int>(results->size());
}

// Gives nullopt for nil, a map for a table (an empty map for an empty one) and an exception for
// other types. The caller can therefore tell an argument that was left out from an empty table.
std::optional<std::map<std::string, std::string>> textMap(const luabind::Value& value,
                                                          const char* what) {
  if (value.isNil()) return std::nullopt;
  if (value.type() != luabind::Value::Type::Reference || !value.asRef().isTable()) {
    throw std::invalid_argument(std::string(what) + ": a table expected");
  }
  // The reference knows its own Lua state, so none has to be passed in. Everything pushed on it
  // here is popped again before the function returns.
  lua_State* L = value.asRef().state();
  value.push(L);
  std::map<std::string, std::string> out;
  // The nil key starts the traversal. lua_next pops a key and pushes the next key with its value;
  // at the end it pushes nothing, which leaves just the table for the last pop.
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    // The key is copied because lua_tostring turns a number on the stack into text in place, and
    // lua_next would then be given a key the table does not hold. The stack is now key, value,
    // copy, so -1 is the copy and -2 the value.
    lua_pushvalue(L, -2);
    const char* k = lua_tostring(L, -1);
    const char* v = lua_tostring(L, -2);
    // An entry is left out without an error when its key or value is neither text nor a number,
    // such as a boolean. Numbers become text: {page = 2} gives "page" with "2".
    if (k != nullptr && v != nullptr) out[k] = v;
    // Drops the copy and the value but leaves the original key, from which lua_next finds the
    // following entry.
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
  return out;
}

// A form section from {name=, data=, fileName=, contentType=}.
engine::FormSection formSection(lua_State* L, int index) {
  engine::FormSection section;
  // Pushes one field, copies it out and pops it again, so the stack height is unchanged and index
  // still names the table for the next field.
  auto field = [&](const char* name, std::string& out) {
    lua_getfield(L, index, name);
    std::size_t length = 0;
    // The length comes from Lua, so file data with zero bytes in it is kept whole. A missing field
    // gives null, and the member of the section keeps its default.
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
  // Reads the stack directly because the call takes up to eleven arguments of mixed types, the
  // last five optional. The manager is at 1, so each argument sits one place higher than its
  // number: url at 2, timeOut at 10, dataSection at 12.
  auto* self = luabind::detail::objectAt<NetManager>(L, 1);
  try {
    if (self == nullptr) throw std::runtime_error("NetManager:RequestAPI: not a NetManager");
    std::string url = luaL_checkstring(L, 2);
    std::string key = luaL_checkstring(L, 3);
    std::size_t length = 0;
    // The body may hold zero bytes, so its length is taken from Lua as well. A nil gives a null
    // pointer and with it an empty body.
    const char* post = lua_tolstring(L, 4, &length);
    std::string postData = post != nullptr ? std::string(post, length) : std::string();
    auto suffix = textMap(luabind::Value::fromStack(L, 5), "RequestAPI suffixParams");
    auto headers = textMap(luabind::Value::fromStack(L, 6), "RequestAPI headers");
    // lua_isnumber also accepts text that reads as a number, so "7" counts as 7. Other values, and
    // an argument left out, give the fallback without an error.
    auto integer = [&](int index, long long fallback) {
      return lua_isnumber(L, index) ? luabind::detail::toInteger<long long>(lua_tonumber(L, index))
                                    : fallback;
    };
    // Follows the same rule but converts to int, the type RequestAPI takes for the three settings
    // read with it.
    auto smallInteger = [&](int index, int fallback) {
      return lua_isnumber(L, index) ? luabind::detail::toInteger<int>(lua_tonumber(L, index))
                                    : fallback;
    };
    const long long uid = integer(7, 0);
    // The fallbacks 1, 3 and 10 repeat the default arguments of NetManager::RequestAPI. The call
    // below passes every argument, so those defaults do not apply to scripts; change both places
    // together.
    const int priority = smallInteger(8, 1);
    const int retryTimes = smallInteger(9, 3);
    const int timeOut = smallInteger(10, 10);
    // The optionals keep "not given" apart from "given but empty": without a table RequestAPI gets
    // a null pointer, with an empty one a pointer to an empty map.
    std::optional<NetManager::Sections> files;
    std::optional<engine::FormSection> data;
    if (lua_istable(L, 11)) {
      files.emplace();
      lua_pushnil(L);
      while (lua_next(L, 11) != 0) {
        // The type test has to come before lua_tostring, which would rewrite a number key in place
        // and upset the next lua_next. Entries with other keys, or with values that are not
        // tables, are skipped. The value is on top of the stack, so lua_gettop is its index.
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
          (*files)[lua_tostring(L, -2)] = formSection(L, lua_gettop(L));
        }
        lua_pop(L, 1);
      }
    }
    if (lua_istable(L, 12)) data = formSection(L, 12);
    // The suffixes, files and data section are locals, so these pointers are good only until
    // RequestAPI returns. Missing headers become an empty map because that parameter is a
    // reference and cannot be null.
    self->RequestAPI(url, key, postData, suffix ? &*suffix : nullptr,
                     headers ? *headers : std::map<std::string, std::string>{}, uid, priority,
                     retryTimes, timeOut, files ? &*files : nullptr, data ? &*data : nullptr);
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return lua_error(L);
  }
  return 0;
}

// The Put functions fix the stored kind by their name, because a Lua value alone does not say
// whether a number is meant as an integer or a double, or a string as text or bytes. The typed Get
// functions turn an empty result of the lookup into nil.
void bindObject(luabind::Interpreter& lua) {
  luabind::Class<gs::Object>(lua, "GameServer.Object")
      .constructor<>()
      .doc("An empty typed object")
      .staticMethod("NewInstance", [] { return gs::Object{}; })
      .doc("An empty typed object")
      .staticMethod("FromTable",
                    [](luabind::Value table) { return typedObject(table, "Object.FromTable"); })
      .doc("A typed object from a Lua table (integers, numbers, booleans, texts, tables)")
      .method("PutInt",
              [](gs::Object& o, const std::string& key, double v) {
                // PutInt and PutLong both store a long long, so GetInt and GetLongText serve
                // either; PutLong differs in that it also accepts text. PutInt("n", 5) stores the
                // integer 5, while PutDouble("n", 5) stores the double 5.0.
                o.set(key, gs::Value(luabind::detail::toInteger<long long>(v)));
              })
      .doc("Stores a 32-bit integer under the key")
      .method("PutLong",
              [](gs::Object& o, const std::string& key, luabind::Value v) {
                // std::int64_t is a different C++ type on different platforms. The cast names the
                // type PutInt stores too, so the choice of constructor does not depend on the
                // platform.
                o.set(key, gs::Value(static_cast<long long>(integerOf(v, "PutLong"))));
              })
      .doc("Stores a 64-bit integer (number, int64 or text) under the key")
      .method("PutDouble",
              [](gs::Object& o, const std::string& key, double v) { o.set(key, gs::Value(v)); })
      .doc("Stores a double under the key")
      .method("PutBool",
              [](gs::Object& o, const std::string& key, bool v) { o.set(key, gs::Value(v)); })
      .doc("Stores a boolean under the key")
      .method("PutUtfString", [](gs::Object& o, const std::string& key,
                                 const std::string& v) { o.set(key, gs::Value(v)); })
      .doc("Stores a text under the key")
      .method("PutByteArray", [](gs::Object& o, const std::string& key,
                                 const std::string& v) { o.set(key, gs::Value::bytes(v)); })
      .doc("Stores the bytes of a Lua string under the key")
      .method("PutObject",
              [](gs::Object& o, const std::string& key, luabind::Value v) {
                // The inner object is read before set runs, so a refused value leaves whatever the
                // key held before as it was.
                o.set(key, gs::Value(typedObject(v, "PutObject")));
              })
      .doc("Stores a typed object (or a table made into one) under the key")
      .method("PutArray", [](gs::Object& o, const std::string& key,
                             luabind::Value v) { o.set(key, typedValue(v, "PutArray")); })
      .doc("Stores a list made from a Lua array under the key")
      .method("PutNull", [](gs::Object& o, const std::string& key) { o.set(key, gs::Value()); })
      .doc("Stores null under the key")
      .method("GetInt",
              [](gs::Object& o, const std::string& key) -> std::optional<double> {
                // The result goes out as a double, so integers beyond 2^53 may lose their last
                // digits. Use GetLongText for large ids.
                auto v = o.getInt(key);
                return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
              })
      .doc("The integer under the key, or nil")
      .method("GetLongText",
              [](gs::Object& o, const std::string& key) -> std::optional<std::string> {
                // Formats the same integer as GetInt but without the step through a double, so
                // 9007199254740993 keeps its final 3. The text can be handed to PutLong again,
                // which completes the round trip.
                auto v = o.getInt(key);
                return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
              })
      .doc("The integer under the key as decimal text, or nil")
      .method("GetDouble", [](gs::Object& o, const std::string& key) { return o.getFloat(key); })
      .doc("The number under the key, or nil")
      .method("GetBool", [](gs::Object& o, const std::string& key) { return o.getBool(key); })
      .doc("The boolean under the key, or nil")
      .method("GetUtfString",
              [](gs::Object& o, const std::string& key) -> std::optional<std::string> {
                // The pointer leads into the object, so the text is copied before it goes out.
                // Only a null pointer becomes nil; an empty text stays an empty string.
                const std::string* text = o.getText(key);
                return text ? std::optional<std::string>(*text) : std::nullopt;
              })
      .doc("The text under the key, or nil")
      .method("GetByteArray",
              [](gs::Object& o, const std::string& key) -> std::optional<std::string> {
                // The bytes are copied as a range, not as a C string, so zero bytes and the full
                // length are kept. The result has the form PutByteArray takes.
                const gs::Bytes* bytes = o.getBytes(key);
                return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
                             : std::nullopt;
              })
      .doc("The bytes under the key as a Lua string, or nil")
      .method("GetObject",
              [](gs::Object& o, const std::string& key) -> std::optional<gs::Object> {
                // The script receives a copied Object, not a pointer into the outer one, so it
                // does not depend on how long the outer object lives. After editing it, store it
                // with PutObject under the key again.
                const gs::Object* inner = o.getObject(key);
                return inner ? std::optional<gs::Object>(*inner) : std::nullopt;
              })
      .doc("The typed object under the key, or nil")
      .rawMethod("Get", objectGet)
      .doc("The value under the key as a Lua value, or nil")
      .method("GetKind",
              [](gs::Object& o, const std::string& key) -> std::optional<std::string> {
                // find looks the key up without regard to kind, so a script can ask for the kind
                // first and then choose the fitting getter.
                const gs::Value* v = o.find(key);
                return v ? std::optional<std::string>(std::string(gs::valueKindName(v->kind())))
                         : std::nullopt;
              })
      .doc("The kind of the value under the key (\"integer\", \"text\", \"bytes\", ...), or nil")
      .method("ContainsKey", [](gs::Object& o, const std::string& key) { return o.contains(key); })
      .doc("True when the key holds a value")
      .method("RemoveElement", [](gs::Object& o, const std::string& key) { return o.remove(key); })
      .doc("Removes the key; true when it was there")
      .method("Size", [](gs::Object& o) { return static_cast<int>(o.size()); })
      .doc("How many keys the object holds")
      .method("GetKeys",
              [](gs::Object& o) {
                // The list is a copy of this level's keys, without those of nested objects. A
                // script can therefore remove elements while it walks the list.
                std::vector<std::string> keys;
                for (const auto& entry : o.entries()) keys.push_back(entry.key);
                return keys;
              })
      .doc("The keys in the order they were stored")
      .rawMethod("ToTable", objectToTable)
      .doc("The object as a Lua table (byte arrays as strings)");
}

void bindUser(luabind::Interpreter& lua) {
  // Scripts can read a user but not make or change one: there is no constructor and no setter.
  // They get one from the client's MySelf or from an event through GetParam. The id goes out as a
  // double, the form of a script number.
  luabind::Class<gs::User>(lua, "GameServer.User")
      .property("Id", [](gs::User& u) { return static_cast<double>(u.id()); })
      .doc("The user's id on the server")
      .property("Name", [](gs::User& u) { return u.name(); })
      .doc("The user's name")
      .rawMethod("GetVariable", userVariable)
      .doc("The user variable of that name, or nil");
}

void bindRoom(luabind::Interpreter& lua) {
  // Rooms are read-only for the scripts as well. They come from LastJoinedRoom on the client,
  // m_lastJoinedRoom on the manager, or an event's parameter.
  luabind::Class<gs::Room>(lua, "GameServer.Room")
      .property("Id", [](gs::Room& r) { return static_cast<double>(r.id()); })
      .doc("The room's id")
      .property("Name", [](gs::Room& r) { return r.name(); })
      .doc("The room's name")
      .property("GroupId", [](gs::Room& r) { return r.groupId(); })
      .doc("The room's group id")
      .property("IsJoined", [](gs::Room& r) { return r.joined(); })
      .doc("True while this user is in the room")
      .rawMethod("GetVariable", roomVariable)
      .doc("The room variable of that name, or nil");
}

void bindEvent(luabind::Interpreter& lua) {
  // Scripts can make events of their own, for example to pass to OnErrorMessage. SetParam stores
  // through typedValue, so such a parameter is a plain value; the room and user kinds that
  // getParam also handles cannot be set from here.
  luabind::Class<gs::Event>(lua, "GameServer.Event")
      .constructor<std::string>()
      .doc("An event of a type, as the server delivers them")
      .property("Type", [](gs::Event& e) { return e.type(); })
      .doc("The event type (\"extensionResponse\", \"connectionLost\", ...)")
      .method("SetParam", [](gs::Event& e, const std::string& key,
                             luabind::Value v) { e.set(key, typedValue(v, "Event:SetParam")); })
      .doc("Sets a parameter from a Lua value");
}

void bindRequest(luabind::Interpreter& lua) {
  // Each static function builds one request struct and wraps it, so a request is complete once
  // made and SendMessage need not ask for its kind. No other members are bound, so a script cannot
  // read or alter it afterwards.
  luabind::Class<ScriptRequest>(lua, "GameServer.Request")
      .staticMethod("Login",
                    [](const std::string& user, const std::string& password,
                       const std::string& zone, luabind::Value params) {
                      // The parameters are converted while the request is built, so a refused
                      // table fails here under the name Request.Login and not later when the
                      // request is sent.
                      return ScriptRequest{gs::LoginRequest{user, password, zone,
                                                            typedObject(params, "Request.Login")}};
                    })
      .doc("A zone login request (user, password, zone, parameters)")
      .staticMethod("Logout", [] { return ScriptRequest{gs::LogoutRequest{}}; })
      .doc("A logout request")
      .staticMethod(
          "JoinRoom",
          [](const std::string& room) { return ScriptRequest{gs::JoinRoomRequest{room}}; })
      .doc("A request to join the named room")
      .staticMethod("LeaveRoom", [] { return ScriptRequest{gs::LeaveRoomRequest{}}; })
      .doc("A request to leave the last joined room")
      .staticMethod("Extension",
                    [](const std::string& cmd, luabind::Value params) {
                      // The empty braces leave the last member at its default, and the scripts
                      // cannot set it through this function; PublicMessage does the same. To
                      // choose between zone and room, scripts have SendExMessage with its inRoom
                      // argument.
                      return ScriptRequest{
                          gs::ExtensionRequest{cmd, typedObject(params, "Request.Extension"), {}}};
                    })
      .doc("An extension request (command, parameters)")
      .staticMethod("PublicMessage",
                    [](const std::string& text, luabind::Value params) {
                      return ScriptRequest{gs::PublicMessageRequest{
                          text, typedObject(params, "Request.PublicMessage"), {}}};
                    })
      .doc("A public room message (text, parameters)");
}

void bindClient(luabind::Interpreter& lua) {
  // A client made by a script stands apart from the manager until it is assigned to the manager's
  // client property, whose setter hands it to the session. The properties call their getter on
  // each read, so polling IsConnected shows the present state.
  luabind::Class<gs::Client>(lua, "GameServer.Client")
      .constructor<>()
      .doc("A client with no link")
      .property("IsConnected", [](gs::Client& c) { return c.isConnected(); })
      .doc("True while the link is up")
      .property("IsConnecting", [](gs::Client& c) { return c.isConnecting(); })
      .doc("True while the link is being made")
      .property("CurrentZone", [](gs::Client& c) { return c.currentZone(); })
      .doc("The zone logged into, or empty")
      .property("LastJoinedRoom", [](gs::Client& c) { return c.lastJoinedRoom(); })
      .doc("The room last joined, or nil")
      .property("MySelf", [](gs::Client& c) { return c.mySelf(); })
      .doc("This user once logged in, or nil")
      .method("Connect", [](gs::Client& c, const std::string& host,
                            int port) { c.connect(host, static_cast<std::uint16_t>(port)); })
      .doc("Opens the link to host and port (the outcome arrives as a \"connection\" event)")
      .method("Disconnect", [](gs::Client& c) { c.disconnect(); })
      .doc("Sends what is queued and closes the link")
      .method("KillConnection", [](gs::Client& c) { c.killConnection(); })
      .doc("Closes the socket at once, dropping unsent data and undelivered events");
}

void bindNetStatus(luabind::Interpreter& lua) {
  // The script names are tied to the enumerators themselves, so both sides compare the same
  // values. A new state has to be added here before the scripts can name it.
  luabind::Enum<NetStatus>(lua, "NetStatus")
      .value("IsConnected", NetStatus::IsConnected)
      .value("IsConnecting", NetStatus::IsConnecting)
      .value("IsLogined", NetStatus::IsLogined)
      .value("IsConnectLost", NetStatus::IsConnectLost);
}

void bindApiRequestSetting(luabind::Interpreter& lua) {
  // Priority, RetryTimes and OutTime have setters; the other properties only describe the call. A
  // setting from GetWaitSetting or GetRequestSetting is a copy, so writing its Priority does not
  // reorder the queue.
  luabind::Class<APIRequestSetting>(lua, "APIRequestSetting")
      .constructor<>()
      .doc("A call description with the defaults (priority 1, 3 attempts, 5 s each)")
      .property("SVRUrl", [](APIRequestSetting& s) { return s.SVRUrl(); })
      .doc("The call's full URL")
      .property("APIKey", [](APIRequestSetting& s) { return s.APIKey(); })
      .doc("The call's key, its identity in the queue and the result")
      .property("PostData", [](APIRequestSetting& s) { return s.PostData(); })
      .doc("The request body; empty for a GET")
      .property("IsPost", [](APIRequestSetting& s) { return s.IsPost(); })
      .doc("True when there is a body")
      .property("Headers", [](APIRequestSetting& s) { return s.GetHeaders(); })
      .doc("The POST headers, by name")
      .property("UID", [](APIRequestSetting& s) { return static_cast<double>(s.UID()); })
      .doc("The script's id, handed back with the result")
      .property("FormSections",
                [](APIRequestSetting& s) { return static_cast<int>(s.FormSections().size()); })
      .doc("How many multipart form sections the call has")
      .property(
          "Priority", [](APIRequestSetting& s) { return s._priority; },
          [](APIRequestSetting& s, double v) { s._priority = luabind::detail::toInteger<int>(v); })
      .doc("Lower first; a negative one may run beyond the limit (1)")
      .property(
          "RetryTimes", [](APIRequestSetting& s) { return s._retryTimes; },
          [](APIRequestSetting& s, double v) {
            // Script numbers arrive as doubles, so the three setters convert before they store
            // into the int fields.
            s._retryTimes = luabind::detail::toInteger<int>(v);
          })
      .doc("The most attempts (3)")
      .property(
          "OutTime", [](APIRequestSetting& s) { return s._outTime; },
          [](APIRequestSetting& s, double v) { s._outTime = luabind::detail::toInteger<int>(v); })
      .doc("Seconds one attempt may take (5)");
}

void bindApiRequest(luabind::Interpreter& lua) {
  // No constructor is bound, so scripts only handle requests they are given, for instance to pass
  // one to FinishRequest. A UID that came from a script was already a Lua number in requestApi, so
  // returning it as a double loses nothing more.
  luabind::Class<APIRequest>(lua, "APIRequest")
      .property("UID", [](APIRequest& r) { return static_cast<double>(r.UID()); })
      .doc("The script's id of the call")
      .property("Error", [](APIRequest& r) { return r.Error(); })
      .doc("The attempt's error, the web request's, or \"unknown\"")
      .property("IsDone", [](APIRequest& r) { return r.IsDone(); })
      .doc("True when the transfer finished without network or HTTP error")
      .property("bytes", [](APIRequest& r) { return r.bytes(); })
      .doc("The response bytes when done, or nil")
      .property("text", [](APIRequest& r) { return r.text(); })
      .doc("The response text once finished (also for an HTTP error)")
      .property("responseCode", [](APIRequest& r) { return r.responseCode(); })
      .doc("The HTTP status, 0 without a web request")
      .property("IsRequesting", [](APIRequest& r) { return r.IsRequesting(); })
      .doc("True until the result is delivered")
      .method("Dispose", [](APIRequest& r) { r.Dispose(); })
      .doc("Releases the web request");
}

// A heartbeat state the scripts read and write as a field.
template <class V>
void heartbeatProperty(luabind::Class<NetManager>& net, const char* name,
                       V (Heartbeat::*get)() const, void (Heartbeat::*set)(V), const char* doc) {
  // The member pointers are captured by value, so the lambdas can outlive this call, and they
  // reach the heartbeat through the manager on each access. Getter and setter must agree on V:
  // float for the timers, bool for the flags, int for the misses.
  net.property(
         name, [get](NetManager& n) { return (n.session().heartbeat().*get)(); },
         [set](NetManager& n, V v) { (n.session().heartbeat().*set)(v); })
      .doc(doc);
}

// A heartbeat limit the scripts tune as a field.
template <class V>
void heartbeatLimit(luabind::Class<NetManager>& net, const char* name, V Heartbeat::Limits::*limit,
                    const char* doc) {
  // The pointer to a member lets one template serve the two times and the miss count. limits()
  // returns a reference, so a new value counts from the next check: with 4 seconds waited,
  // lowering the time-out from 10 to 3 ends the wait on the next advanceWait.
  net.property(
         name, [limit](NetManager& n) { return n.session().heartbeat().limits().*limit; },
         [limit](NetManager& n, V v) { n.session().heartbeat().limits().*limit = v; })
      .doc(doc);
}

// The session's members: connection, messages, heartbeat and its tuning.
void bindSessionMembers(luabind::Class<NetManager>& net) {
  using luabind::defaults;
  // Writing this moves the next heartbeat. With an interval of 15, the value 15 makes it due at
  // the next advanceInterval if the heartbeat is enabled, and 0 starts the interval again without
  // sending.
  heartbeatProperty(net, "heartBeatTimer", &Heartbeat::intervalTimer, &Heartbeat::setIntervalTimer,
                    "Real seconds since the last heartbeat was sent");
  // The flag stops the interval only. A wait already begun runs on, since advanceWait does not
  // look at it, and the interval timer keeps its value and resumes from there when the flag is set
  // again.
  heartbeatProperty(net, "heartBeatEnabled", &Heartbeat::enabled, &Heartbeat::setEnabled,
                    "Whether the heartbeat runs");
  // Writing this does not touch the wait timer. After 4 seconds of waiting, setting it to false
  // and back to true goes on from 4, so set the timer to 0 as well for a fresh wait.
  heartbeatProperty(net, "waitForHeartBeat", &Heartbeat::waiting, &Heartbeat::setWaiting,
                    "True while a heartbeat answer is awaited");
  heartbeatProperty(net, "waitForHeartBeatTimer", &Heartbeat::waitTimer, &Heartbeat::setWaitTimer,
                    "Seconds waited for the heartbeat answer");
  // countMiss adds one before it compares, so with 6 allowed, writing 5 here makes the next miss
  // the deciding one.
  heartbeatProperty(net, "heartBeatOutCount", &Heartbeat::misses, &Heartbeat::setMisses,
                    "Heartbeat answers missed in a row");
  // With 1 or less the first miss already counts as the last, because the count stands at 1 when
  // it is compared.
  heartbeatLimit(net, "HEART_BEAT_OUT_TIMES", &Heartbeat::Limits::missesAllowed,
                 "Missed heartbeat answers after which the link counts as lost (6)");
  heartbeatLimit(net, "HEART_BEAT_INTERVAL", &Heartbeat::Limits::interval,
                 "Seconds between heartbeats (15)");
  // sent() sets the wait timer to zero, so a heartbeat sent while another is awaited starts the
  // wait afresh. Keep the time-out below the interval, as 10 is below 15, so that a wait can end
  // before the next heartbeat is due.
  heartbeatLimit(net, "HEART_BEAT_TIMEOUT_INTERVAL", &Heartbeat::Limits::timeout,
                 "Seconds a heartbeat answer may take (10)");
  // NetStatus and m_lastJoinedRoom have no setter; client, enableFixUpdate and fixUpdateCount
  // write to the session directly. ConnectedToServer takes one optional argument and ignores it,
  // so calls with and without one both work.
  net.property("NetStatus", [](NetManager& n) { return n.GetNetStatus(); })
      .doc("The link's state: IsConnected 0, IsConnecting 1, IsLogined 2, IsConnectLost 3")
      .property(
          "client", [](NetManager& n) { return n.client(); },
          [](NetManager& n, std::shared_ptr<gs::Client> c) { n.session().setClient(std::move(c)); })
      .doc("The game-server client, nil when not connected")
      .property("m_lastJoinedRoom", [](NetManager& n) { return n.lastJoinedRoom(); })
      .doc("The room the server last put the user into, or nil")
      .property(
          "enableFixUpdate", [](NetManager& n) { return n.session().fixUpdate(); },
          [](NetManager& n, bool v) { n.session().setFixUpdate(v); })
      .doc("True when the per-frame work runs every second frame")
      .property(
          "fixUpdateCount", [](NetManager& n) { return n.session().fixUpdateCount(); },
          [](NetManager& n, int v) { n.session().setFixUpdateCount(v); })
      .doc("The frame counter of that halving")
      .constant("HEART_BEAT_CMD", std::string(GameServerSession::kHeartbeatCommand))
      .doc("The heartbeat's command name")
      .method(
          "ConnectedToServer", [](NetManager& n, luabind::Value) { n.ConnectedToServer(); },
          defaults(luabind::Value()))
      .doc("Starts a new connection to AppConst.SocketAddress and SocketPort")
      .method("DisconnectedFromServer", &NetManager::DisconnectedFromServer)
      .doc("Switches the heartbeat off and disconnects")
      .method("Unload", &NetManager::Unload)
      .doc("Ends the connection and drops the client")
      .method("KillConnection", &NetManager::KillConnection)
      .doc("Kills the connection at once and switches the heartbeat off")
      .method(
          "RequestLogin",
          [](NetManager& n, const std::string& name, const std::string& password,
             luabind::Value params) {
            // Left out, the parameters are a nil value that goes through typedObject like any
            // other, so readTypedObject decides what nil means. The conversion comes before the
            // call, so with refused parameters no login is requested.
            n.RequestLogin(name, password, typedObject(params, "RequestLogin"));
          },
          defaults(luabind::Value()))
      .doc("Logs in to AppConst.Zone with the name, password and typed parameters")
      .method("RequestLogoutOut", &NetManager::RequestLogoutOut)
      .doc("Logs out")
      .method("RequestLeaveRoom", &NetManager::RequestLeaveRoom)
      .doc("Leaves the last joined room")
      .method(
          "SendMessage",
          [](NetManager& n, ScriptRequest& request, const std::string& cmd, double uid) {
            // The request is copied into a by-value parameter, so the script's object stays as it
            // was and can be sent again. The uid is a script number and is converted here; left
            // out, it is 0.
            return n.SendMessage(request.request, cmd,
                                 luabind::detail::toInteger<std::int64_t>(uid));
          },
          defaults(std::string(), 0.0))
      .doc("Sends a game-server request; false (and a sendError) when it cannot")
      .method(
          "SendExMessage",
          [](NetManager& n, const std::string& cmd, luabind::Value body, bool inRoom) {
            // The default covers the last parameter alone, so a body has to be passed, and a call
            // without inRoom is made with false.
            n.SendExMessage(cmd, typedObject(body, "SendExMessage"), inRoom);
          },
          defaults(false))
      .doc("Sends an extension request with a typed body to the zone or the room")
      .method("RequestHeartBeat", &NetManager::RequestHeartBeat)
      .doc("Sends a heartbeat")
      .method(
          "SendRoomChatMessage",
          [](NetManager& n, const std::string& message, luabind::Value params) {
            // The error text names this function and not Request.PublicMessage, so a refused table
            // can be traced to the route the script used.
            n.SendRoomChatMessage(message, typedObject(params, "SendRoomChatMessage"));
          },
          defaults(luabind::Value()))
      .doc("Sends a public message to the last joined room")
      .method("GetRoomVariable", &NetManager::GetRoomVariable)
      .doc("Reports the named variables of the last joined room to the receive function")
      .rawMethod("GetParam", getParam)
      .doc("An event's parameter by key")
      .method("OnConnectionLost", &NetManager::OnConnectionLost)
      .doc("Reports a lost link with a reason")
      .method("EnableFixUpdate", &NetManager::EnableFixUpdate)
      .doc("From now on the per-frame work runs every second frame")
      .method("OnInfoMessage", [](NetManager& n, gs::Event& e) { n.OnInfoMessage(e); })
      .doc("The client's info log handler")
      .method("OnWarnMessage", [](NetManager& n, gs::Event& e) { n.OnWarnMessage(e); })
      .doc("The client's warning log handler")
      .method("OnErrorMessage", [](NetManager& n, gs::Event& e) { n.OnErrorMessage(e); })
      .doc("The client's error log handler (a read or connection error reports a lost link)");
}

// The HTTP API queue's members and its limits.
void bindApiQueueMembers(luabind::Class<NetManager>& net) {
  // The two limits are static members of ApiRequestQueue, bound by address: they belong to the
  // program as a whole and not to one manager, and the scripts see their current values.
  net.staticField("MAX_REQUEST_COUNT", &ApiRequestQueue::s_maxRequestCount)
      .doc("HTTP API calls in flight at once (3)")
      .staticField("MAX_OVERHEAT_COUNT", &ApiRequestQueue::s_maxOverheatCount)
      .doc("Extra calls in flight negative priorities may use (2)")
      .rawMethod("RequestAPI", requestApi)
      .doc("Queues an HTTP API call by key; its result reaches the receive function")
      .method("FinishRequest", [](NetManager& n, const std::string& key, APIRequest* req,
                                  bool duped) { n.FinishRequest(key, req, duped); })
      .doc("Frees a call's slot, starts waiting calls and (unless duped) delivers its result")
      .method("GetWaitCount", &NetManager::GetWaitCount)
      .doc("How many calls wait")
      .method("GetRequestingCount", &NetManager::GetRequestingCount)
      .doc("How many calls are in flight")
      .method("GetWaitSetting",
              [](NetManager& n, double idx) {
                // The copy stays readable after the call has left the queue. A script that walks
                // the settings should take GetWaitCount in the same step, since the queue may
                // change between frames.
                return n.GetWaitSetting(luabind::detail::toInteger<int>(idx));
              })
      .doc("A waiting call's setting by index (a default one when out of range)")
      .method("GetRequestSetting",
              [](NetManager& n, double idx) {
                return n.GetRequestSetting(luabind::detail::toInteger<int>(idx));
              })
      .doc("An in-flight call's setting by index (a default one when out of range)")
      .method("ClearSchedule", &NetManager::ClearSchedule)
      .doc("Forgets every waiting and in-flight call");
}

void bindNetManager(luabind::Interpreter& lua) {
  luabind::Class<NetManager> net(lua, "NetManager");
  // Instance is looked up on each read and not stored at binding, so the classes can be bound
  // before a manager exists and the property gives its object later.
  net.base<Manager>()
      .staticProperty("Instance", [] { return NetManager::Instance(); })
      .doc("The network manager, or nil before it exists")
      .property("m_luaRcvListener", [](NetManager& n) { return n.rcvListener(); })
      .doc("The receive function, or nil")
      .method("RegisterRcvListener", &NetManager::RegisterRcvListener)
      .doc("Sets the one function that gets every server event, send error and HTTP result")
      .method("OnInit", &NetManager::OnInit)
      .doc("Calls Network.Start")
      .rawMethod("CallMethod", callMethod)
      .doc("Calls a function of the table Network with the arguments; returns its results");
  // Both helpers take the class by reference and add to it, so session and queue members end up
  // side by side on the one NetManager class.
  bindSessionMembers(net);
  bindApiQueueMembers(net);
}

}  // namespace

// The one function here that other files can call; the binders above are local to this file. The
// manager comes last, after the classes its members take and return. A new class needs its binder
// called here to reach the scripts.
void bindNetworkClasses(luabind::Interpreter& lua) {
  bindObject(lua);
  bindUser(lua);
  bindRoom(lua);
  bindEvent(lua);
  bindRequest(lua);
  bindClient(lua);
  bindNetStatus(lua);
  bindApiRequestSetting(lua);
  bindApiRequest(lua);
  bindNetManager(lua);
}

}  // namespace morvane
