#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "sdk/gameserver/room.h"
#include "sdk/gameserver/user.h"
#include "sdk/gameserver/value.h"

namespace morvane::sdk::gameserver {

// Event type names, as the session's listeners know them.
namespace event {
inline constexpr std::string_view kConnection = "connection";            // success, errorMessage?
inline constexpr std::string_view kConnectionLost = "connectionLost";    // reason
inline constexpr std::string_view kConnectionRetry = "connectionRetry";  // reason
inline constexpr std::string_view kConnectionResume = "connectionResume";
inline constexpr std::string_view kHandshake = "handshake";          // maxFrame
inline constexpr std::string_view kLogin = "login";                  // zone, user, data
inline constexpr std::string_view kLoginError = "loginError";        // errorCode, errorMessage
inline constexpr std::string_view kLogout = "logout";                // zone
inline constexpr std::string_view kRoomJoin = "roomJoin";            // room
inline constexpr std::string_view kRoomJoinError = "roomJoinError";  // errorCode, errorMessage
inline constexpr std::string_view kUserEnterRoom = "userEnterRoom";  // user, room
inline constexpr std::string_view kUserExitRoom = "userExitRoom";    // user, room
inline constexpr std::string_view kPublicMessage = "publicMessage";  // room, sender, message, data
inline constexpr std::string_view kAdminMessage = "adminMessage";    // message, data
inline constexpr std::string_view kRoomVariablesUpdate =
    "roomVariablesUpdate";  // room, changedVars
inline constexpr std::string_view kUserVariablesUpdate =
    "userVariablesUpdate";                                                   // user, changedVars
inline constexpr std::string_view kExtensionResponse = "extensionResponse";  // cmd, params?, room?
// Log messages travel as events too, with the parameter "message".
inline constexpr std::string_view kLogInfo = "info";
inline constexpr std::string_view kLogWarning = "warn";
inline constexpr std::string_view kLogError = "error";
}  // namespace event

// One parameter of an event: a typed value, a room or a user.
using EventParam = std::variant<Value, std::shared_ptr<const Room>, std::shared_ptr<const User>>;

// What the client delivers to listeners: a type name and a parameter map.
class Event {
 public:
  explicit Event(std::string type) : type_(std::move(type)) {}

  const std::string& type() const { return type_; }
  const std::map<std::string, EventParam, std::less<>>& params() const { return params_; }
  bool has(std::string_view key) const { return params_.find(key) != params_.end(); }
  const EventParam* param(std::string_view key) const {
    auto it = params_.find(key);
    return it == params_.end() ? nullptr : &it->second;
  }

  // Typed views of one parameter; null or empty when absent or of another kind.
  const Value* value(std::string_view key) const {
    const EventParam* p = param(key);
    return p != nullptr ? std::get_if<Value>(p) : nullptr;
  }
  const std::string* text(std::string_view key) const {
    const Value* v = value(key);
    return v != nullptr ? v->asText() : nullptr;
  }
  const Object* object(std::string_view key) const {
    const Value* v = value(key);
    return v != nullptr ? v->asObject() : nullptr;
  }
  std::shared_ptr<const Room> room(std::string_view key = "room") const {
    const EventParam* p = param(key);
    auto* room = p != nullptr ? std::get_if<std::shared_ptr<const Room>>(p) : nullptr;
    return room != nullptr ? *room : nullptr;
  }
  std::shared_ptr<const User> user(std::string_view key = "user") const {
    const EventParam* p = param(key);
    auto* user = p != nullptr ? std::get_if<std::shared_ptr<const User>>(p) : nullptr;
    return user != nullptr ? *user : nullptr;
  }

  Event& set(std::string key, EventParam value) {
    params_.insert_or_assign(std::move(key), std::move(value));
    return *this;
  }

 private:
  std::string type_;
  std::map<std::string, EventParam, std::less<>> params_;
};

}  // namespace morvane::sdk::gameserver
