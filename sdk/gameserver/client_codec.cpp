/*
 * Turns typed requests into the key/value messages sent to the server, and renders requests and
 * frames as log text. A request is a std::variant: describeRequest visits it with one overload per
 * alternative, while requestMessage tests the alternatives in turn. requestMessage moves strings
 * and params out of the request, so a description has to be taken before it runs. Nothing here
 * keeps state between calls.
 */
#include "sdk/gameserver/client_codec.h"

#include <fmt/format.h>

#include "sdk/gameserver/protocol.h"
#include "sdk/gameserver/room.h"

namespace morvane::sdk::gameserver {

namespace kind = protocol::kind;
namespace key = protocol::key;

std::string traceText(const Object& message) {
  if (!message.contains(key::kPassword)) return Value(message).describe();
  // The mask goes on a copy because the message is still needed: onFrame traces a frame first and
  // then delivers it.
  Object masked = message;
  masked.set(std::string(key::kPassword), Value("***"));
  return Value(masked).describe();
}

std::string describeRequest(const Request& request) {
  // std::visit needs an overload for each alternative, so a request type added without one fails
  // to compile. In requestMessage it would match no branch and come back as an empty object.
  struct Describe {
    std::string operator()(const LoginRequest& r) const {
      return fmt::format("LoginRequest(user \"{}\", zone \"{}\")", r.userName, r.zoneName);
    }
    std::string operator()(const LogoutRequest&) const { return "LogoutRequest"; }
    std::string operator()(const JoinRoomRequest& r) const {
      return fmt::format("JoinRoomRequest(\"{}\")", r.roomName);
    }
    std::string operator()(const LeaveRoomRequest& r) const {
      // The room may be null here, since requestMessage can still fall back on lastRoom; the log
      // then shows an empty name.
      return fmt::format("LeaveRoomRequest(\"{}\")", r.room ? r.room->name() : "");
    }
    std::string operator()(const ExtensionRequest& r) const {
      return fmt::format("ExtensionRequest(\"{}\"{})", r.command,
                         r.room ? ", room \"" + r.room->name() + "\"" : "");
    }
    std::string operator()(const PublicMessageRequest& r) const {
      return fmt::format("PublicMessageRequest({} chars)", r.message.size());
    }
  };
  return std::visit(Describe{}, request);
}

engine::Result<Object> requestMessage(Request& request, const std::shared_ptr<Room>& lastRoom) {
  Object m;
  auto put = [&](std::string_view k, Value v) { m.set(std::string(k), std::move(v)); };
  if (auto* login = std::get_if<LoginRequest>(&request)) {
    put(key::kKind, Value(kind::kLogin));
    put(key::kUser, Value(std::move(login->userName)));
    put(key::kPassword, Value(std::move(login->password)));
    put(key::kZone, Value(std::move(login->zoneName)));
    put(key::kParams, Value(std::move(login->params)));
  } else if (std::holds_alternative<LogoutRequest>(request)) {
    put(key::kKind, Value(kind::kLogout));
  } else if (auto* join = std::get_if<JoinRoomRequest>(&request)) {
    put(key::kKind, Value(kind::kJoin));
    put(key::kRoom, Value(std::move(join->roomName)));
  } else if (auto* leave = std::get_if<LeaveRoomRequest>(&request)) {
    const auto room = leave->room ? leave->room : lastRoom;
    // Both room checks come before anything is moved, so a request that fails keeps its contents.
    if (!room) return engine::Result<Object>::failure("No room to leave");
    put(key::kKind, Value(kind::kLeave));
    put(key::kRoom, Value(static_cast<long long>(room->id())));
  } else if (auto* ext = std::get_if<ExtensionRequest>(&request)) {
    put(key::kKind, Value(kind::kExtension));
    put(key::kCmd, Value(std::move(ext->command)));
    put(key::kParams, Value(std::move(ext->params)));
    // A room is optional for an extension request: without one the key is left out, and lastRoom
    // is not used.
    if (ext->room) put(key::kRoom, Value(static_cast<long long>(ext->room->id())));
  } else if (auto* pub = std::get_if<PublicMessageRequest>(&request)) {
    const auto room = pub->room ? pub->room : lastRoom;
    if (!room) return engine::Result<Object>::failure("No room for the public message");
    put(key::kKind, Value(kind::kPublic));
    put(key::kRoom, Value(static_cast<long long>(room->id())));
    put(key::kMessage, Value(std::move(pub->message)));
    put(key::kData, Value(std::move(pub->params)));
  }
  return m;
}

Object byeMessage() {
  Object bye;
  bye.set(std::string(key::kKind), Value(kind::kBye));
  return bye;
}

}  // namespace morvane::sdk::gameserver
