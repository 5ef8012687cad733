/*
 * Runs a game server's Lua script in a state of its own and carries calls both ways between it and
 * the host. The script calls out through the global table "server", whose functions read their
 * arguments, call the ScriptHost and push what it answers. The host calls in through the hook
 * methods, which look up a global function by name, push its arguments and run it through call, so
 * a script error comes back as text. The script has to be loaded before its hooks exist, and a
 * missing hook counts as nothing to do.
 */
#include "tools/devserver/game_script.h"

#include <fmt/format.h>

#include <lua.hpp>

#include "tools/devserver/lua_typed_values.h"

namespace morvane::tools::devserver {
namespace {

// The host's address is upvalue 1 of each function in the server table, put there by the
// constructor. This works only while one of those closures is the running C function, which also
// covers the argument helpers they call.
ScriptHost& hostOf(lua_State* L) {
  return *static_cast<ScriptHost*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int raise(lua_State* L, const std::string& message) {
  lua_pushlstring(L, message.data(), message.size());
  return lua_error(L);
}

// (true) on success, (false, message) otherwise.
int outcome(lua_State* L, const std::string& error) {
  if (error.empty()) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushboolean(L, 0);
  lua_pushlstring(L, error.data(), error.size());
  return 2;
}

// Leaves one new table on the stack with a copy of the user's fields, so later changes on the
// host's side do not show in it. The id becomes a Lua number, a double, and is exact up to 2^53.
void pushUser(lua_State* L, const ScriptUser& user) {
  lua_createtable(L, 0, 3);
  lua_pushnumber(L, static_cast<lua_Number>(user.id));
  lua_setfield(L, -2, "id");
  lua_pushlstring(L, user.name.data(), user.name.size());
  lua_setfield(L, -2, "name");
  lua_pushlstring(L, user.zone.data(), user.zone.size());
  lua_setfield(L, -2, "zone");
}

void pushRoom(lua_State* L, const ScriptRoom& room) {
  lua_createtable(L, 0, 4);
  lua_pushnumber(L, static_cast<lua_Number>(room.id));
  lua_setfield(L, -2, "id");
  lua_pushlstring(L, room.name.data(), room.name.size());
  lua_setfield(L, -2, "name");
  lua_pushlstring(L, room.group.data(), room.group.size());
  lua_setfield(L, -2, "group");
  lua_pushlstring(L, room.zone.data(), room.zone.size());
  lua_setfield(L, -2, "zone");
}

// A user argument: a user table or an id.
std::int64_t userArg(lua_State* L, int index) {
  // Only the table's id counts, so a changed or outdated name in it has no effect. A table without
  // a numeric id raises a Lua error.
  if (lua_type(L, index) == LUA_TTABLE) {
    lua_getfield(L, index, "id");
    const auto id = static_cast<std::int64_t>(luaL_checknumber(L, -1));
    lua_pop(L, 1);
    return id;
  }
  return static_cast<std::int64_t>(luaL_checknumber(L, index));
}

// A room argument: a room table, an id or a name (first room of that name); -1 if unknown.
std::int64_t roomArg(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TTABLE) {
    lua_getfield(L, index, "id");
    const auto id = static_cast<std::int64_t>(luaL_checknumber(L, -1));
    lua_pop(L, 1);
    return id;
  }
  // The type is tested, not whether the value converts to a number: "12" means the room named 12,
  // while 12 means the room with that id.
  if (lua_type(L, index) == LUA_TSTRING) {
    auto room = hostOf(L).findRoomByName("", lua_tostring(L, index));
    return room ? room->id : -1;
  }
  return static_cast<std::int64_t>(luaL_checknumber(L, index));
}

// Converts the value at index, or raises a Lua error prefixed with what, as in "reply: ...".
// Control does not come back to the caller after a failure, so callers use the result unchecked.
Object objectArg(lua_State* L, int index, const char* what) {
  Object object;
  std::string error;
  if (!lua::readObject(L, index, object, error)) {
    raise(L, fmt::format("{}: {}", what, error));
  }
  return object;
}

std::vector<std::string> namesArg(lua_State* L, int index) {
  std::vector<std::string> names;
  if (lua_isnoneornil(L, index)) return names;
  luaL_checktype(L, index, LUA_TTABLE);
  const std::size_t count = lua_objlen(L, index);
  for (std::size_t i = 1; i <= count; ++i) {
    lua_rawgeti(L, index, static_cast<int>(i));
    // An entry that is neither string nor number is skipped. lua_tostring converts a number in its
    // stack slot only, which leaves the script's table untouched.
    if (const char* name = lua_tostring(L, -1)) names.emplace_back(name);
    lua_pop(L, 1);
  }
  return names;
}

// server.reply(user, cmd, params [, room])
int serverReply(lua_State* L) {
  const std::int64_t user = userArg(L, 1);
  std::string cmd = luaL_checkstring(L, 2);
  Object params = objectArg(L, 3, "reply");
  std::optional<std::int64_t> room;
  // An absent or nil argument leaves room empty, which differs from an unknown room name: that
  // arrives as -1.
  if (!lua_isnoneornil(L, 4)) room = roomArg(L, 4);
  return outcome(L, hostOf(L).reply(user, cmd, std::move(params), room));
}

// server.broadcast(room, cmd, params)
int serverBroadcast(lua_State* L) {
  const std::int64_t room = roomArg(L, 1);
  std::string cmd = luaL_checkstring(L, 2);
  Object params = objectArg(L, 3, "broadcast");
  return outcome(L, hostOf(L).broadcast(room, cmd, std::move(params)));
}

// server.setUserVariables(user, vars [, removedNames])
int serverSetUserVariables(lua_State* L) {
  const std::int64_t user = userArg(L, 1);
  Object vars = objectArg(L, 2, "setUserVariables");
  return outcome(L, hostOf(L).setUserVariables(user, std::move(vars), namesArg(L, 3)));
}

// server.setRoomVariables(room, vars [, removedNames])
int serverSetRoomVariables(lua_State* L) {
  const std::int64_t room = roomArg(L, 1);
  Object vars = objectArg(L, 2, "setRoomVariables");
  return outcome(L, hostOf(L).setRoomVariables(room, std::move(vars), namesArg(L, 3)));
}

int serverJoinRoom(lua_State* L) {
  const std::int64_t user = userArg(L, 1);
  return outcome(L, hostOf(L).joinRoom(user, roomArg(L, 2)));
}

int serverLeaveRoom(lua_State* L) {
  const std::int64_t user = userArg(L, 1);
  return outcome(L, hostOf(L).leaveRoom(user, roomArg(L, 2)));
}

// server.adminMessage(text [, user])
int serverAdminMessage(lua_State* L) {
  std::string text = luaL_checkstring(L, 1);
  std::optional<std::int64_t> user;
  if (!lua_isnoneornil(L, 2)) user = userArg(L, 2);
  return outcome(L, hostOf(L).adminMessage(user, std::move(text)));
}

// server.close(user [, reason]): says goodbye with the reason, then closes.
int serverClose(lua_State* L) {
  const std::int64_t user = userArg(L, 1);
  std::string reason = luaL_optstring(L, 2, "closed by the server");
  return outcome(L, hostOf(L).closeUser(user, std::move(reason), false));
}

// server.drop(user): cuts the socket with no goodbye, as a broken link would.
int serverDrop(lua_State* L) {
  const std::int64_t user = userArg(L, 1);
  return outcome(L, hostOf(L).closeUser(user, {}, true));
}

// server.sendMalformed(user, kind): "invalid", "notmap", "truncated", "oversized", "badkey".
int serverSendMalformed(lua_State* L) {
  const std::int64_t user = userArg(L, 1);
  return outcome(L, hostOf(L).sendMalformed(user, luaL_optstring(L, 2, "invalid")));
}

int serverSetAnswerHeartbeats(lua_State* L) {
  hostOf(L).setAnswerHeartbeats(lua_toboolean(L, 1) != 0);
  return 0;
}

int serverSetResponseDelay(lua_State* L) {
  hostOf(L).setResponseDelaySeconds(luaL_checknumber(L, 1));
  return 0;
}

int serverUser(lua_State* L) {
  auto user = hostOf(L).findUser(userArg(L, 1));
  // Returning no results reads as nil in the script, so an unknown user can be tested with a plain
  // if.
  if (!user) return 0;
  pushUser(L, *user);
  return 1;
}

int serverRoom(lua_State* L) {
  auto room = hostOf(L).findRoom(roomArg(L, 1));
  if (!room) return 0;
  pushRoom(L, *room);
  return 1;
}

int serverRoomUsers(lua_State* L) {
  const auto users = hostOf(L).roomUsers(roomArg(L, 1));
  lua_createtable(L, static_cast<int>(users.size()), 0);
  for (std::size_t i = 0; i < users.size(); ++i) {
    pushUser(L, users[i]);
    // Lua arrays count from 1, so users[0] becomes entry 1; an empty list gives an empty table,
    // not nil.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int serverUserVariable(lua_State* L) {
  const std::int64_t user = userArg(L, 1);
  const Value* value = hostOf(L).userVariable(user, luaL_checkstring(L, 2));
  if (value == nullptr) return 0;
  lua::pushValue(L, *value);
  return 1;
}

int serverRoomVariable(lua_State* L) {
  const std::int64_t room = roomArg(L, 1);
  const Value* value = hostOf(L).roomVariable(room, luaL_checkstring(L, 2));
  if (value == nullptr) return 0;
  lua::pushValue(L, *value);
  return 1;
}

int serverLog(lua_State* L) {
  hostOf(L).log(luaL_checkstring(L, 1));
  return 0;
}

// Functions of pending timers live in a registry table keyed by timer id; "next" counts ids.
constexpr const char* kTimers = "morvane.devserver.timers";

// Leaves the timer table on the stack, making it on first use; the caller pops it. The extra
// lua_pushvalue is needed because lua_setfield pops the copy it stores.
void pushTimers(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kTimers);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kTimers);
}

// server.createRoom(zone, name [, group [, maxUsers]]) -> room | nil, message
int serverCreateRoom(lua_State* L) {
  const std::string zone = luaL_checkstring(L, 1);
  const std::string name = luaL_checkstring(L, 2);
  const std::string group = luaL_optstring(L, 3, "default");
  const auto maxUsers = static_cast<std::size_t>(luaL_optnumber(L, 4, 0));
  ScriptHost& host = hostOf(L);
  if (std::string error = host.createRoom(zone, name, group, maxUsers); !error.empty()) {
    lua_pushnil(L);
    lua_pushlstring(L, error.data(), error.size());
    return 2;
  }
  // The room is read back by name so that the script gets the id the host gave it. The dereference
  // relies on the host finding a room it has just reported as created.
  pushRoom(L, *host.findRoomByName(zone, name));
  return 1;
}

// server.after(seconds, fn) -> id
int serverAfter(lua_State* L) {
  const double seconds = luaL_checknumber(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  // Written as a negated comparison so that NaN is refused too, since NaN >= 0 is false.
  if (!(seconds >= 0)) return raise(L, "server.after: the delay must be 0 or more seconds");
  pushTimers(L);
  lua_getfield(L, -1, "next");
  // On the first call "next" is nil, which lua_tonumber reads as 0, so the first id is 1 and the
  // one after it 2. Counting on instead of reusing freed ids keeps a late onTimer for a cancelled
  // id from running another timer's function.
  const auto id = static_cast<std::int64_t>(lua_tonumber(L, -1)) + 1;
  lua_pop(L, 1);
  lua_pushnumber(L, static_cast<lua_Number>(id));
  lua_setfield(L, -2, "next");
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, static_cast<int>(id));
  lua_pop(L, 1);
  // The function is stored before the host starts the timer, so onTimer finds it however soon the
  // timer fires.
  hostOf(L).startTimer(id, seconds);
  lua_pushnumber(L, static_cast<lua_Number>(id));
  return 1;
}

// server.cancel(id): the timer's function will not run.
int serverCancel(lua_State* L) {
  const auto id = static_cast<std::int64_t>(luaL_checknumber(L, 1));
  // Clearing the entry is enough to silence the timer, since onTimer ignores an id without a
  // function. An id that has already run has no entry left, and clearing it again does nothing.
  pushTimers(L);
  lua_pushnil(L);
  lua_rawseti(L, -2, static_cast<int>(id));
  lua_pop(L, 1);
  hostOf(L).stopTimer(id);
  return 0;
}

// Runs as the message handler of lua_pcall, while the failed call's stack is still there to be
// listed; once lua_pcall returns it is gone. Level 1 leaves this handler itself out of the
// listing.
int traceback(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  luaL_traceback(L, L, message != nullptr ? message : "(error object is not a string)", 1);
  return 1;
}

}  // namespace

void GameScript::StateCloser::operator()(lua_State* L) const {
  lua_close(L);
}

GameScript::GameScript(ScriptHost& host) : host_(host), state_(luaL_newstate()) {
  lua_State* L = state_.get();
  luaL_openlibs(L);
  static const luaL_Reg functions[] = {{"reply", serverReply},
                                       {"broadcast", serverBroadcast},
                                       {"setUserVariables", serverSetUserVariables},
                                       {"setRoomVariables", serverSetRoomVariables},
                                       {"joinRoom", serverJoinRoom},
                                       {"leaveRoom", serverLeaveRoom},
                                       {"adminMessage", serverAdminMessage},
                                       {"close", serverClose},
                                       {"drop", serverDrop},
                                       {"sendMalformed", serverSendMalformed},
                                       {"setAnswerHeartbeats", serverSetAnswerHeartbeats},
                                       {"setResponseDelay", serverSetResponseDelay},
                                       {"user", serverUser},
                                       {"room", serverRoom},
                                       {"roomUsers", serverRoomUsers},
                                       {"userVariable", serverUserVariable},
                                       {"roomVariable", serverRoomVariable},
                                       {"log", serverLog},
                                       {"createRoom", serverCreateRoom},
                                       {"after", serverAfter},
                                       {"cancel", serverCancel},
                                       {nullptr, nullptr}};
  lua_newtable(L);
  lua::openTypedValues(L);
  for (const luaL_Reg* reg = functions; reg->name != nullptr; ++reg) {
    // The address is a light userdata, which Lua does not own, so the host must outlive the state.
    // The server table is at -1 before each pass and at -2 once the closure lies above it.
    lua_pushlightuserdata(L, &host_);
    lua_pushcclosure(L, reg->func, 1);
    lua_setfield(L, -2, reg->name);
  }
  lua_setglobal(L, "server");
}

GameScript::~GameScript() = default;

// Calls the function lying below its arguments on the stack. On success it returns an empty string
// and leaves the results for the caller to pop; on failure it returns the error text and leaves
// nothing, so callers pop only after success.
std::string GameScript::call(int args, int results) {
  lua_State* L = state_.get();
  // With a function and 3 arguments on an otherwise empty stack the top is 4 and base is 1, the
  // function's slot. The handler goes in there and the function moves to 2; results or the error
  // then start at 2, and removing slot 1 shifts them down.
  const int base = lua_gettop(L) - args;
  lua_pushcfunction(L, traceback);
  lua_insert(L, base);
  const int status = lua_pcall(L, args, results, base);
  lua_remove(L, base);
  if (status == 0) return {};
  std::string error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "unknown error";
  lua_pop(L, 1);
  return error;
}

std::string GameScript::load(const std::filesystem::path& file) {
  lua_State* L = state_.get();
  if (luaL_loadfile(L, file.c_str()) != 0) {
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return fmt::format("game script {}: {}", file.string(), error);
  }
  // Running the compiled chunk is what defines the global hook functions; until then the hook
  // lookups do not find them.
  std::string error = call(0, 0);
  return error.empty() ? error : fmt::format("game script {}: {}", file.string(), error);
}

std::string GameScript::loadText(const std::string& code, const std::string& name) {
  lua_State* L = state_.get();
  // The leading "=" makes Lua use the name as it stands in its messages, instead of quoting the
  // source as [string "..."].
  if (luaL_loadbuffer(L, code.data(), code.size(), ("=" + name).c_str()) != 0) {
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return fmt::format("game script {}: {}", name, error);
  }
  std::string error = call(0, 0);
  return error.empty() ? error : fmt::format("game script {}: {}", name, error);
}

// Looks the hook up afresh each time, so a function the script defines or replaces later is picked
// up. On true the function is on the stack, ready for its arguments and call; on false the stack
// is as before.
bool GameScript::pushHook(const char* name) {
  lua_State* L = state_.get();
  lua_getglobal(L, name);
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

bool GameScript::hasExtensionHandler() const {
  lua_State* L = state_.get();
  lua_getglobal(L, "onExtension");
  const bool has = lua_isfunction(L, -1);
  lua_pop(L, 1);
  return has;
}

// Only an explicit false from the hook refuses with the script's own reason; nil or no return
// value leaves the default verdict. A hook that raises an error refuses the login as well.
GameScript::LoginVerdict GameScript::onLogin(const ScriptUser& user, const std::string& password,
                                             const Object& params) {
  LoginVerdict verdict;
  if (!pushHook("onLogin")) return verdict;
  lua_State* L = state_.get();
  pushUser(L, user);
  lua_pushlstring(L, password.data(), password.size());
  lua::pushObject(L, params);
  if (std::string error = call(3, 3); !error.empty()) {
    host_.log("onLogin failed: " + error);
    return LoginVerdict{false, static_cast<std::int64_t>(10), "login script failed", {}};
  }
  // Exactly 3 results were asked for, so Lua pads missing ones with nil and each has a fixed
  // place: with a top of 3, the verdict is at 1, the message at 2 and the code at 3.
  const int first = lua_gettop(L) - 2;
  if (lua_type(L, first) == LUA_TBOOLEAN && lua_toboolean(L, first) == 0) {
    verdict.accepted = false;
    // Either part may be left out: a bare "return false" gives "login refused" and code 4, while
    // return false, "full", 7 gives "full" and 7.
    verdict.message =
        lua_tostring(L, first + 1) != nullptr ? lua_tostring(L, first + 1) : "login refused";
    verdict.code =
        lua_isnumber(L, first + 2) ? static_cast<std::int64_t>(lua_tonumber(L, first + 2)) : 4;
  } else if (lua_type(L, first) == LUA_TTABLE || lua_type(L, first) == LUA_TUSERDATA) {
    Object data;
    std::string error;
    if (lua::readObject(L, first, data, error)) {
      verdict.data = std::move(data);
    } else {
      // Data that cannot be converted is logged and left out, and the verdict otherwise stands.
      host_.log("onLogin returned data without a typed form: " + error);
    }
  }
  lua_pop(L, 3);
  return verdict;
}

GameScript::ExtensionResult GameScript::onExtension(const ScriptUser& user, const std::string& cmd,
                                                    const Object& params, const ScriptRoom* room) {
  ExtensionResult result;
  if (!pushHook("onExtension")) return result;
  lua_State* L = state_.get();
  pushUser(L, user);
  lua_pushlstring(L, cmd.data(), cmd.size());
  lua::pushObject(L, params);
  if (room != nullptr) {
    pushRoom(L, *room);
  } else {
    // nil holds the room's place, because call is told to expect four arguments below.
    lua_pushnil(L);
  }
  if (std::string error = call(4, 1); !error.empty()) {
    result.error = std::move(error);
    return result;
  }
  // A hook that returns nothing also yields nil here, since one result was asked for; both mean
  // that no reply is set, without an error.
  if (!lua_isnil(L, -1)) {
    Object reply;
    std::string error;
    if (lua::readObject(L, -1, reply, error)) {
      result.reply = std::move(reply);
    } else {
      result.error = "onExtension returned a value without a typed form: " + error;
    }
  }
  lua_pop(L, 1);
  return result;
}

void GameScript::onJoinRoom(const ScriptUser& user, const ScriptRoom& room) {
  if (!pushHook("onJoinRoom")) return;
  pushUser(state_.get(), user);
  pushRoom(state_.get(), room);
  // No results are asked for and call pops the error itself, so the stack is level on both paths.
  // The error is logged and not passed on to the caller.
  if (std::string error = call(2, 0); !error.empty()) host_.log("onJoinRoom failed: " + error);
}

void GameScript::onLeaveRoom(const ScriptUser& user, const ScriptRoom& room) {
  if (!pushHook("onLeaveRoom")) return;
  pushUser(state_.get(), user);
  pushRoom(state_.get(), room);
  if (std::string error = call(2, 0); !error.empty()) host_.log("onLeaveRoom failed: " + error);
}

void GameScript::onUserGone(const ScriptUser& user) {
  if (!pushHook("onUserGone")) return;
  pushUser(state_.get(), user);
  if (std::string error = call(1, 0); !error.empty()) host_.log("onUserGone failed: " + error);
}

void GameScript::onTimer(std::int64_t id) {
  lua_State* L = state_.get();
  pushTimers(L);
  lua_rawgeti(L, -1, static_cast<int>(id));
  // A timer cancelled just before the host reports it arrives here without a function, which is
  // not an error. The two pops are the nil and the timer table.
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 2);
    return;
  }
  // The stack holds the timer table and the function. The entry is cleared first, so the timer
  // runs once even if its function fails; then the table is removed, leaving only the function for
  // call.
  lua_pushnil(L);
  lua_rawseti(L, -3, static_cast<int>(id));
  lua_remove(L, -2);
  if (std::string error = call(0, 0); !error.empty()) host_.log("timer function failed: " + error);
}

}  // namespace morvane::tools::devserver
