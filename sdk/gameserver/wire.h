#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sdk/gameserver/value.h"

// Framing of the game-server wire protocol: a 4-byte big-endian length, then one MessagePack map.
// Shared by the client and the development server; MessagePack stays inside wire.cpp.
namespace morvane::sdk::gameserver::wire {

inline constexpr std::size_t kHeaderBytes = 4;
// Deeper nesting than this is refused, so a hostile frame cannot exhaust the stack or memory.
inline constexpr std::size_t kMaxDepth = 32;

std::uint32_t readLength(const std::uint8_t* header);

// Appends one whole frame (header and map) to out.
void appendFrame(const Object& message, std::string& out);
std::string encodeFrame(const Object& message);
// The map alone, without the length header.
std::string encodeBody(const Object& message);

struct DecodeResult {
  std::optional<Object> message;
  std::string error;  // what was wrong, when message is empty
};

// Decodes a frame body that must hold exactly one map with text keys.
DecodeResult decodeBody(const void* data, std::size_t size);

}  // namespace morvane::sdk::gameserver::wire
