#pragma once

// A blocking WebSocket client for tests and benchmarks on loopback (Beast), every wait bounded:
//
//   morvane::testing::WebSocketClient socket;
//   socket.connect(port, "/ws?token=...");        // false with the reason in error()
//   socket.send(R"({"type":"pause"})");
//   auto message = socket.read(std::chrono::seconds(2));   // nullopt at the time limit

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace morvane::testing {

struct WebSocketMessage {
  bool binary = false;
  std::string data;
};

class WebSocketClient {
 public:
  WebSocketClient();
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  bool connect(std::uint16_t port, const std::string& target,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
  bool send(const std::string& text);
  std::optional<WebSocketMessage> read(std::chrono::milliseconds limit);
  void close();
  const std::string& error() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

}  // namespace morvane::testing
