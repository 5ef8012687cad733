#pragma once

#include <functional>
#include <stack>
#include <utility>

#include "engine/engine_log.h"

namespace morvane {

// Idle host objects kept for reuse. The pool never makes elements: users release what they
// made and take it back with Get (never while countInactive() is 0). countAll is the users'.
template <class T>
class ObjectPool {
 public:
  using Action = std::function<void(T&)>;
  ObjectPool(Action actionOnGet, Action actionOnRelease)
      : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}

  int countAll = 0;
  int countInactive() const { return static_cast<int>(m_Stack.size()); }
  int countActive() const { return countAll - countInactive(); }

  T Get() {
    T element = std::move(m_Stack.top());
    m_Stack.pop();
    if (m_ActionOnGet) m_ActionOnGet(element);
    return element;
  }

  void Release(T element) {
    if (!m_Stack.empty() && m_Stack.top() == element)
      engine::EngineLog::instance().error(
          "Internal error. Trying to destroy object that is already released to pool.");
    if (m_ActionOnRelease) m_ActionOnRelease(element);
    m_Stack.push(std::move(element));
  }

 private:
  std::stack<T> m_Stack;
  Action m_ActionOnGet;
  Action m_ActionOnRelease;
};

}  // namespace morvane
