#pragma once

#include <initializer_list>

namespace morvane::testing {

// A loopback port that refuses connections for as long as this lives: bound, never listening, so
// no other test's server can take it meanwhile (a port that was merely free a moment ago can be).
class RefusingPort {
 public:
  // Any free port.
  RefusingPort();
  // The first of these that is free; port() is 0 when none is.
  explicit RefusingPort(std::initializer_list<int> candidates);
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }

 private:
  bool bindTo(int port);

  int fd_ = -1;
  int port_ = 0;
};

// A loopback port whose connections the system accepts and nobody ever answers or reads: listening,
// never accepting (a server that hangs before its first byte).
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace morvane::testing
