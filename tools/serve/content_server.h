#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/result.h"
#include "tools/tls/certificates.h"

namespace morvane::sdk {
class WebCheckoutStandIn;
}

namespace morvane::tools {

struct ContentServerSettings {
  std::filesystem::path folder;       // pack's OUT/server, or a folder holding res/
  std::optional<PemCredentials> tls;  // none: plain HTTP only
  int ioThreads = 0;                  // 0: one per core
  // When set, the web store's endpoints (/inapp/...) are answered by it; it must outlive the
  // server.
  sdk::WebCheckoutStandIn* webStore = nullptr;
};

// Serves the files of one folder on loopback, HTTPS and plain HTTP on the same port (told apart
// by the first bytes of a connection): GET and HEAD with exact lengths and byte ranges,
// keep-alive, nothing outside the folder; a POST of the host's start-up trace is taken (200, its
// message shown on its line); with a web store stand-in, its endpoints answer too (their lines
// show the path only: the query carries a signature). Each answered request is reported as one
// line.
class ContentServer {
 public:
  using RequestLog = std::function<void(const std::string& line)>;

  ContentServer(ContentServerSettings settings, RequestLog log);
  ~ContentServer();
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and serves on its own threads.
  engine::Status start(int port);
  void stop();
  std::uint16_t port() const { return port_; }
  // Where the folder appears in request paths: "/res/" or "/".
  const std::string& mountPoint() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace morvane::tools
