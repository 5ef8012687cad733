/*
 * Builds the set of outside services from the runtime's profile and publishes it as the one
 * instance of the process. start() parses the profile and constructs Services; the constructor
 * creates the members around a shared journal and delivery queue, then stores itself in g_current,
 * which current() and currentOrNull() read. The destructor withdraws that pointer.
 */
#include "sdk/services/services.h"

#include <atomic>
#include <stdexcept>

#include "engine/runtime.h"
#include "sdk/services/simulated_ad_mediation.h"
#include "sdk/services/simulated_attribution.h"
#include "sdk/services/simulated_crash_reporting.h"
#include "sdk/services/simulated_help_desk.h"
#include "sdk/services/simulated_offerwall.h"
#include "sdk/services/simulated_push_messaging.h"

namespace morvane::sdk {

namespace {
std::atomic<Services*> g_current{nullptr};
}

engine::Result<std::unique_ptr<Services>> Services::start(engine::Runtime& runtime) {
  auto profile = ServicesProfile::parse(runtime.profile().servicesJson, runtime.profile().origin);
  // A profile that does not parse is returned as a failure before any service is built.
  if (!profile) return engine::Result<std::unique_ptr<Services>>::failure(profile.error());
  return std::make_unique<Services>(runtime, std::move(profile).value());
}

Services::Services(engine::Runtime& runtime, ServicesProfile profile)
    : profile_(std::move(profile)), mainThread_(runtime) {
  // The journal and the queue must agree on the main thread, or entries would carry the wrong
  // thread label.
  journal_.setMainThread(mainThread_.mainThread());
  crashReporting_ = std::make_unique<SimulatedCrashReporting>(journal_);
  attribution_ = std::make_unique<SimulatedAttribution>(
      profile_.attribution, runtime.profile().device.uniqueIdentifier, journal_, mainThread_);
  push_ = std::make_unique<SimulatedPushMessaging>(profile_.push, journal_, mainThread_);
  helpDesk_ = std::make_unique<SimulatedHelpDesk>(journal_);
  ads_ = std::make_unique<SimulatedAdMediation>(profile_.ads, journal_, mainThread_);
  offerwall_ = std::make_unique<SimulatedOfferwall>(profile_.offerwall, journal_, mainThread_);
  notifications_ =
      std::make_unique<SimulatedNotifications>(profile_.notifications, journal_, mainThread_);
  // An empty data folder is passed on as an empty path; joining it with the file name would
  // instead give a path relative to the working directory.
  const auto& data = runtime.options().dataFolder;
  store_ = std::make_unique<SimulatedStore>(profile_.store, journal_, mainThread_,
                                            data.empty() ? data : data / kStoreStateFile,
                                            runtime.options().application.identifier);
  facebook_ = std::make_unique<SimulatedFacebook>(profile_.facebook, journal_, mainThread_);
  android_ = std::make_unique<SimulatedAndroidBridge>(
      profile_.android, runtime.options().application.identifier,
      runtime.options().application.version, runtime.profile().device, runtime.profile().screen,
      journal_);
  // Published last, so other code cannot reach services that are still being built. If an instance
  // exists the exchange fails and leaves it in place; the throw then destroys the members made
  // here, and the destructor body does not run.
  Services* expected = nullptr;
  if (!g_current.compare_exchange_strong(expected, this))
    throw std::logic_error("the outside services already exist in this process");
}

Services::~Services() {
  Services* self = this;
  // Clears the pointer only if it still refers to this object.
  g_current.compare_exchange_strong(self, nullptr);
}

Services& Services::current() {
  Services* services = g_current.load();
  if (!services) throw std::logic_error("the outside services have not been set up");
  return *services;
}

Services* Services::currentOrNull() {
  return g_current.load();
}

}  // namespace morvane::sdk
