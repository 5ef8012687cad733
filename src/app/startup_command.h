#pragma once

#include "src/frame/controller.h"

namespace morvane {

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
