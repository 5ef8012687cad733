#pragma once

// Script-side stepwise tasks: Lua coroutines run as stepwise tasks of a runner component, so
// they resume with the engine's frames and clocks and end with the runner. Installed into the
// `coroutine` table:
//   coroutine.start(f, ...)   runs f(...) as a task at once, to its first wait; returns the task
//   coroutine.step([n])       waits for the next frame (or n frames)
//   coroutine.wait(s)         waits s seconds of game time
//   coroutine.waitReal(s)     waits s seconds of real time
//   coroutine.endOfFrame()    waits for the end of this frame
//   coroutine.waitUntil(f)    waits until f() returns true (checked once per frame)
//   coroutine.waitFor(op)     waits until op.isDone (a host asynchronous operation)
//   coroutine.stop(task)      ends a task (a running task ends at its next wait)
// A task that errors is reported through the engine log with its Lua traceback.

namespace morvane::engine {
class Component;
}

namespace morvane::luabind {

class Interpreter;

void installTasks(Interpreter& lua, engine::Component& runner);

}  // namespace morvane::luabind
