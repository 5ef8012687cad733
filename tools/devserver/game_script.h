#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tools/devserver/script_host.h"

struct lua_State;

namespace morvane::tools::devserver {

// The development server's game script: one Lua state whose global functions handle logins and
// extension requests, with a `server` table to reply, broadcast, set variables and close links.
// It runs on the server's network thread only.
//
//   function onLogin(user, password, params)  -> nil | true | data | false, message, code
//   function onExtension(user, cmd, params, room)  -> nil | reply params (sent back under cmd)
//   function onJoinRoom(user, room), onLeaveRoom(user, room), onUserGone(user)
//
// user = {id, name, zone}, room = {id, name, group, zone}; params are typed objects (see
// lua_typed_values.h). The `server` table (each call gives true, or false and a message):
//   reply(user, cmd, params [, room])        broadcast(room, cmd, params)
//   setUserVariables(user, vars [, removed])  setRoomVariables(room, vars [, removed])
//   joinRoom(user, room)  leaveRoom(user, room)  adminMessage(text [, user])
//   createRoom(zone, name [, group [, maxUsers]]) -> room | nil, message
//   close(user [, reason])  drop(user)  sendMalformed(user, kind)
//   setAnswerHeartbeats(bool)  setResponseDelay(seconds)  log(text)
//   after(seconds, fn) -> id  (fn() runs once, later, on the server thread)  cancel(id)
//   user(id)  room(id | name)  roomUsers(room)  userVariable(user, name)  roomVariable(room, name)
//   object([table])  int(number | text)  float(number)  bytes(string)
// A user is given as its table or id, a room as its table, id or name.
class GameScript {
 public:
  explicit GameScript(ScriptHost& host);
  ~GameScript();
  GameScript(const GameScript&) = delete;
  GameScript& operator=(const GameScript&) = delete;

  // Runs the script file; the error names the file and the Lua message.
  std::string load(const std::filesystem::path& file);
  // Runs a chunk of code (tests give scripts inline).
  std::string loadText(const std::string& code, const std::string& name);

  bool hasExtensionHandler() const;

  struct LoginVerdict {
    bool accepted = true;
    std::int64_t code = 0;
    std::string message;
    std::optional<Object> data;
  };
  LoginVerdict onLogin(const ScriptUser& user, const std::string& password, const Object& params);

  struct ExtensionResult {
    std::optional<Object> reply;
    std::string error;  // the script failed; the caller answers with an error body
  };
  ExtensionResult onExtension(const ScriptUser& user, const std::string& cmd, const Object& params,
                              const ScriptRoom* room);

  void onJoinRoom(const ScriptUser& user, const ScriptRoom& room);
  void onLeaveRoom(const ScriptUser& user, const ScriptRoom& room);
  void onUserGone(const ScriptUser& user);
  // A timer started by server.after ran out: calls its function once and forgets it.
  void onTimer(std::int64_t id);

  ScriptHost& host() { return host_; }

 private:
  struct StateCloser {
    void operator()(lua_State* L) const;
  };
  // Pushes the global function name; false (nothing pushed) when the script has none.
  bool pushHook(const char* name);
  // Calls with the traceback handler; the error text on failure, results left on the stack.
  std::string call(int args, int results);

  ScriptHost& host_;
  std::unique_ptr<lua_State, StateCloser> state_;
};

}  // namespace morvane::tools::devserver
