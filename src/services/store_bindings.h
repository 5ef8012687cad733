#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// The store classes under the "Purchasing" table (IAPManager, ProductDef, the product records,
// the product cache) and the store stand-in's control under "StandIn.Store".
void bindStoreClasses(luabind::Interpreter& lua);

}  // namespace morvane
