/*
 * Journals each call and remembers only that init ran and the latest user id, which the inline
 * getters return.
 */
#include "sdk/services/simulated_crash_reporting.h"

namespace morvane::sdk {

void SimulatedCrashReporting::init(const std::string& applicationId) {
  journal_.call("crashReporting", "init", {applicationId});
  initialized_ = true;
}

void SimulatedCrashReporting::setUserId(const std::string& userId) {
  journal_.call("crashReporting", "setUserId", {userId});
  userId_ = userId;
}

}  // namespace morvane::sdk
