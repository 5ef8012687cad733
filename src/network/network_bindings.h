#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// NetManager, NetStatus, APIRequestSetting, APIRequest and the game-server client's classes
// (GameServer.Object, Event, Room, User, Request, Client). Needs Manager bound first.
void bindNetworkClasses(luabind::Interpreter& lua);

}  // namespace morvane
