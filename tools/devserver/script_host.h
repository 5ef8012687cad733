#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/gameserver/value.h"

namespace morvane::tools::devserver {

using sdk::gameserver::Object;
using sdk::gameserver::Value;

struct ScriptUser {
  std::int64_t id = 0;
  std::string name;
  std::string zone;
};

struct ScriptRoom {
  std::int64_t id = 0;
  std::string name;
  std::string group;
  std::string zone;
};

// What a game script may ask of the server. Every call returns an empty text on success or what
// went wrong; the script sees (true) or (false, message).
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  virtual std::string reply(std::int64_t user, const std::string& cmd, Object params,
                            std::optional<std::int64_t> room) = 0;
  virtual std::string broadcast(std::int64_t room, const std::string& cmd, Object params) = 0;
  virtual std::string setUserVariables(std::int64_t user, Object vars,
                                       std::vector<std::string> removed) = 0;
  virtual std::string setRoomVariables(std::int64_t room, Object vars,
                                       std::vector<std::string> removed) = 0;
  virtual std::string joinRoom(std::int64_t user, std::int64_t room) = 0;
  // A new room in a zone that exists (a user has logged in to it, or it was configured).
  virtual std::string createRoom(const std::string& zone, const std::string& name,
                                 const std::string& group, std::size_t maxUsers) = 0;
  virtual std::string leaveRoom(std::int64_t user, std::int64_t room) = 0;
  virtual std::string adminMessage(std::optional<std::int64_t> user, std::string text) = 0;
  // abrupt: drop the socket without a goodbye frame.
  virtual std::string closeUser(std::int64_t user, std::string reason, bool abrupt) = 0;
  virtual std::string sendMalformed(std::int64_t user, const std::string& kind) = 0;

  virtual std::optional<ScriptUser> findUser(std::int64_t id) const = 0;
  virtual std::optional<ScriptRoom> findRoom(std::int64_t id) const = 0;
  // By name: in the given zone, or the first of that name in any zone when zone is empty.
  virtual std::optional<ScriptRoom> findRoomByName(const std::string& zone,
                                                   const std::string& name) const = 0;
  virtual std::vector<ScriptUser> roomUsers(std::int64_t room) const = 0;
  virtual const Value* userVariable(std::int64_t user, const std::string& name) const = 0;
  virtual const Value* roomVariable(std::int64_t room, const std::string& name) const = 0;

  // Script timers: after the delay the server calls GameScript::onTimer(id) on its thread, unless
  // stopped first.
  virtual void startTimer(std::int64_t id, double seconds) = 0;
  virtual void stopTimer(std::int64_t id) = 0;

  virtual void setAnswerHeartbeats(bool answer) = 0;
  virtual void setResponseDelaySeconds(double seconds) = 0;
  virtual void log(const std::string& text) = 0;
};

}  // namespace morvane::tools::devserver
