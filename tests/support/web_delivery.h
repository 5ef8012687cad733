#pragma once

#include <chrono>
#include <functional>

namespace morvane::engine {
class WebService;
}

namespace morvane::testing {

// Plays the main thread's frame pump for a web service: delivers what is ready, then sleeps until
// more is ready, until the condition holds or the time is up. Returns the condition's last value.
bool deliverUntil(engine::WebService& service, const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace morvane::testing
