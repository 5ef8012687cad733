// Typed values on the development server's side: a decoded frame body handed to the game script
// (as its typed userdata), read back as the server reads what the script returns. Kinds survive
// the round trip, so the same bytes go out again.

#include <lua.hpp>
#include <memory>
#include <string>

#include "sdk/gameserver/wire.h"
#include "tests/fuzz/fuzz_target.h"
#include "tools/devserver/lua_typed_values.h"

namespace gameserver = morvane::sdk::gameserver;
namespace devlua = morvane::tools::devserver::lua;

namespace {

lua_State* state() {
  static const std::unique_ptr<lua_State, void (*)(lua_State*)> L = [] {
    std::unique_ptr<lua_State, void (*)(lua_State*)> made(luaL_newstate(), lua_close);
    lua_newtable(made.get());
    devlua::openTypedValues(made.get());
    lua_setglobal(made.get(), "server");
    return made;
  }();
  return L.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const gameserver::wire::DecodeResult decoded = gameserver::wire::decodeBody(data, size);
  if (!decoded.message) return 0;
  lua_State* L = state();
  devlua::pushObject(L, *decoded.message);
  gameserver::Object back;
  std::string error;
  FUZZ_CHECK(devlua::readObject(L, -1, back, error));
  FUZZ_CHECK(gameserver::wire::encodeBody(back) == gameserver::wire::encodeBody(*decoded.message));
  // Each value on its own, as a handler's argument.
  for (const auto& entry : decoded.message->entries()) {
    devlua::pushValue(L, entry.value);
    gameserver::Value value;
    error.clear();
    if (!devlua::readValue(L, -1, value, error)) FUZZ_CHECK(!error.empty());
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
