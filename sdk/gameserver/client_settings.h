#pragma once

#include <cstddef>
#include <string>

#include "engine/web/reserved_host.h"

namespace morvane::sdk::gameserver {

struct ClientSettings {
  // Frames larger than this, either way, end the connection (incoming) or are refused (outgoing).
  std::size_t maxFrameBytes = 1024 * 1024;
  double connectTimeoutSeconds = 10.0;
  // Events held for the owner at most before the network thread stops reading the link until
  // the owner takes them: a server flooding a slow owner then waits on TCP instead of filling
  // this process's memory.
  std::size_t maxHeldEvents = 4096;
  // A logged-in session whose link breaks is reconnected and resumed for this long
  // ("connectionRetry", then "connectionResume", or "connectionLost" when it cannot be);
  // 0: no reconnecting, a broken link is "connectionLost" at once.
  double reconnectSeconds = 0;
  // TLS over the TCP link. With verifyPeer the server's certificate must chain to caFile (or the
  // system store when caFile is empty) and match serverName (the host when empty).
  bool useTls = false;
  bool verifyPeer = true;
  std::string caFile;
  std::string serverName;
  // Writes every frame sent and received to the info log, with the password masked.
  bool traceFrames = false;
  // A host under ".invalid" is refused without a look-up; this names the setting behind it.
  engine::HostAdvice hostAdvice{};
};

}  // namespace morvane::sdk::gameserver
