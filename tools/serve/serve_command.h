#pragma once

#include <filesystem>
#include <optional>

namespace morvane::tools {

struct ServeOptions {
  std::optional<std::filesystem::path> content;     // a content-server tree; none: no HTTP
  int httpPort = 8080;                              // 0: any free port
  int gamePort = 9933;                              // 0: any free port
  std::optional<std::filesystem::path> gameScript;  // Lua extension handlers
  std::optional<std::filesystem::path> tlsDir;      // the development CA; none: the default
  // A file holding the web store's signing key: the content server then also answers the web
  // store's endpoints (the loopback checkout stand-in).
  std::optional<std::filesystem::path> webStoreKeyFile;
};

// Where the development CA lives unless --tls-dir says otherwise: $XDG_CACHE_HOME/morvane/tls,
// or ~/.cache/morvane/tls.
std::filesystem::path defaultTlsFolder();

// `morvane serve`: the content server (HTTPS and HTTP on one port) and the development game
// server, both on 127.0.0.1, until SIGINT or SIGTERM. Prints the CA file to trust and the addresses
// it listens on (with the ports chosen for port 0), then one line per request. Returns the exit
// status: 0 after a signal, 2 when a server cannot start.
int serveCommand(const ServeOptions& options);

}  // namespace morvane::tools
