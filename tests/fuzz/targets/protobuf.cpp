// The protobuf codec behind `pb`: bytes decoded into a Lua table over descriptors loaded at run
// time, the table encoded again and decoded once more; or the bytes loaded as a descriptor set.
// The first byte picks the mode, the message type and the decoding options.

#include <lua.hpp>
#include <memory>
#include <string>

#include "luabind/protobuf/proto_codec.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/protobuf_descriptors.h"

namespace pb = morvane::luabind::protobuf;

namespace {

struct Fixture {
  Fixture() : L(luaL_newstate(), lua_close) {
    FUZZ_CHECK(!codec.load(morvane::fuzz::descriptorSet()).has_value());
  }
  std::unique_ptr<lua_State, void (*)(lua_State*)> L;
  pb::ProtoCodec codec;
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view bytes = morvane::fuzz::textOf(data + 1, size - 1);
  if (mode == 0xff) {
    pb::ProtoCodec loader;
    if (const auto error = loader.load(bytes)) FUZZ_CHECK(!error->empty());
    return 0;
  }
  Fixture& f = fixture();
  lua_State* L = f.L.get();
  f.codec.options.enumAsName = (mode & 4) == 0;
  f.codec.options.defaultValues = (mode & 8) == 0;
  f.codec.options.int64AsString = (mode & 16) != 0;
  const auto* type = f.codec.message(morvane::fuzz::kMessageTypes[mode % 4]);
  FUZZ_CHECK(type != nullptr);
  std::string error;
  if (f.codec.decode(L, type, bytes, &error)) {
    // What decodes encodes again, and that decodes too.
    std::string written;
    const bool encoded = f.codec.encode(L, type, -1, &written, &error);
    if (!encoded) std::fprintf(stderr, "%s\n", error.c_str());
    FUZZ_CHECK(encoded);
    lua_settop(L, 0);
    const bool again = f.codec.decode(L, type, written, &error);
    if (!again) std::fprintf(stderr, "%s\n", error.c_str());
    FUZZ_CHECK(again);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
