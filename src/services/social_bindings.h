#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// FacebookUtil (with its device helpers), InviteFriend, CommonUtils' app helpers and the
// stand-ins' controls under "StandIn.Facebook" and "StandIn.Android".
void bindSocialClasses(luabind::Interpreter& lua);

}  // namespace morvane
