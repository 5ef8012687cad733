// Typed values on the client side: a decoded frame body handed to the scripts (pushed into Lua
// as the host pushes it), read back by shape as the host reads a script's table, and shown as
// text. What reads back must still be a message the wire can carry.

#include <lua.hpp>
#include <memory>
#include <string>

#include "sdk/gameserver/wire.h"
#include "src/network/typed_values.h"
#include "tests/fuzz/fuzz_target.h"

namespace gameserver = morvane::sdk::gameserver;

namespace {

lua_State* state() {
  static const std::unique_ptr<lua_State, void (*)(lua_State*)> L(luaL_newstate(), lua_close);
  return L.get();
}

void showAsText(const gameserver::Object& object) {
  for (const auto& entry : object.entries()) {
    (void)morvane::network::typedValueText(entry.value);
    if (const auto* inner = entry.value.asObject()) showAsText(*inner);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const gameserver::wire::DecodeResult decoded = gameserver::wire::decodeBody(data, size);
  if (!decoded.message) return 0;
  showAsText(*decoded.message);
  lua_State* L = state();
  morvane::network::pushTypedValue(L, gameserver::Value(*decoded.message));
  gameserver::Object back;
  std::string error;
  if (morvane::network::readTypedObject(L, -1, back, error)) {
    const std::string written = gameserver::wire::encodeBody(back);
    FUZZ_CHECK(gameserver::wire::decodeBody(written.data(), written.size()).message.has_value());
  } else {
    FUZZ_CHECK(!error.empty());
  }
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
