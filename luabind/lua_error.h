#pragma once

#include <stdexcept>
#include <string>

namespace morvane::luabind {

// A script error that reached the host: the Lua message and the Lua stack at the point of failure.
class LuaError : public std::runtime_error {
 public:
  LuaError(std::string message, std::string traceback)
      : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
        message_(std::move(message)),
        traceback_(std::move(traceback)) {}

  const std::string& message() const { return message_; }
  const std::string& traceback() const { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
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
