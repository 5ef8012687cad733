#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace morvane::engine {

// A list of listeners called in the order added. Listeners may add or remove listeners while
// it is invoked; those added run from the next invocation.
template <class... A>
class UIEvent {
 public:
  using Id = std::uint64_t;
  Id addListener(std::function<void(A...)> fn) {
    listeners_.push_back({next_, std::move(fn)});
    return next_++;
  }
  void removeListener(Id id) {
    for (auto& l : listeners_)
      if (l.id == id) l.fn = nullptr;
  }
  void removeAllListeners() {
    for (auto& l : listeners_) l.fn = nullptr;
  }
  std::size_t listenerCount() const {
    std::size_t n = 0;
    for (auto& l : listeners_) n += l.fn ? 1 : 0;
    return n;
  }
  void invoke(A... args) {
    const std::size_t count = listeners_.size();
    for (std::size_t i = 0; i < count && i < listeners_.size(); ++i) {
      auto fn = listeners_[i].fn;  // a copy: the listener may remove itself
      if (fn) fn(args...);
    }
    std::erase_if(listeners_, [](const Listener& l) { return !l.fn; });
  }

 private:
  struct Listener {
    Id id;
    std::function<void(A...)> fn;
  };
  std::vector<Listener> listeners_;
  Id next_ = 1;
};

}  // namespace morvane::engine
