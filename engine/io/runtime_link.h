#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace morvane::engine {

class Runtime;

// Ties a process-wide I/O facility to whichever engine runtime is running: its drain becomes a
// frame pump of that runtime, and each outstanding outside wait (a request, a worker job) is
// counted on it, so the deterministic frame clock never runs ahead of the wall clock while the
// facility waits. The facility outlives runtimes (tests make many); when a runtime goes away the
// link notices through its pump being destroyed and attaches to the next one on demand.
// Main thread only.
class RuntimeLink {
 public:
  explicit RuntimeLink(std::function<void()> drain);
  // Ends the waits still counted and removes the pump, if the runtime is still there.
  ~RuntimeLink();
  RuntimeLink(const RuntimeLink&) = delete;
  RuntimeLink& operator=(const RuntimeLink&) = delete;

  // Registers the pump with the current runtime if there is one and it is not registered yet.
  void ensureAttached();
  bool attached() const { return runtime_ != nullptr; }

  // Counts one outside wait on the current runtime; the ticket ends it. A ticket of 0 (no
  // runtime) or from a runtime that is gone ends nothing.
  using Ticket = std::uint64_t;
  Ticket beginWait();
  void endWait(Ticket ticket);

 private:
  struct Token;
  void detached();

  std::function<void()> drain_;
  Runtime* runtime_ = nullptr;
  std::uint64_t pumpId_ = 0;
  std::weak_ptr<Token> token_;  // owned by the pump alone
  std::uint64_t epoch_ = 1;     // tickets carry the epoch of the runtime they were counted on
  int waits_ = 0;
};

}  // namespace morvane::engine
