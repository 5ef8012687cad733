#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sdk/gameserver/value.h"

namespace morvane::tools::devserver {

struct RoomConfig {
  std::string name;
  std::string groupId = "default";
  sdk::gameserver::Object variables;
  std::size_t maxUsers = 0;  // 0: no limit
  bool autoJoin = false;     // every user who logs in to the zone is put into it
};

struct ZoneConfig {
  std::string name;
  std::vector<RoomConfig> rooms;
};

struct GameServerSettings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port, see GameServer::port()
  // Without zones, any zone name is accepted (made on first login) and joins make their rooms.
  std::vector<ZoneConfig> zones;
  // Lua handlers for extension requests; without a script extension requests are echoed back.
  std::filesystem::path script;
  std::string scriptText;  // inline script (tests), used when script is empty
  std::size_t maxFrameBytes = 1024 * 1024;
  // How long a logged-in user whose link broke is kept for the client to resume the session
  // (frames for them are held back meanwhile); 0: a broken link logs the user out at once.
  double resumeSeconds = 0;
  // TLS on every link when a certificate (PEM chain) and its private key are given.
  std::filesystem::path tlsCertificateFile;
  std::filesystem::path tlsPrivateKeyFile;
  bool quiet = false;  // keep the server's own log lines off the engine log
};

// Faults a test can make the server send to a user.
enum class MalformedFrame {
  InvalidBytes,  // a byte MessagePack never uses
  NotAMap,       // a valid array where the map belongs
  Truncated,     // a map that ends early
  Oversized,     // a length header far beyond any frame cap, and no body
  TextlessKey,   // a map keyed by an integer
};

// The development game server: zones, users and rooms with their variables, public and admin
// messages, the "hb" heartbeat and Lua extension handlers, on loopback, all on one thread.
class GameServer {
 public:
  explicit GameServer(GameServerSettings settings);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Loads the script, binds and starts serving. Empty on success, else what failed.
  std::string start();
  void stop();
  std::uint16_t port() const;

  // Faults for tests; each applies from the next message on.
  void setAnswerHeartbeats(bool answer);
  void setResponseDelay(std::chrono::milliseconds delay);
  // Cuts the named user's socket (every socket when empty) with no goodbye.
  void dropConnections(const std::string& userName = {});
  void sendMalformedFrame(const std::string& userName, MalformedFrame kind);
  void sendAdminMessage(const std::string& text);

  std::size_t connectionCount() const;
  std::size_t userCount() const;
  std::vector<std::string> logLines() const;  // the server's own log, for tests

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvane::tools::devserver
