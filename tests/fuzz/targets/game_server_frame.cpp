// The game-server frame codec both sides share: the byte stream cut into frames (in pieces of a
// size the input picks, as reads split it), each body decoded, and every decoded message written
// and decoded again to the same bytes.

#include <algorithm>
#include <string>
#include <vector>

#include "sdk/gameserver/frame_assembler.h"
#include "sdk/gameserver/wire.h"
#include "tests/fuzz/fuzz_target.h"

namespace wire = morvane::sdk::gameserver::wire;

namespace {

constexpr std::size_t kMaxFrameBytes = 64 * 1024;

struct Cut {
  std::vector<std::string> bodies;
  bool refused = false;
};

Cut cutInto(const std::uint8_t* data, std::size_t size, std::size_t piece) {
  Cut cut;
  wire::FrameAssembler assembler(kMaxFrameBytes);
  for (std::size_t at = 0; at < size && !cut.refused; at += piece) {
    const std::size_t n = std::min(piece, size - at);
    cut.refused = !assembler.feed(data + at, n, [&](const std::uint8_t* body, std::size_t length) {
      cut.bodies.emplace_back(reinterpret_cast<const char*>(body), length);
      return true;
    });
    if (cut.refused) FUZZ_CHECK(!assembler.error().empty());
  }
  return cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const Cut whole = cutInto(data + 1, size - 1, size);
  const Cut pieces = cutInto(data + 1, size - 1, piece);
  // How the reads split the stream changes nothing.
  FUZZ_CHECK(whole.bodies == pieces.bodies);
  FUZZ_CHECK(whole.refused == pieces.refused);
  for (const std::string& body : whole.bodies) {
    FUZZ_CHECK(body.size() <= kMaxFrameBytes);
    const wire::DecodeResult decoded = wire::decodeBody(body.data(), body.size());
    if (!decoded.message) {
      FUZZ_CHECK(!decoded.error.empty());
      continue;
    }
    const std::string written = wire::encodeBody(*decoded.message);
    const wire::DecodeResult again = wire::decodeBody(written.data(), written.size());
    FUZZ_CHECK(again.message.has_value());
    FUZZ_CHECK(wire::encodeBody(*again.message) == written);
    FUZZ_CHECK(wire::encodeFrame(*decoded.message).size() == wire::kHeaderBytes + written.size());
  }
  return 0;
}
