#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/services/journal.h"
#include "sdk/services/push_messaging.h"
#include "sdk/services/service_delivery_queue.h"
#include "sdk/services/services_profile.h"

namespace morvane::engine {
class ExternalWait;
}

namespace morvane::sdk {

// The dependency check waits the profile's delay on a worker thread (holding the frame clock to
// the wall clock meanwhile, as any outside wait does) and runs its continuation there with the
// profile's status. Registering the token handler delivers the profile's token on the main thread;
// registering the message handler schedules the profile's messages; a token request completes
// the token delay later. Messages (the profile's at their time, a test's at once) arrive on a
// receiver thread, as a messaging service's do, which hands them to the main thread for the
// handler. Destruction cancels a check still waiting (its continuation never runs) and joins the
// workers.
class SimulatedPushMessaging : public PushMessaging {
 public:
  SimulatedPushMessaging(PushProfile profile, Journal& journal, ServiceDeliveryQueue& mainThread);
  ~SimulatedPushMessaging() override;

  void checkAndFixDependenciesAsync(Continuation continuation) override;
  void setAnalyticsCollectionEnabled(bool enabled) override;
  void setMessageHandler(MessageHandler handler) override;
  void setTokenHandler(TokenHandler handler) override;
  std::shared_ptr<const TokenRequest> getTokenAsync() override;
  bool tokenRegistrationOnInitEnabled() const override { return profile_.autoRegister; }

  // The control: a message arriving now (any thread); the handler gets it on the main thread.
  void receive(PushMessage message);

  bool analyticsCollectionEnabled() const;
  bool hasMessageHandler() const;
  bool hasTokenHandler() const;

 private:
  void deliverToken();
  void deliverMessage(const PushMessage& message);
  void receiveLoop(std::stop_token stop);

  const PushProfile profile_;
  Journal& journal_;
  ServiceDeliveryQueue& mainThread_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<std::jthread> workers_;
  struct Arrival {
    PushMessage message;
    std::shared_ptr<engine::ExternalWait> wait;  // holds the frame clock until handed over
  };
  std::deque<Arrival> inbox_;  // guarded by mutex_
  std::jthread receiver_;
  MessageHandler messageHandler_;
  TokenHandler tokenHandler_;
  bool analytics_ = false;
  bool messagesScheduled_ = false;
  // Cleared on destruction, so deliveries still queued on the main thread do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace morvane::sdk
