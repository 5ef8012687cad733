#pragma once

// The per-frame driver: a component that calls lists of Lua functions on update, late update and
// fixed step. Each entry is a function with an optional self table passed as its argument.
// Adding or removing while a list is being run takes effect on the next pass; a function that
// errors is reported through the engine log with its traceback and the rest of the list runs.

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/component.h"
#include "luabind/ref.h"

namespace morvane::luabind {

class Interpreter;

class LuaLooper : public engine::Component {
 public:
  enum class Phase { Update = 0, LateUpdate = 1, FixedUpdate = 2 };

  explicit LuaLooper(Interpreter& lua);
  ~LuaLooper() override;

  void add(Phase phase, LuaFunction function, LuaRef self = {});
  // Removes every entry of that function with that self (by identity).
  void remove(Phase phase, const LuaFunction& function, const LuaRef& self = {});
  std::size_t count(Phase phase) const;
  void clear();

  std::string typeName() const override { return "LuaLooper"; }

  // Runs one list now (the frame hooks call this; benchmarks and tools may too).
  void run(Phase phase);

  // Binds the driver for scripts at path (e.g. "Morvane.LuaLooper"): AddUpdate(fn, self),
  // RemoveUpdate(fn, self), and the same for LateUpdate and FixedUpdate.
  static void bind(Interpreter& lua, const char* path);

 protected:
  void onUpdate() override { run(Phase::Update); }
  void onLateUpdate() override { run(Phase::LateUpdate); }
  void onFixedUpdate() override { run(Phase::FixedUpdate); }

 private:
  struct Entry {
    LuaFunction function;
    LuaRef self;
  };
  struct Pending {
    bool add;
    Phase phase;
    Entry entry;
  };
  void apply(Pending pending);

  // The interpreter's state and liveness: the driver may outlive the interpreter.
  lua_State* L_;
  std::shared_ptr<bool> stateAlive_;
  std::vector<Entry> lists_[3];
  std::vector<Pending> pending_;
  bool running_ = false;
};

}  // namespace morvane::luabind
