#pragma once

#include <stdexcept>
#include <string>

namespace morvane::engine {

// An error raised by a script, carrying the script's own stack text. When one reaches a hook or a
// stepwise task the engine logs it as an exception with that stack and counts it as a script
// error (a strict run ends on the first).
class ScriptError : public std::runtime_error {
 public:
  ScriptError(std::string message, std::string stack)
      : std::runtime_error(stack.empty() ? message : message + "\n" + stack),
        message_(std::move(message)),
        stack_(std::move(stack)) {}

  const std::string& message() const { return message_; }
  const std::string& stack() const { return stack_; }

 private:
  std::string message_;
  std::string stack_;
};

// Logs a script error (exception level, with its stack) and counts it with the running engine.
void reportScriptError(const ScriptError& error, const std::string& where = {});

}  // namespace morvane::engine
