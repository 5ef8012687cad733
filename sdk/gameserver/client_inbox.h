#pragma once

// Internal to the game-server client: the queue through which the network thread (and the
// owner's thread, when it reads a plain link itself) hands what arrived to the owner's thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/gameserver/client.h"
#include "sdk/gameserver/value.h"

namespace morvane::sdk::gameserver {

class ClientConnection;

// What a link hands over; the owner's thread turns it into events.
struct Incoming {
  enum class Kind { Connected, ConnectFailed, Lost, Message, Log, Retry, Resumed };
  Kind kind;
  std::uint64_t generation = 0;
  Object message;
  std::string text;
  ClientLogLevel level = ClientLogLevel::Info;
};

std::string_view logEventType(ClientLogLevel level);

// Any thread may queue; only the owner's thread takes, waits or drops. The owner may also block
// polling one link's socket (with wakeFd() beside it): whatever is queued meanwhile wakes it.
class ClientInbox {
 public:
  ClientInbox();
  ~ClientInbox();
  ClientInbox(const ClientInbox&) = delete;
  ClientInbox& operator=(const ClientInbox&) = delete;

  void push(Incoming item);
  // Queues all of items in one go and empties it.
  void pushAll(std::vector<Incoming>& items);
  void log(std::uint64_t generation, ClientLogLevel level, std::string text);

  // The link whose socket the owner is polling, or none.
  void setPolledLink(const ClientConnection* link) { polledLink_.store(link); }
  bool isPolled(const ClientConnection* link) const { return polledLink_.load() == link; }
  int wakeFd() const { return wakeFd_; }
  void wakePoller() const;
  // Owner's thread, after its poll: empties the wake counter.
  void clearWake() const;

  // Sequentially consistent with the polled link: a poller that set it before this read sees
  // the queue filled, or is woken.
  bool hasItems() const { return queued_.load() > 0; }
  // Spares the lock on the owner's frame path, where most calls find nothing.
  bool probablyEmpty() const { return queued_.load(std::memory_order_acquire) == 0; }
  std::deque<Incoming> takeAll();
  // Drops all but log lines: the link they came from is gone.
  void dropLinkItems();
  bool waitForItems(std::chrono::steady_clock::duration timeout);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable signal_;
  std::deque<Incoming> queue_;
  std::atomic<std::size_t> queued_{0};  // queue_.size(), readable without the lock
  std::atomic<const ClientConnection*> polledLink_{nullptr};
  const int wakeFd_;
};

}  // namespace morvane::sdk::gameserver
