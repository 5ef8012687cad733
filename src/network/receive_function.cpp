/*
 * Passes each server event to the registered Lua function and builds argument tables in that
 * function's own interpreter.
 */
#include "src/network/receive_function.h"

#include <lua.hpp>

#include "engine/script_error.h"

namespace morvane {

void ReceiveFunction::notify(const std::vector<luabind::Value>& args) {
  if (!isSet()) return;
  try {
    function_.callValues(args);
  } catch (const engine::ScriptError& e) {
    engine::reportScriptError(e, "network receive function");
  }
}

luabind::Value ReceiveFunction::table(const Fields& fields) const {
  lua_State* L = state();
  if (L == nullptr) return {};
  lua_createtable(L, 0, static_cast<int>(fields.size()));
  for (const auto& [key, value] : fields) {
    lua_pushlstring(L, key.data(), key.size());
    value.push(L);
    lua_rawset(L, -3);
  }
  // The reference is taken before the pop, so the table stays reachable once it leaves the stack.
  luabind::Value result(luabind::LuaRef::fromStack(L, -1));
  lua_pop(L, 1);
  return result;
}

}  // namespace morvane
