#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "sdk/gameserver/room.h"
#include "sdk/gameserver/value.h"

namespace morvane::sdk::gameserver {

struct LoginRequest {
  std::string userName;
  std::string password;  // sent to the server, never written to any log
  std::string zoneName;
  Object params;
};

struct LogoutRequest {};

struct JoinRoomRequest {
  std::string roomName;
};

// Leaves the given room; without one, the room joined last.
struct LeaveRoomRequest {
  std::shared_ptr<const Room> room;
};

// An extension request to the zone, or to a room when one is given.
struct ExtensionRequest {
  std::string command;
  Object params;
  std::shared_ptr<const Room> room;
};

// A public message to a room; without one, the room joined last.
struct PublicMessageRequest {
  std::string message;
  Object params;
  std::shared_ptr<const Room> room;
};

using Request = std::variant<LoginRequest, LogoutRequest, JoinRoomRequest, LeaveRoomRequest,
                             ExtensionRequest, PublicMessageRequest>;

// The request's kind and its harmless fields, for logs (a login shows user and zone only).
std::string describeRequest(const Request& request);

}  // namespace morvane::sdk::gameserver
