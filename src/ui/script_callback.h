#pragma once

#include <string>
#include <utility>

#include "engine/script_error.h"
#include "luabind/ref.h"

namespace morvane {

// Calls a script function a UI component holds; an unset one is skipped. A script error is
// logged with its traceback and where it happened (`where()` names it, built only then, as lists
// call fill functions every frame they scroll), and the component carries on, so one bad fill
// function cannot leave a list half updated. Returns false when the call failed.
template <class Where, class... A>
bool callScript(const luabind::LuaFunction& fn, const Where& where, A&&... args) {
  if (!fn.isFunction()) return true;
  const luabind::LuaFunction keep = fn;  // the call may replace the holder's field
  try {
    keep.call(std::forward<A>(args)...);
    return true;
  } catch (const engine::ScriptError& e) {
    engine::reportScriptError(e, where());
    return false;
  }
}

}  // namespace morvane
