#pragma once

#include "src/frame/controller.h"

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// What the start-up command has the Lua manager bind in its creation hook, after the classes the
// manager binds itself: the game manager's, the UI components' and the effects'.
void bindStartUpClasses(luabind::Interpreter& lua);

// The one-shot start-up: registers the server-event command and creates the managers in order.
class StartUpCommand : public ControllerCommand {
 public:
  void Execute(const IMessage& message) override;
};

// A game-server event for the scripts: calls "Network"."OnSocket"(type [, bytes of data.m]).
class SocketCommand : public ControllerCommand {
 public:
  void Execute(const IMessage& message) override;
};

}  // namespace morvane
