#pragma once

#include <string>

#include "src/frame/base.h"

namespace morvane {

// The game-server session and the HTTP API queue. The start-up chain starts it (OnInit) and
// shutdown ends it (Unload).
class NetManager : public Manager {
 public:
  std::string typeName() const override { return "NetManager"; }
  // Starts the scripts' network side: calls "Network"."Start".
  void OnInit();
  // Ends the game-server connection and drops pending work.
  void Unload();
};

}  // namespace morvane
