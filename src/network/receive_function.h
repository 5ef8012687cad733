#pragma once

#include <string>
#include <utility>
#include <vector>

#include "luabind/ref.h"
#include "luabind/value.h"

namespace morvane {

// The one Lua function the scripts register to hear every server event, send error and HTTP
// result. Calls run in protected mode: a script error is reported, never thrown at the caller.
class ReceiveFunction {
 public:
  using Fields = std::vector<std::pair<std::string, luabind::Value>>;

  void set(luabind::LuaFunction function) { function_ = std::move(function); }
  const luabind::LuaFunction& function() const { return function_; }
  bool isSet() const { return function_.isFunction(); }
  // The function's interpreter (null when none is set).
  lua_State* state() const { return function_.state(); }

  void notify(const std::vector<luabind::Value>& args);
  // A new table in the function's interpreter (nil when none is set).
  luabind::Value table(const Fields& fields) const;

 private:
  luabind::LuaFunction function_;
};

}  // namespace morvane
