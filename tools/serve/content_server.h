#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace morvane::tools {

// Serves the files of one folder over HTTP on loopback: GET and HEAD with exact lengths and
// byte ranges, nothing outside the folder. Each answered request is reported as one line.
class ContentServer {
 public:
  using RequestLog = std::function<void(const std::string& line)>;

  ContentServer(std::filesystem::path root, RequestLog log);
  ~ContentServer();
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and serves on a thread. Empty, or what failed.
  std::string start(int port);
  void stop();
  std::uint16_t port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace morvane::tools
