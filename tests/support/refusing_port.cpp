/*
 * Holds loopback sockets open for the lifetime of their objects, to give tests a port that refuses
 * or one that never answers. Both classes bind through bindLoopback and differ in whether they
 * then listen.
 */
#include "tests/support/refusing_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include <stdexcept>

namespace morvane::testing {

namespace {

// A socket bound to 127.0.0.1:port (0: any free port), or -1; boundPort is set to its port.
int bindLoopback(int port, int& boundPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // With port 0 the kernel picks the number during bind, so it must be read back afterwards.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    boundPort = ntohs(address.sin_port);
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

RefusingPort::RefusingPort() {
  bindTo(0);
}

RefusingPort::RefusingPort(std::initializer_list<int> candidates) {
  // Stops at the first port that binds; a failed attempt leaves fd_ at -1 and port_ unchanged at
  // 0.
  for (int port : candidates)
    if (bindTo(port)) return;
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

bool RefusingPort::bindTo(int port) {
  fd_ = bindLoopback(port, port_);
  return fd_ >= 0;
}

SilentPort::SilentPort() {
  fd_ = bindLoopback(0, port_);
  // Once listening, the kernel completes handshakes by itself, so clients connect although accept
  // is not called.
  if (fd_ < 0 || ::listen(fd_, 16) != 0) throw std::runtime_error("silent port: cannot listen");
}

SilentPort::~SilentPort() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace morvane::testing
