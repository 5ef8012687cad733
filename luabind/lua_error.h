#pragma once

#include <stdexcept>
#include <string>

#include "engine/script_error.h"

namespace morvane::luabind {

// A script error that reached the host: the Lua message and the Lua stack at the point of
// failure. It is the engine's script error, so hooks and stepwise tasks report it as one.
class LuaError : public engine::ScriptError {
 public:
  LuaError(std::string message, std::string traceback)
      : engine::ScriptError(std::move(message), std::move(traceback)) {}

  const std::string& traceback() const { return stack(); }
};

// A host-side call through a Lua reference that was never set or was already released.
class ReleasedReferenceError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Misuse of the binding API by the host (binding a class twice under clashing rules, a base that
// was not bound first, an interpreter already closed).
class BindingError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace morvane::luabind
