/*
 * Simulates push messaging: a dependency check, token delivery and incoming messages. Messages
 * enter through receive, pass through an inbox to a receiver thread, and are posted from there to
 * the main thread, where the handler is called. Dependency checks each run on their own worker
 * thread and call their continuation there. One mutex guards the handlers, inbox, threads and
 * flags, and handlers are called with it released. Queued tasks check alive_ before they touch the
 * object, since they may run after its destruction.
 */
#include "sdk/services/simulated_push_messaging.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "engine/engine_log.h"
#include "engine/runtime.h"

namespace morvane::sdk {

namespace {
// Flattens the data for the journal: a=1 and b=2 become "a:1,b:2".
std::string messageSummary(const PushMessage& message) {
  std::string data;
  for (auto& [key, value] : message.data) data += (data.empty() ? "" : ",") + key + ":" + value;
  return data;
}
}  // namespace

SimulatedPushMessaging::SimulatedPushMessaging(PushProfile profile, Journal& journal,
                                               ServiceDeliveryQueue& mainThread)
    : profile_(std::move(profile)), journal_(journal), mainThread_(mainThread) {}

// Takes the threads out under the lock but joins them without it, because a waiting thread has to
// lock the mutex again before it can leave its wait. Clearing the flag in the same section makes
// receive refuse messages, so no new receiver thread starts.
SimulatedPushMessaging::~SimulatedPushMessaging() {
  std::vector<std::jthread> workers;
  std::jthread receiver;
  {
    std::lock_guard lock(mutex_);
    *alive_ = false;
    workers.swap(workers_);
    receiver.swap(receiver_);
  }
  // Every thread is asked to stop before the first join, so their waits end together and not one
  // after another.
  for (auto& worker : workers) worker.request_stop();
  receiver.request_stop();
  wake_.notify_all();
  workers.clear();  // joins
  if (receiver.joinable()) receiver.join();
}

void SimulatedPushMessaging::receive(PushMessage message) {
  // Travels with the message until its delivery has been posted.
  auto wait = std::make_shared<engine::ExternalWait>();
  std::lock_guard lock(mutex_);
  if (!*alive_) return;
  inbox_.push_back(Arrival{std::move(message), std::move(wait)});
  // The thread starts with the first message and serves all later ones, which keeps them in
  // arrival order.
  if (!receiver_.joinable())
    receiver_ = std::jthread([this](std::stop_token stop) { receiveLoop(stop); });
  wake_.notify_all();
}

void SimulatedPushMessaging::receiveLoop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // On a stop request the wait returns whether the inbox has entries, so messages already accepted
  // are still taken out before the loop ends.
  while (wake_.wait(lock, stop, [this] { return !inbox_.empty(); })) {
    Arrival arrival = std::move(inbox_.front());
    inbox_.pop_front();
    // Released while journaling and posting, so receive can add messages in the meantime.
    lock.unlock();
    journal_.event("push", "messageArrived",
                   {arrival.message.from, messageSummary(arrival.message)});
    std::weak_ptr<bool> alive = alive_;
    mainThread_.post([this, alive, message = std::move(arrival.message)] {
      // The flag is tested before `this` is used; after destruction the lock fails and the message
      // is dropped.
      if (auto a = alive.lock(); a && *a) deliverMessage(message);
    });
    // Released only after the post, so there is no gap in which the message is neither waited for
    // nor queued.
    arrival.wait.reset();
    lock.lock();
  }
}

void SimulatedPushMessaging::checkAndFixDependenciesAsync(Continuation continuation) {
  journal_.call("push", "checkAndFixDependenciesAsync");
  // Taken here, on the calling thread, so the clock is held from the first frame of the wait.
  auto wait = std::make_shared<engine::ExternalWait>();
  std::lock_guard lock(mutex_);
  workers_.emplace_back([this, wait,
                         continuation = std::move(continuation)](std::stop_token stop) mutable {
    {
      std::unique_lock lock(mutex_);
      auto delay = std::chrono::duration<double>(profile_.checkDelay);
      // The condition is constantly false, so a wake-up meant for the receiver thread can't
      // shorten the delay. The wait ends by timeout or stop request, and on a stop the
      // continuation is not called.
      if (wake_.wait_for(lock, stop, delay, [] { return false; }) || stop.stop_requested()) return;
    }
    const DependencyStatus status = profile_.dependencyStatus;
    journal_.event("push", "dependencyCheckCompleted", {std::string(dependencyStatusName(status))});
    // An exception leaving a thread's function would end the program, so standard exceptions from
    // the continuation are logged here.
    try {
      if (continuation) continuation(status);
    } catch (const std::exception& e) {
      engine::EngineLog::instance().exception(
          std::string("push dependency check continuation failed: ") + e.what(), "");
    }
    // Kept until the continuation has returned, so the wait covers its work too.
    wait.reset();
  });
}

void SimulatedPushMessaging::setAnalyticsCollectionEnabled(bool enabled) {
  journal_.call("push", "setAnalyticsCollectionEnabled", {enabled ? "true" : "false"});
  // Thrown after the call is journaled and before the flag is touched, so a failed call leaves the
  // setting as it was.
  if (!profile_.analyticsError.empty()) throw std::runtime_error(profile_.analyticsError);
  std::lock_guard lock(mutex_);
  analytics_ = enabled;
}

bool SimulatedPushMessaging::analyticsCollectionEnabled() const {
  std::lock_guard lock(mutex_);
  return analytics_;
}

bool SimulatedPushMessaging::hasMessageHandler() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(messageHandler_);
}

bool SimulatedPushMessaging::hasTokenHandler() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(tokenHandler_);
}

void SimulatedPushMessaging::setTokenHandler(TokenHandler handler) {
  journal_.call("push", "setTokenHandler", {handler ? "set" : "none"});
  {
    std::lock_guard lock(mutex_);
    tokenHandler_ = std::move(handler);
    // Clearing the handler or having no token schedules nothing. Otherwise each installation
    // schedules its own delivery, and whichever handler is current at that moment receives it.
    if (!tokenHandler_ || profile_.token.empty()) return;
  }
  std::weak_ptr<bool> alive = alive_;
  mainThread_.post(
      [this, alive] {
        if (auto a = alive.lock(); a && *a) deliverToken();
      },
      profile_.tokenDelay);
}

std::shared_ptr<const TokenRequest> SimulatedPushMessaging::getTokenAsync() {
  journal_.call("push", "getTokenAsync");
  auto request = std::make_shared<TokenRequest>();
  std::weak_ptr<bool> alive = alive_;
  mainThread_.post(
      [this, alive, request] {
        // If the service is gone by then, the request is left uncompleted; the closure's shared
        // pointer keeps the request itself alive.
        if (auto a = alive.lock(); !a || !*a) return;
        journal_.event("push", "tokenRequestCompleted", {profile_.token});
        request->complete(profile_.token);
      },
      profile_.tokenDelay);
  return request;
}

void SimulatedPushMessaging::deliverToken() {
  TokenHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called outside it, so a handler can call back into methods that
    // take the same mutex.
    handler = tokenHandler_;
  }
  journal_.event("push", "onTokenReceived", {profile_.token});
  if (handler) handler(profile_.token);
}

void SimulatedPushMessaging::setMessageHandler(MessageHandler handler) {
  journal_.call("push", "setMessageHandler", {handler ? "set" : "none"});
  {
    std::lock_guard lock(mutex_);
    messageHandler_ = std::move(handler);
    // The profile's messages arrive once, whichever handler is installed when they do.
    if (!messageHandler_ || messagesScheduled_) return;
    messagesScheduled_ = true;
  }
  std::weak_ptr<bool> alive = alive_;
  // Each task captures an index, not a message, and reads profile_ once the flag check has passed.
  // It calls receive, so a scheduled message takes the same path through the receiver thread as
  // one passed in directly.
  for (std::size_t i = 0; i < profile_.messages.size(); ++i)
    mainThread_.postAt(
        [this, alive, i] {
          if (auto a = alive.lock(); a && *a) receive(profile_.messages[i].message);
        },
        profile_.messages[i].at);
}

void SimulatedPushMessaging::deliverMessage(const PushMessage& message) {
  MessageHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Looked up at delivery, so a message that arrives after the handler was cleared is journaled
    // and goes no further.
    handler = messageHandler_;
  }
  journal_.event("push", "onMessageReceived", {message.from, messageSummary(message)});
  if (handler) handler(message);
}

}  // namespace morvane::sdk
