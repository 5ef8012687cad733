#pragma once

#include <lua.hpp>

#include <exception>
#include <string>
#include <vector>

namespace morvane::luabind {

namespace detail {
// The entry of any callable, through virtual dispatch (see enter<C>() below).
int trampoline(lua_State* L);
}  // namespace detail

// One bound host function as Lua calls it: a method, a property accessor, a constructor. The
// registry owns every callable for the life of the interpreter; Lua closures refer to them.
class Callable {
 public:
  explicit Callable(std::string name) : name_(std::move(name)) {}
  virtual ~Callable() = default;

  const std::string& name() const { return name_; }
  // Range of Lua arguments accepted, self included.
  virtual int minArgs() const { return 0; }
  virtual int maxArgs() const { return 0; }
  // How well the arguments on the stack fit: 0 = they cannot be passed, higher = closer.
  virtual int score(lua_State* /*L*/, int /*nargs*/) const { return 1; }
  // Checks the arguments (raising a Lua error on misuse), calls, pushes results.
  virtual int invoke(lua_State* L) const = 0;
  // The parameter list shown in listings, e.g. "(number, function(string))": callback
  // parameters show the arguments the callback is given.
  virtual std::string signature(lua_State* /*L*/) const { return "(...)"; }
  // The callback kinds among the parameters, in order, e.g. {"function(string)"}.
  virtual std::vector<std::string> callbackKinds(lua_State* /*L*/) const { return {}; }
  // The C function Lua calls with the callable as upvalue 1.
  virtual lua_CFunction entry() const { return &detail::trampoline; }

 private:
  std::string name_;
};

namespace detail {

// Every overload bound under one name; the best fit by argument count and Lua types is called.
class OverloadSet final : public Callable {
 public:
  // table: registry slot of the table holding the name (methods or class table).
  OverloadSet(std::string name, int table, std::string key)
      : Callable(std::move(name)), table_(table), key_(std::move(key)) {}
  // A lone overload is bound directly (no dispatch); the second one puts the set in its place.
  void add(lua_State* L, const Callable* overload);
  int invoke(lua_State* L) const override;
  const std::vector<const Callable*>& overloads() const { return overloads_; }

 private:
  void bind(lua_State* L, const Callable* callable) const;
  std::vector<const Callable*> overloads_;
  int table_;
  std::string key_;
};

// The C entry of callables of type C: upvalue 1 is the callable. Host exceptions become Lua
// errors with their message. For a final C the call is direct, with no virtual dispatch.
template <class C>
int enter(lua_State* L) {
  const auto* callable = static_cast<const C*>(lua_touserdata(L, lua_upvalueindex(1)));
  try {
    return callable->invoke(L);
  } catch (const std::exception& error) {
    // Only host exceptions land here; Lua errors pass through as foreign unwinds.
    lua_pushstring(L, error.what());
  }
  return lua_error(L);
}

// Pushes a Lua closure that calls the callable.
inline void pushCallable(lua_State* L, const Callable* callable) {
  lua_pushlightuserdata(L, const_cast<Callable*>(callable));
  lua_pushcclosure(L, callable->entry(), 1);
}

}  // namespace detail
}  // namespace morvane::luabind
