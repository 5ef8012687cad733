/*
 * Queues items for the owner's thread and wakes it in whichever way it is waiting. The queue is
 * guarded by mutex_, and the atomic queued_ is set to its size after each change. A thread in
 * waitForItems is woken through signal_, one polling a socket through the eventfd, which is
 * written only while polledLink_ is set.
 */
#include "sdk/gameserver/client_inbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "sdk/gameserver/event.h"

namespace morvane::sdk::gameserver {

std::string_view logEventType(ClientLogLevel level) {
  switch (level) {
    case ClientLogLevel::Info:
      return event::kLogInfo;
    case ClientLogLevel::Warning:
      return event::kLogWarning;
    case ClientLogLevel::Error:
      return event::kLogError;
  }
  return event::kLogInfo;
}

// Non-blocking, so clearWake returns at once when no wake is pending.
ClientInbox::ClientInbox() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ClientInbox::~ClientInbox() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ClientInbox::push(Incoming item) {
  std::vector<Incoming> items;
  items.push_back(std::move(item));
  pushAll(items);
}

// The batch goes in under one lock, so takeAll gets it whole or not at all. The caller's vector is
// left empty for reuse.
void ClientInbox::pushAll(std::vector<Incoming>& items) {
  if (items.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (auto& item : items) queue_.push_back(std::move(item));
    // Sequentially consistent with polledLink_: a waiter that set it before this store sees
    // the queue filled, or is woken below.
    queued_.store(queue_.size());
  }
  items.clear();
  signal_.notify_one();
  if (polledLink_.load() != nullptr) wakePoller();
}

void ClientInbox::log(std::uint64_t generation, ClientLogLevel level, std::string text) {
  push(Incoming{Incoming::Kind::Log, generation, {}, std::move(text), level});
}

void ClientInbox::wakePoller() const {
  const std::uint64_t one = 1;
  // A full counter already wakes the poller, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void ClientInbox::clearWake() const {
  std::uint64_t count = 0;
  // One read returns the whole count and resets it, so three wakes are cleared together.
  [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
}

std::deque<Incoming> ClientInbox::takeAll() {
  std::deque<Incoming> taken;
  std::lock_guard lock(mutex_);
  taken.swap(queue_);
  queued_.store(0, std::memory_order_release);
  return taken;
}

void ClientInbox::dropLinkItems() {
  std::lock_guard lock(mutex_);
  // A queue of Message, Log, Lost keeps just the Log, and queued_ becomes 1.
  std::erase_if(queue_, [](const Incoming& item) { return item.kind != Incoming::Kind::Log; });
  queued_.store(queue_.size(), std::memory_order_release);
}

bool ClientInbox::waitForItems(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mutex_);
  // Returns at once if items are already queued, and false only if the queue is still empty at the
  // timeout. Nothing is taken out.
  return signal_.wait_for(lock, timeout, [&] { return !queue_.empty(); });
}

std::size_t ClientInbox::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace morvane::sdk::gameserver
