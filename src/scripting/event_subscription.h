#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <lua.hpp>

#include "engine/tracked.h"
#include "engine/ui/ui_event.h"
#include "luabind/interpreter.h"

namespace morvane {

// A script's listener on an event that outlives the script's interpreter (the application's
// events, a font shared by the process). The subscription is kept with the interpreter's state:
// the listener, and the Lua function in it, go when the script removes it or when the state
// closes, whichever comes first; so the event never calls into a closed state.
class EventSubscription : public engine::Tracked {
 public:
  explicit EventSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ~EventSubscription() override { cancel(); }
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;

  // Adds fn to the event; `alive` says whether the event's owner still stands when the listener
  // goes (an owner gone took the event and its listeners with it). L: the script's state.
  template <class... A, class F>
  static EventSubscription* listen(lua_State* L, engine::UIEvent<A...>& event,
                                   std::function<bool()> alive, F fn) {
    const auto id = event.addListener(std::move(fn));
    auto subscription = std::make_shared<EventSubscription>([&event, id, alive = std::move(alive)] {
      if (alive()) event.removeListener(id);
    });
    EventSubscription* raw = subscription.get();
    raw->state_ = L;
    luabind::keepWithState(L, std::move(subscription));
    return raw;
  }

  bool active() const { return static_cast<bool>(cancel_); }
  // Removes the listener and ends the subscription (its handle reads destroyed afterwards).
  void remove() {
    cancel();
    if (state_ != nullptr) luabind::dropFromState(state_, this);  // destroys this
  }

 private:
  void cancel() {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }

  std::function<void()> cancel_;
  lua_State* state_ = nullptr;
};

}  // namespace morvane
