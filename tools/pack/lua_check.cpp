/*
 * Compiles a script in a throwaway Lua state and returns the compiler's message, leaving the
 * compiled chunk uncalled.
 */
#include "tools/pack/lua_check.h"

#include <lua.hpp>

#include <memory>

namespace morvane::tools {

std::optional<std::string> checkLuaSyntax(std::string_view source, const std::string& chunkName) {
  std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), lua_close);
  if (!state) return "cannot create a Lua interpreter to check " + chunkName;
  // "@" makes the compiler report the chunk name as a file name.
  const std::string name = "@" + chunkName;
  if (luaL_loadbuffer(state.get(), source.data(), source.size(), name.c_str()) == 0)
    return std::nullopt;
  const char* message = lua_tostring(state.get(), -1);
  // The text belongs to the Lua state, so it is copied before lua_close frees it.
  return message ? std::string(message) : chunkName + ": does not compile";
}

}  // namespace morvane::tools
