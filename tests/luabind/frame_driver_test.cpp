/*
 * Steps an engine runtime frame by frame and checks when Lua code runs within a frame. Scripts
 * register functions or start coroutines through a looper component, and their notes go into a Lua
 * table that the tests read back as one string. Most traces carry frame numbers or phase order, so
 * a shift of one frame shows as a different string. Script errors do not stop a step; they arrive
 * at the engine log, where ErrorLog collects them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "luabind/looper.h"
#include "luabind/lua_tasks.h"
#include "luabind/luabind.h"

namespace morvane::luabind {
namespace {

using engine::Runtime;

// Collects engine log exceptions (script errors) for the test's life.
struct ErrorLog {
  // Console echo is off while errors are provoked on purpose; the destructor turns it back on.
  ErrorLog() {
    engine::EngineLog::instance().setConsoleEcho(false);
    id = engine::EngineLog::instance().addListener(
        [this](std::string_view message, std::string_view stack, engine::LogLevel level) {
          if (level == engine::LogLevel::Exception) {
            // The listener receives string views, so the text is copied to be readable after the
            // callback returns.
            messages.emplace_back(message);
            stacks.emplace_back(stack);
          }
        });
  }
  ~ErrorLog() {
    // The listener captured this, so it has to be gone before the object is.
    engine::EngineLog::instance().removeListener(id);
    engine::EngineLog::instance().setConsoleEcho(true);
  }
  engine::EngineLog::ListenerId id;
  std::vector<std::string> messages;
  std::vector<std::string> stacks;
};

// At 10 frames per second a frame lasts 0.1 s, which keeps the frame arithmetic in the tests
// simple.
engine::RuntimeOptions tenFps() {
  engine::RuntimeOptions options;
  options.fps = 10;
  return options;
}

class FrameDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // Looks up the current runtime at each call, so frame() gives the count at the moment a script
    // asks for it.
    lua.set("frame", std::function<double()>(
                         [] { return static_cast<double>(Runtime::current().time().frameCount); }));
    lua.doString("log = {} function note(s) log[#log + 1] = s end");
    host = &runtime.scene().create("GameManager");
    looper = &host->addComponent<LuaLooper>(lua);
    // Binding comes before lua.set because pushing a pointer to an unbound class raises an error.
    LuaLooper::bind(lua, "Morvane.LuaLooper");
    lua.set("looper", looper);
  }

  std::string log() { return lua.doString("return table.concat(log, ' ')")[0].asString(); }

  // Destruction runs in reverse order: the runtime goes first with the looper that refers to lua,
  // then the interpreter, and the error log last, so it still listens while the others shut down.
  ErrorLog errors;
  Interpreter lua;
  Runtime runtime{tenFps()};
  engine::SceneObject* host = nullptr;
  LuaLooper* looper = nullptr;
};

TEST_F(FrameDriver, CallsEachListWithItsSelfTable) {
  // The table is stored in the global A so that the second chunk can name the same function and
  // self pair when it removes them.
  lua.doString(R"(
    local a = {name = 'a'}
    function a.Update(self) note('u:' .. self.name) end
    function a.LateUpdate(self) note('l:' .. self.name) end
    function a.FixedUpdate(self) note('f:' .. self.name) end
    looper:AddUpdate(a.Update, a)
    looper:AddLateUpdate(a.LateUpdate, a)
    looper:AddFixedUpdate(a.FixedUpdate, a)
    looper:AddUpdate(function() note('plain') end)
    A = a
  )");
  runtime.step();
  // 0.1 s frames with 0.02 s fixed steps: fixed steps run before update.
  EXPECT_EQ(log(), "f:a f:a f:a f:a f:a u:a plain l:a");
  lua.doString(
      "log = {} looper:RemoveUpdate(A.Update, A) looper:RemoveFixedUpdate(A.FixedUpdate, A)");
  runtime.step();
  EXPECT_EQ(log(), "plain l:a");
  // Two functions were in the update list; only the one without a self table is left.
  EXPECT_EQ(looper->count(LuaLooper::Phase::Update), 1u);
}

TEST_F(FrameDriver, ChangesDuringAPassTakeEffectOnTheNext) {
  // The first pass notes "first third" even though first removes third, and second is silent until
  // the next step. The log is not cleared in between, so the second pass just adds "second".
  lua.doString(R"(
    function second() note('second') end
    function first()
      note('first')
      looper:RemoveUpdate(first)     -- still called this pass? no: already running; gone next pass
      looper:RemoveUpdate(third)     -- third still runs this pass
      looper:AddUpdate(second)       -- runs from the next pass
    end
    function third() note('third') end
    looper:AddUpdate(first)
    looper:AddUpdate(third)
  )");
  runtime.step();
  EXPECT_EQ(log(), "first third");
  runtime.step();
  EXPECT_EQ(log(), "first third second");
}

TEST_F(FrameDriver, AFailingFunctionIsReportedAndTheRestRun) {
  lua.doString(R"(
    looper:AddUpdate(function() note('before') end)
    looper:AddUpdate(function() error('update broke') end)
    looper:AddUpdate(function() note('after') end)
  )",
               "Logic/Loop");
  runtime.step();
  EXPECT_EQ(log(), "before after");
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("Logic/Loop:3: update broke"), std::string::npos);
  EXPECT_NE(errors.messages[0].find("LuaLooper.Update"), std::string::npos);
  EXPECT_NE(errors.stacks[0].find("stack traceback:"), std::string::npos);
  EXPECT_EQ(runtime.scriptErrorCount(), 1);
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ScriptTasks : public FrameDriver {
 protected:
  void SetUp() override {
    // The base setup must run first, since installTasks needs the looper it creates.
    FrameDriver::SetUp();
    installTasks(lua, *looper);
  }
};

// Follows one task through a condition and an operation. ready is set before frame 3, so the task
// resumes there, ahead of the late update, and then waits on op. op is done before frame 4, which
// gives "until@3 late@3 op@4 late@4".
TEST_F(ScriptTasks, WaitForConditionsAndOperations) {
  runtime.step();  // frame 1
  lua.doString(R"(
    op = {isDone = false}
    ready = false
    looper:AddLateUpdate(function() note('late@' .. frame()) end)
    coroutine.start(function()
      coroutine.waitUntil(function() return ready end)
      note('until@' .. frame())
      coroutine.waitFor(op)
      note('op@' .. frame())
    end)
  )");
  runtime.step();  // 2
  lua.doString("log = {} ready = true");
  runtime.step();  // 3: resumed after update, before late update; op not done yet
  lua.doString("op.isDone = true");
  runtime.step();  // 4
  EXPECT_EQ(log(), "until@3 late@3 op@4 late@4");
}

TEST_F(ScriptTasks, FramesSecondsAndEndOfFrame) {
  runtime.step();  // frame 1
  // The body runs at once up to its first yield, with the extra argument to start as its
  // parameter: hi@1. One frame gives 2, two more give 4, and endOfFrame resumes within frame 4.
  // Waiting 0.3 s at 0.1 s a frame ends in frame 7.
  lua.doString(R"(
    coroutine.start(function(greeting)
      note(greeting .. '@' .. frame())
      coroutine.step()
      note('step@' .. frame())
      coroutine.step(2)
      note('step2@' .. frame())
      coroutine.endOfFrame()
      note('end@' .. frame())
      coroutine.wait(0.3)
      note('wait@' .. frame())
    end, 'hi')
  )");
  for (int i = 0; i < 8; ++i) runtime.step();
  EXPECT_EQ(log(), "hi@1 step@2 step2@4 end@4 wait@7");
}

TEST_F(ScriptTasks, StopErrorsAndMisuse) {
  // The first tick comes from start itself and the second from the next step, before stop is
  // called. The other task yields once, so its error is raised by the runner and goes to the log
  // instead of being thrown out of doString.
  lua.doString(R"(
    t = coroutine.start(function() while true do note('tick') coroutine.step() end end)
    coroutine.start(function() coroutine.step() error('task broke') end)
  )",
               "Logic/Tasks");
  runtime.step();
  lua.doString("coroutine.stop(t)");
  runtime.step();
  EXPECT_EQ(log(), "tick tick");
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("Logic/Tasks:3: task broke"), std::string::npos);
  EXPECT_NE(errors.stacks[0].find("stack traceback:"), std::string::npos);
  EXPECT_THROW(lua.doString("coroutine.wait(1)"), LuaError);  // not inside a task
  // Tasks end with their runner.
  lua.doString("coroutine.start(function() while true do note('x') coroutine.step() end end)");
  // Destroying the host takes the looper with it. The log is cleared after one more step, so a
  // note from that step would not count, but a task still alive after it would show up as "x".
  host->destroy();
  runtime.step();
  lua.doString("log = {}");
  runtime.step();
  EXPECT_EQ(log(), "");
}

// An error in Lua called back from a host function that Lua called: the failing frame (line 2),
// the host function and the caller (line 4) in one traceback, whether the caller runs on the
// interpreter's own stack or in a task's coroutine.
TEST_F(ScriptTasks, AnErrorBeneathAHostCallHasOneTraceback) {
  // Goes from Lua into C++ and back into Lua, which is how the nested error comes about.
  lua.set("callInner", std::function<void()>([this] { lua.call("inner"); }));
  const std::vector<std::string> callers = {
      "local function f() looper:RemoveUpdate(f) callInner() end looper:AddUpdate(f)",
      "coroutine.start(function() coroutine.step() callInner() end)",
  };
  for (const auto& caller : callers) {
    errors.messages.clear();
    errors.stacks.clear();
    lua.doString("function inner()\n  local t = nil\n  return t.x\nend\n" + caller + "\n",
                 "Logic/Nested");
    runtime.step();
    runtime.step();
    ASSERT_EQ(errors.messages.size(), 1u) << caller;
    const std::string& message = errors.messages[0];
    const std::string& stack = errors.stacks[0];
    EXPECT_NE(message.find("Logic/Nested:3: attempt to index local 't'"), std::string::npos)
        << message;
    EXPECT_EQ(message.find("stack traceback"), std::string::npos) << message;
    EXPECT_EQ(occurrences(stack, "stack traceback:"), 1u) << stack;
    EXPECT_EQ(occurrences(stack, "Logic/Nested:3:"), 1u) << stack;
    EXPECT_EQ(occurrences(stack, "Logic/Nested:5:"), 1u) << stack;
    // The innermost frame must be listed first, as in an ordinary Lua traceback.
    EXPECT_LT(stack.find("Logic/Nested:3:"), stack.find("Logic/Nested:5:")) << stack;
  }
}

}  // namespace
}  // namespace morvane::luabind

namespace morvane::luabind {
namespace {

TEST(FrameDriverLifetime, TheDriverMayOutliveItsInterpreter) {
  ErrorLog errors;
  engine::Runtime runtime;
  auto& host = runtime.scene().create("GameManager");
  {
    // The inner block ends the interpreter while host and its looper live on, with a loaded Lua
    // function still in the update list.
    Interpreter lua;
    auto& looper = host.addComponent<LuaLooper>(lua);
    lua.doString("count = 0");
    looper.add(LuaLooper::Phase::Update, lua.load("count = count + 1", "tick"));
    runtime.step();
    EXPECT_EQ(lua.doString("return count")[0].asNumber(), 1);
  }
  runtime.step();  // the interpreter is gone: nothing runs, nothing breaks
  EXPECT_TRUE(errors.messages.empty());
}

}  // namespace
}  // namespace morvane::luabind
