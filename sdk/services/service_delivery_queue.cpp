/*
 * Carries work from any thread to a frame pump that runs it on the main thread. post() and
 * postAt() append to incoming_ under the mutex; pump() moves those items to waiting_, picks out
 * the ones whose time and frame have come, and runs them in order of due time. The constructor
 * registers the pump and the destructor removes it, so the runtime must outlive the queue.
 */
#include "sdk/services/service_delivery_queue.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/script_error.h"

namespace morvane::sdk {

ServiceDeliveryQueue::ServiceDeliveryQueue(engine::Runtime& runtime)
    : runtime_(runtime), mainThread_(std::this_thread::get_id()) {
  pumpId_ = runtime_.addFramePump([this] { pump(); });
}

ServiceDeliveryQueue::~ServiceDeliveryQueue() {
  runtime_.removeFramePump(pumpId_);
}

void ServiceDeliveryQueue::post(std::function<void()> fn, double delaySeconds) {
  Item item;
  item.fn = std::move(fn);
  if (onMainThread()) {
    item.due = runtime_.time().realtimeSinceStartup + delaySeconds;
    // Keeps work posted during a frame out of that same frame, even with a delay of zero.
    item.notBefore = runtime_.time().frameCount + 1;
  } else {
    // The runtime's clock is read on the main thread alone, so a worker stores the bare delay and
    // pump() adds the time: 0.5 picked up at 10.0 becomes due at 10.5.
    item.due = delaySeconds;
    item.relative = true;
  }
  std::lock_guard lock(mutex_);
  item.order = nextOrder_++;
  incoming_.push_back(std::move(item));
}

void ServiceDeliveryQueue::postAt(std::function<void()> fn, double realTime) {
  Item item;
  item.fn = std::move(fn);
  item.due = realTime;
  if (onMainThread()) item.notBefore = runtime_.time().frameCount + 1;
  std::lock_guard lock(mutex_);
  item.order = nextOrder_++;
  incoming_.push_back(std::move(item));
}

std::size_t ServiceDeliveryQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return incoming_.size() + waiting_.size();
}

void ServiceDeliveryQueue::pump() {
  const double now = runtime_.time().realtimeSinceStartup;
  const std::int64_t frame = runtime_.time().frameCount;
  {
    std::lock_guard lock(mutex_);
    for (auto& item : incoming_) {
      if (item.relative) {
        item.due += now;
        item.relative = false;
      }
      waiting_.push_back(std::move(item));
    }
    incoming_.clear();
  }
  // Due work in time order; work posted while this runs waits for a later frame.
  std::vector<Item> due;
  // Items that must wait stay in front in their order; the due ones gather behind split. The small
  // tolerance lets an item run when rounding puts its due time just past now.
  auto split = std::stable_partition(waiting_.begin(), waiting_.end(), [&](const Item& item) {
    return !(item.due <= now + 1e-9 && item.notBefore <= frame);
  });
  std::move(split, waiting_.end(), std::back_inserter(due));
  waiting_.erase(split, waiting_.end());
  std::sort(due.begin(), due.end(), [](const Item& a, const Item& b) {
    // Equal times fall back to posting order.
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  // The mutex is not held here, so fn may post again. A caught exception is reported and the
  // remaining items still run.
  for (auto& item : due) {
    try {
      item.fn();
    } catch (const engine::ScriptError& e) {
      engine::reportScriptError(e, "outside service delivery");
    } catch (const std::exception& e) {
      engine::EngineLog::instance().exception(
          std::string("outside service delivery failed: ") + e.what(), "");
    }
  }
}

}  // namespace morvane::sdk
