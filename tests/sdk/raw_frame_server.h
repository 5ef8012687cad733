#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "sdk/gameserver/protocol.h"
#include "sdk/gameserver/wire.h"

namespace morvane::sdk::gameserver::testing {

// A one-client loopback server that speaks frames by hand, so tests can send exactly the bytes
// they want. Blocking calls with a two-second cap, on the test's thread.
class RawFrameServer {
 public:
  RawFrameServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0) {
      throw std::runtime_error("raw frame server: cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RawFrameServer() {
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }
  RawFrameServer(const RawFrameServer&) = delete;
  RawFrameServer& operator=(const RawFrameServer&) = delete;

  std::uint16_t port() const { return port_; }

  void accept() {
    peer_ = ::accept(listener_, nullptr, nullptr);
    timeval limit{2, 0};
    ::setsockopt(peer_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }

  // Accepts and answers the handshake.
  void acceptAndGreet() {
    accept();
    auto hello = readFrame();
    if (!hello || *hello->getText("k") != "handshake") {
      throw std::runtime_error("raw frame server: no handshake");
    }
    Object reply;
    reply.set("k", Value("handshake")).set("v", Value(1)).set("maxFrame", Value(1 << 20));
    writeFrame(reply);
  }

  void writeRaw(const std::string& bytes) {
    ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void writeFrame(const Object& message) { writeRaw(wire::encodeFrame(message)); }
  // Sends what the socket takes within the time limit: the bytes sent, 0 when it took none (the
  // client is not reading).
  std::size_t writeSome(const char* bytes, std::size_t size, std::chrono::milliseconds limit) {
    timeval wait{static_cast<time_t>(limit.count() / 1000),
                 static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(peer_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const ssize_t n = ::send(peer_, bytes, size, MSG_NOSIGNAL);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  void closePeer() {
    ::close(peer_);
    peer_ = -1;
  }

  // The next frame, or nothing on end of stream or time-out.
  std::optional<Object> readFrame() {
    std::uint8_t header[4];
    if (!readExactly(header, 4)) return std::nullopt;
    std::string body(wire::readLength(header), '\0');
    if (!readExactly(body.data(), body.size())) return std::nullopt;
    return wire::decodeBody(body.data(), body.size()).message;
  }

  // True when the client closed its side (reads end of stream).
  bool peerClosed() {
    char byte;
    return ::recv(peer_, &byte, 1, 0) == 0;
  }

  static std::string header(std::uint32_t length) {
    std::string out(4, '\0');
    out[0] = static_cast<char>(length >> 24);
    out[1] = static_cast<char>(length >> 16);
    out[2] = static_cast<char>(length >> 8);
    out[3] = static_cast<char>(length);
    return out;
  }

 private:
  bool readExactly(void* into, std::size_t size) {
    auto* p = static_cast<char*>(into);
    while (size > 0) {
      const ssize_t n = ::recv(peer_, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  int listener_ = -1;
  int peer_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace morvane::sdk::gameserver::testing
