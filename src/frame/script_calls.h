#pragma once

#include <optional>
#include <string>
#include <vector>

#include "luabind/value.h"

namespace morvane {

// The calls into the scripts that this layer makes. The script manager, a layer up, implements
// them, so that the frame reaches the scripts without knowing that manager.
class ScriptCalls {
 public:
  // Calls a function by dotted name; nothing when there is no such function.
  virtual std::optional<std::vector<luabind::Value>> CallFunction(
      const std::string& funcName, const std::vector<luabind::Value>& args) = 0;
  // Calls table.function(args) when both exist; silently nothing otherwise.
  virtual void CallTableFunction(const std::string& table, const std::string& function,
                                 const std::vector<luabind::Value>& args) = 0;
  virtual void LuaGC() = 0;

  // The script manager registered under its name, or null while there is none.
  static ScriptCalls* registered();

 protected:
  ~ScriptCalls() = default;
};

}  // namespace morvane
