/*
 * Looks the script manager up in the facade on each call; a component that does not implement
 * ScriptCalls gives null.
 */
#include "src/frame/script_calls.h"

#include "src/frame/facade.h"
#include "src/frame/names.h"

namespace morvane {

ScriptCalls* ScriptCalls::registered() {
  auto* manager = AppFacade::Instance().GetManager<engine::Component>(ManagerName::Lua);
  return dynamic_cast<ScriptCalls*>(manager);
}

}  // namespace morvane
