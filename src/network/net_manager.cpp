#include "src/network/net_manager.h"

#include "src/scripting/lua_manager.h"

namespace morvane {

void NetManager::OnInit() {
  if (auto* lua = luaManager()) lua->CallFunction("Network.Start", {});
}

void NetManager::Unload() {}

}  // namespace morvane
