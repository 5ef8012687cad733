/*
 * Keeps one list of Lua functions per frame phase and calls each list in order, in protected mode.
 * Adds and removes both go through apply, which changes the lists at once when idle and queues the
 * change while a pass is running; run replays the queue when its pass ends. A shared flag tells
 * run whether the Lua state still exists, so it must be checked before the state is touched.
 */
#include "luabind/looper.h"

#include <algorithm>
#include <string>

#include "engine/script_error.h"
#include "luabind/class.h"
#include "luabind/interpreter.h"

namespace morvane::luabind {
namespace {

// The name tells an error report which phase failed; the last return covers a value outside the
// enum.
const char* phaseName(LuaLooper::Phase phase) {
  switch (phase) {
    case LuaLooper::Phase::Update:
      return "LuaLooper.Update";
    case LuaLooper::Phase::LateUpdate:
      return "LuaLooper.LateUpdate";
    case LuaLooper::Phase::FixedUpdate:
      return "LuaLooper.FixedUpdate";
  }
  return "LuaLooper";
}

}  // namespace

LuaLooper::LuaLooper(Interpreter& lua)
    : engine::Component(engine::FrameHooks::All),
      L_(lua.state()),
      stateAlive_(detail::Registry::of(lua.state()).stateLife()) {}

LuaLooper::~LuaLooper() = default;

void LuaLooper::add(Phase phase, LuaFunction function, LuaRef self) {
  if (function.isNil()) return;
  apply({true, phase, {std::move(function), std::move(self)}});
}

void LuaLooper::remove(Phase phase, const LuaFunction& function, const LuaRef& self) {
  apply({false, phase, {function, self}});
}

// One flag covers the three lists, so a change to any phase waits while a pass runs. An entry
// removed in mid-pass may therefore still be called in that pass.
void LuaLooper::apply(Pending pending) {
  if (running_) {
    pending_.push_back(std::move(pending));
    return;
  }
  auto& list = lists_[static_cast<int>(pending.phase)];
  if (pending.add) {
    // Duplicates are kept: a function added twice is called twice per pass, and one remove takes
    // out both.
    list.push_back(std::move(pending.entry));
    return;
  }
  std::erase_if(list, [&](const Entry& e) {
    return e.function.sameAs(pending.entry.function) && e.self.sameAs(pending.entry.self);
  });
}

std::size_t LuaLooper::count(Phase phase) const {
  return lists_[static_cast<int>(phase)].size();
}

void LuaLooper::clear() {
  for (auto& list : lists_) list.clear();
  pending_.clear();
}

void LuaLooper::run(Phase phase) {
  lua_State* L = L_;
  auto& list = lists_[static_cast<int>(phase)];
  if (!*stateAlive_ || list.empty()) return;
  running_ = true;
  // The handler stays below everything the loop pushes, so its index holds for each call, and the
  // settop after the loop drops it.
  int handler = detail::pushErrorHandler(L);
  // Indexes, not iterators: the list is not changed during the pass, but a script may reach the
  // driver through a nested call that appends to pending_ only.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Entry& entry = list[i];
    lua_rawgeti(L, LUA_REGISTRYINDEX, entry.function.registrySlot());
    int nargs = 0;
    // Without a self the function is called with no arguments at all, not with a nil.
    if (int self = entry.self.registrySlot(); self != LUA_NOREF) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, self);
      nargs = 1;
    }
    if (lua_pcall(L, nargs, 0, handler) != 0) {
      std::string message;
      std::string traceback;
      // The error is expected as a table of message and traceback. Lua can also fail without a
      // result from the handler, as when memory runs out, and then leaves a plain string, which is
      // reported with an empty traceback.
      if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        message = lua_tostring(L, -2) ? lua_tostring(L, -2) : "";
        traceback = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 2);
      } else if (lua_tostring(L, -1)) {
        message = lua_tostring(L, -1);
      }
      lua_pop(L, 1);
      engine::reportScriptError(LuaError(std::move(message), std::move(traceback)),
                                phaseName(phase));
    }
  }
  lua_settop(L, handler - 1);
  // This must come before the replay, or apply would queue each change again instead of making it.
  running_ = false;
  // Changes are replayed in the order they were made, so an entry added and then removed during
  // the pass ends up absent.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& p : pending) apply(std::move(p));
}

void LuaLooper::bind(Interpreter& lua, const char* path) {
  Class<LuaLooper> cls(lua, path);
  // Each call makes a method fixed to one phase, so the three phases share one body.
  auto adder = [](Phase phase) {
    return [phase](LuaLooper& self, LuaFunction fn, LuaRef table) {
      self.add(phase, std::move(fn), std::move(table));
    };
  };
  auto remover = [](Phase phase) {
    return
        [phase](LuaLooper& self, LuaFunction fn, LuaRef table) { self.remove(phase, fn, table); };
  };
  // The default makes the table optional. Since removal compares function and table, a function
  // added with a table must be removed with that same table.
  cls.method("AddUpdate", adder(Phase::Update), defaults(LuaRef()))
      .doc("Calls the function (with the table as self, if given) every frame")
      .method("RemoveUpdate", remover(Phase::Update), defaults(LuaRef()))
      .doc("Stops calling a function added with AddUpdate")
      .method("AddLateUpdate", adder(Phase::LateUpdate), defaults(LuaRef()))
      .doc("Calls the function (with the table as self, if given) every frame after the updates")
      .method("RemoveLateUpdate", remover(Phase::LateUpdate), defaults(LuaRef()))
      .doc("Stops calling a function added with AddLateUpdate")
      .method("AddFixedUpdate", adder(Phase::FixedUpdate), defaults(LuaRef()))
      .doc("Calls the function (with the table as self, if given) every fixed step")
      .method("RemoveFixedUpdate", remover(Phase::FixedUpdate), defaults(LuaRef()))
      .doc("Stops calling a function added with AddFixedUpdate");
}

}  // namespace morvane::luabind
