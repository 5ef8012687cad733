/*
 * Starts an engine with its Lua and resource managers for one test and takes them down again
 * afterwards. Tests derive from the fixture, move time forward by stepping frames, and judge the
 * order of script hooks from the text the scripts noted. The managers live in the shared facade
 * rather than in the fixture, so they are removed by name before the next test adds its own.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "engine/io/background_worker.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "luabind/luabind.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/resources/resource_manager.h"
#include "src/scripting/lua_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/step_until.h"
#include "tests/support/temp_dir.h"

namespace morvane::testing {

// A running engine with the host scene object, the Lua manager (interpreter and per-frame
// driver) and the resource manager reading bundles from a temporary folder. Scripts append to
// the global list `calls`; calls() reads it joined by ",".
class HostFixture : public ::testing::Test {
 protected:
  // options() reads the path of dir_, so dir_ has to stay declared above runtime_: members are
  // constructed in declaration order.
  HostFixture() : runtime_(options(dir_)) {
    // Finished background work is handed over during a frame, so a test must step before it can
    // see a load complete.
    runtime_.addFramePump([] { engine::BackgroundWorker::shared().deliverCompleted(); });
    host_ = &runtime_.scene().create("GameManager");
    auto& facade = AppFacade::Instance();
    lua_ = &facade.AddManager<LuaManager>(ManagerName::Lua);
    lua_->StartLooper();
    res_ = &facade.AddManager<ResourceManager>(ManagerName::Resource);
    res_->SetPathResolver(
        [this](const std::string& path) { return (dir_.path() / path).string(); });
    lua().doString("calls = {} function note(s) calls[#calls + 1] = s end");
  }
  // Managers added by a test go first, while the resource and Lua managers still exist, and Lua
  // goes last. The body runs before runtime_ is destroyed, so the scene is still there for all of
  // them.
  ~HostFixture() override {
    for (const char* name : registered_) AppFacade::Instance().RemoveManager(name);
    AppFacade::Instance().RemoveManager(ManagerName::Resource);
    AppFacade::Instance().RemoveManager(ManagerName::Lua);
  }

  static engine::RuntimeOptions options(const TempDir& dir) {
    engine::RuntimeOptions o;
    o.dataFolder = dir.path() / "data";
    return o;
  }

  template <class T>
  T& addManager(const char* name) {
    // Only the pointer is stored, so the name must stay valid until the destructor has used it.
    registered_.push_back(name);
    return AppFacade::Instance().AddManager<T>(name);
  }

  luabind::Interpreter& lua() { return *lua_->GetLuaState(); }
  std::string calls() {
    auto v = lua().doString("return table.concat(calls, ',')");
    return v.empty() ? "" : v[0].asString();
  }
  void clearCalls() { lua().doString("calls = {}"); }

  void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) runtime_.step();
  }
  bool stepUntil(const std::function<bool()>& condition, int maxFrames = 400) {
    return testing::stepUntil(runtime_, condition, maxFrames);
  }

  TempDir dir_;
  LogCapture log_;
  engine::Runtime runtime_;
  engine::SceneObject* host_ = nullptr;
  LuaManager* lua_ = nullptr;
  ResourceManager* res_ = nullptr;
  std::vector<const char*> registered_;
};

}  // namespace morvane::testing
