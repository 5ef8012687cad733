/*
 * Runs Lua functions as engine tasks. start moves a function and its arguments onto a new Lua
 * thread, and drive resumes that thread in a loop until it returns, fails or is stopped. A wait
 * called by the script yields a request (a kind, a number and sometimes a value) that drive reads
 * from the thread's stack and turns into an engine wait. The installed functions share one
 * TaskSupport through their first upvalue: the runner, a flag for whether the Lua state lives, and
 * the map that tells task threads from others.
 */
#include "luabind/lua_tasks.h"

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "engine/component.h"
#include "engine/script_error.h"
#include "engine/task.h"
#include "luabind/detail/traceback.h"
#include "luabind/interpreter.h"

namespace morvane::luabind {
namespace {

constexpr const char* kTasksMeta = "luabind.tasks";

// One Lua coroutine run as a task. The registry reference keeps the Lua thread alive.
struct LuaTask {
  LuaRef thread;
  lua_State* co = nullptr;
  std::uint64_t id = 0;
  bool stopped = false;
};

// The state of task support for one interpreter; lives in a userdata of the interpreter.
struct TaskSupport {
  engine::Ref<engine::Component> runner;
  std::shared_ptr<bool> stateAlive;
  // Weak, so the map does not keep finished tasks alive; start sweeps out the expired entries.
  std::unordered_map<lua_State*, std::weak_ptr<LuaTask>> tasks;
};

TaskSupport& supportOf(lua_State* L) {
  return *static_cast<TaskSupport*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int supportGc(lua_State* L) {
  static_cast<TaskSupport*>(lua_touserdata(L, 1))->~TaskSupport();
  return 0;
}

void reportTaskError(lua_State* co) {
  const char* text = lua_tostring(co, -1);
  // An error leaves the coroutine's stack in place, so the traceback can still walk it. The
  // message stays on the stack below the traceback, which keeps text valid until it has been used.
  luaL_traceback(co, co, nullptr, 0);
  auto failure = detail::describeFailure(text ? text : "error in Lua task", lua_tostring(co, -1));
  lua_settop(co, 0);
  engine::reportScriptError(LuaError(std::move(failure.message), std::move(failure.traceback)),
                            "Lua task");
}

// Called through protectedCall, because reading isDone may run a metamethod that raises an error.
int readDone(lua_State* L) {
  lua_getfield(L, 1, "isDone");
  return 1;
}

// Whether the wait is over: the predicate returned true, or the operation's isDone is true. An
// error ends the wait; it is reported and the task goes on.
bool luaCondition(lua_State* L, const LuaRef& subject, bool wantDone) {
  int handler = detail::pushErrorHandler(L);
  if (wantDone) lua_pushcfunction(L, &readDone);
  subject.push(L);
  try {
    detail::protectedCall(L, wantDone ? 1 : 0, 1, handler);
  } catch (const LuaError& error) {
    engine::reportScriptError(error, wantDone ? "coroutine.waitFor" : "coroutine.waitUntil");
    return true;
  }
  // Lua truth applies: a predicate that returns 0 ends the wait, while nil and false keep it
  // going.
  bool result = lua_toboolean(L, -1) != 0;
  lua_settop(L, handler - 1);
  return result;
}

// Locals that live across a suspension are declared at function scope: this compiler destroys
// loop-body locals of a coroutine twice when a branch suspends.
engine::Task drive(std::shared_ptr<LuaTask> task, std::shared_ptr<bool> stateAlive, int nargs) {
  lua_State* co = task->co;
  std::string kind;
  LuaRef subject;
  std::function<bool()> condition;
  for (;;) {
    if (!*stateAlive || task->stopped) co_return;
    int status = lua_resume(co, nargs);
    // The first resume hands over the arguments; later ones pass none, so waits return nothing to
    // the script.
    nargs = 0;
    if (status == 0) co_return;
    if (status != LUA_YIELD) {
      reportTaskError(co);
      co_return;
    }
    // The script may have stopped its own task before it yielded, and no new wait may begin then.
    if (task->stopped || !*stateAlive) co_return;
    // The request is kind, amount and subject at 1, 2 and 3. A bare coroutine.yield() has none of
    // them and becomes a step of amount 0, which waits one frame.
    kind = lua_tostring(co, 1) ? lua_tostring(co, 1) : "step";
    lua_Number amount = lua_tonumber(co, 2);
    subject = lua_gettop(co) >= 3 ? LuaRef::fromStack(co, 3) : LuaRef();
    lua_settop(co, 0);
    if (kind == "seconds") {
      co_await engine::waitSeconds(amount);
    } else if (kind == "real") {
      co_await engine::waitRealSeconds(amount);
    } else if (kind == "endOfFrame") {
      co_await engine::endOfFrame();
    } else if (kind == "until" || kind == "done") {
      lua_State* L = subject.state();
      if (L == nullptr) co_return;
      bool wantDone = kind == "done";
      if (!luaCondition(L, subject, wantDone)) {
        // Once the state is gone this reports true without touching L, so the wait ends and the
        // check at the top of the loop finishes the task.
        condition = [L, check = subject, wantDone, stateAlive] {
          return !*stateAlive || luaCondition(L, check, wantDone);
        };
        co_await engine::waitUntil(condition);
        condition = nullptr;
      }
    } else {
      // An amount of 2.7 waits 2 frames; 0 or a negative amount waits 1. A kind not matched above
      // also ends up here.
      co_await engine::waitFrames(amount >= 1 ? static_cast<int>(amount) : 1);
    }
    subject = LuaRef();
  }
}

int start(lua_State* L) {
  TaskSupport& support = supportOf(L);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  engine::Component* runner = support.runner.get();
  if (runner == nullptr) return luaL_error(L, "coroutine.start: the task runner is destroyed");
  for (auto it = support.tasks.begin(); it != support.tasks.end();) {
    it = it->second.expired() ? support.tasks.erase(it) : std::next(it);
  }
  int nargs = lua_gettop(L) - 1;
  lua_State* co = lua_newthread(L);
  auto task = std::make_shared<LuaTask>();
  task->thread = LuaRef::fromStack(L, -1);
  task->co = co;
  // start(f, a, b) has nargs 2: the stack f, a, b, thread becomes thread, f, a, b, and three
  // values move to co, which leaves the thread as the result.
  lua_insert(L, 1);  // thread below the function and its arguments
  lua_xmove(L, co, nargs + 1);
  // Must come before drive, as the function may reach a wait at once and yieldRequest looks its
  // thread up here.
  support.tasks[co] = task;
  task->id = runner->startTask(drive(task, support.stateAlive, nargs));
  lua_settop(L, 1);
  return 1;
}

int stop(lua_State* L) {
  TaskSupport& support = supportOf(L);
  lua_State* co = lua_tothread(L, 1);
  auto it = co ? support.tasks.find(co) : support.tasks.end();
  if (it == support.tasks.end()) return 0;
  if (auto task = it->second.lock()) {
    task->stopped = true;
    if (engine::Component* runner = support.runner.get()) runner->stopTask(task->id);
  }
  return 0;
}

// Checks that the caller runs inside a started task, then yields the wait request.
int yieldRequest(lua_State* L, const char* kind, int extra) {
  TaskSupport& support = supportOf(L);
  // L is the thread making the call, so a coroutine that the script itself creates inside a task
  // is refused.
  if (support.tasks.find(L) == support.tasks.end()) {
    return luaL_error(L, "coroutine.%s: not inside a task started with coroutine.start", kind);
  }
  int given = lua_gettop(L);
  lua_pushstring(L, kind);
  lua_insert(L, 1);
  if (given < extra) lua_settop(L, 1 + extra);
  return lua_yield(L, 1 + extra);
}

int step(lua_State* L) {
  lua_settop(L, 1);
  if (lua_isnil(L, 1)) {
    lua_pop(L, 1);
    lua_pushnumber(L, 1);
  }
  return yieldRequest(L, "step", 1);
}
int waitGame(lua_State* L) {
  luaL_checknumber(L, 1);
  lua_settop(L, 1);
  return yieldRequest(L, "seconds", 1);
}
int waitReal(lua_State* L) {
  luaL_checknumber(L, 1);
  lua_settop(L, 1);
  return yieldRequest(L, "real", 1);
}
int endOfFrame(lua_State* L) {
  lua_settop(L, 0);
  lua_pushnumber(L, 0);
  return yieldRequest(L, "endOfFrame", 1);
}
int waitUntil(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_settop(L, 1);
  // A filler for the amount, which puts the predicate at index 3, where drive looks for the
  // subject.
  lua_pushnumber(L, 0);
  lua_insert(L, 1);
  return yieldRequest(L, "until", 2);
}
int waitFor(lua_State* L) {
  if (lua_isnoneornil(L, 1)) return luaL_error(L, "coroutine.waitFor: no operation given");
  lua_settop(L, 1);
  lua_pushnumber(L, 0);
  lua_insert(L, 1);
  return yieldRequest(L, "done", 2);
}

}  // namespace

void installTasks(Interpreter& lua, engine::Component& runner) {
  lua_State* L = lua.state();
  lua_getglobal(L, "coroutine");
  void* memory = lua_newuserdata(L, sizeof(TaskSupport));
  auto* support = new (memory) TaskSupport();
  support->runner = engine::Ref<engine::Component>(runner);
  support->stateAlive = detail::Registry::of(L).stateLife();
  if (luaL_newmetatable(L, kTasksMeta)) {
    lua_pushcfunction(L, &supportGc);
    lua_setfield(L, -2, "__gc");
  }
  // Attached after construction, so __gc cannot run on a TaskSupport that was never built.
  lua_setmetatable(L, -2);
  using detail::guarded;
  const luaL_Reg functions[] = {
      {"start", &guarded<&start>}, {"stop", &guarded<&stop>}, {"step", &step},
      {"wait", &waitGame},         {"waitReal", &waitReal},   {"endOfFrame", &endOfFrame},
      {"waitUntil", &waitUntil},   {"waitFor", &waitFor}};
  for (const luaL_Reg& f : functions) {
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, f.func, 1);
    lua_setfield(L, -3, f.name);
  }
  lua_pop(L, 2);
}

}  // namespace morvane::luabind
