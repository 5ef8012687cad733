#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "sdk/services/ad_mediation.h"
#include "sdk/services/attribution.h"
#include "sdk/services/crash_reporting.h"
#include "sdk/services/help_desk.h"
#include "sdk/services/journal.h"
#include "sdk/services/offerwall.h"
#include "sdk/services/push_messaging.h"
#include "sdk/services/service_delivery_queue.h"
#include "sdk/services/services_profile.h"
#include "sdk/services/simulated_ad_mediation.h"
#include "sdk/services/simulated_android_bridge.h"
#include "sdk/services/simulated_facebook.h"
#include "sdk/services/simulated_help_desk.h"
#include "sdk/services/simulated_notifications.h"
#include "sdk/services/simulated_push_messaging.h"
#include "sdk/services/simulated_store.h"

namespace morvane::engine {
class Runtime;
}

namespace morvane::sdk {

// The outside services of this process, built from the running engine's device profile (its
// "services" object). One exists at a time: create it on the main thread after the runtime and
// destroy it before the runtime; Services::current() reaches it meanwhile.
class Services {
 public:
  // Reads the runtime profile's services object and starts the services on it; a malformed
  // object fails, naming the key.
  static engine::Result<std::unique_ptr<Services>> start(engine::Runtime& runtime);
  Services(engine::Runtime& runtime, ServicesProfile profile);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  static Services& current();  // throws std::logic_error when none exists
  static Services* currentOrNull();

  const ServicesProfile& profile() const { return profile_; }
  Journal& journal() { return journal_; }
  ServiceDeliveryQueue& mainThread() { return mainThread_; }

  CrashReporting& crashReporting() { return *crashReporting_; }
  Attribution& attribution() { return *attribution_; }
  PushMessaging& push() { return *push_; }
  // The push stand-in's control (the same object as push()).
  SimulatedPushMessaging& pushControl() { return *push_; }
  HelpDesk& helpDesk() { return *helpDesk_; }
  SimulatedHelpDesk& helpDeskControl() { return *helpDesk_; }
  AdMediation& ads() { return *ads_; }
  Offerwall& offerwall() { return *offerwall_; }
  Store& store() { return *store_; }
  // The store stand-in's control (the same object as store()).
  SimulatedStore& storeControl() { return *store_; }
  SimulatedFacebook& facebook() { return *facebook_; }
  SimulatedAndroidBridge& android() { return *android_; }
  // The ad-mediation stand-in's control (the same object as ads()).
  SimulatedAdMediation& adsControl() { return *ads_; }
  Notifications& notifications() { return *notifications_; }
  // The notification plug-ins' stand-in control (the same object as notifications()).
  SimulatedNotifications& notificationsControl() { return *notifications_; }

  // The journal as JSON lines (Journal::jsonLines), written whole. The conventional file is
  // kJournalFile in the data folder.
  static constexpr const char* kJournalFile = "sdk-journal.jsonl";
  // The store stand-in's unfinished purchases, in the data folder.
  static constexpr const char* kStoreStateFile = "sdk-store.json";
  bool writeJournal(const std::filesystem::path& file, std::string* error = nullptr) const {
    return journal_.writeJsonLines(file, error);
  }

 private:
  ServicesProfile profile_;
  Journal journal_;
  ServiceDeliveryQueue mainThread_;
  // Declared after the journal and the queue they use, so they go first.
  std::unique_ptr<CrashReporting> crashReporting_;
  std::unique_ptr<Attribution> attribution_;
  std::unique_ptr<SimulatedPushMessaging> push_;
  std::unique_ptr<SimulatedHelpDesk> helpDesk_;
  std::unique_ptr<SimulatedAdMediation> ads_;
  std::unique_ptr<Offerwall> offerwall_;
  std::unique_ptr<SimulatedStore> store_;
  std::unique_ptr<SimulatedFacebook> facebook_;
  std::unique_ptr<SimulatedAndroidBridge> android_;
  std::unique_ptr<SimulatedNotifications> notifications_;
};

}  // namespace morvane::sdk
