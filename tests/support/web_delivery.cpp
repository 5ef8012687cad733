/*
 * Alternates delivery and waiting on the calling thread until the condition holds or time runs
 * out. Delivery and check come before the deadline test, so both happen once even with a zero
 * timeout.
 */
#include "tests/support/web_delivery.h"

#include "engine/web/web_service.h"

namespace morvane::testing {

bool deliverUntil(engine::WebService& service, const std::function<bool()>& done,
                  std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    service.deliverCompleted();
    if (done()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    // Rounding down could turn 0.4 ms into a zero wait; the extra millisecond prevents spinning.
    service.waitForEvents(std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(50),
        std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
            std::chrono::milliseconds(1)));
  }
}

}  // namespace morvane::testing
