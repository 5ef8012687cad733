#pragma once

// Internal to the game-server client: requests into the messages the server reads, and the
// frames as the trace log shows them. Pure functions, used on either thread.

#include <memory>
#include <string>

#include "engine/result.h"
#include "sdk/gameserver/request.h"
#include "sdk/gameserver/value.h"

namespace morvane::sdk::gameserver {

class Room;

// A frame for the trace log, with the password masked.
std::string traceText(const Object& message);

// The message for a request, moving what it carries. lastRoom stands in for a leave or public
// message that names no room; without either the request fails with the reason.
engine::Result<Object> requestMessage(Request& request, const std::shared_ptr<Room>& lastRoom);

Object byeMessage();

}  // namespace morvane::sdk::gameserver
