#pragma once

// A network manager on a running engine, its receive function recording every call as one line
// of text, for the session and HTTP queue tests.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime.h"
#include "luabind/luabind.h"
#include "src/network/net_manager.h"
#include "src/scripting/host_bindings.h"

namespace morvane::testing {

// Each call becomes its arguments joined by " ": tables as {k=v,...} sorted by key, numbers in
// full precision.
inline constexpr const char* kRecorder = R"lua(
calls = {}
local function show(v)
  if type(v) == "table" then
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = tostring(k) end
    table.sort(keys)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = k .. "=" .. show(v[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
  elseif type(v) == "number" then
    return string.format("%.17g", v)
  end
  return tostring(v)
end
function rcv(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = show((select(i, ...))) end
  calls[#calls + 1] = table.concat(parts, " ")
end
)lua";

struct NetManagerHarness {
  NetManagerHarness() {
    bindHostClasses(lua);
    lua.doString(kRecorder);
    net = &runtime.scene().create("GameManager").addComponent<NetManager>();
    net->RegisterRcvListener(lua.function("rcv"));
    lua.doString("net = NetManager.Instance");
  }

  std::vector<std::string> calls() {
    std::vector<std::string> out;
    const int count = static_cast<int>(lua.doString("return #calls")[0].asNumber());
    for (int i = 1; i <= count; ++i) {
      out.push_back(lua.doString("return calls[" + std::to_string(i) + "]")[0].asString());
    }
    return out;
  }
  std::size_t callCount() { return calls().size(); }
  void clearCalls() { lua.doString("calls = {}"); }
  bool hasCall(const std::string& line) {
    for (const auto& call : calls()) {
      if (call == line) return true;
    }
    return false;
  }
  bool hasCallStarting(const std::string& prefix) {
    for (const auto& call : calls()) {
      if (call.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // Runs frames until pred holds or the wall-clock limit passes, waiting briefly for the
  // client's network thread between frames.
  bool frameUntil(const std::function<bool()>& pred,
                  std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (auto client = net->client()) {
        client->waitForEvents(std::chrono::milliseconds(2));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      runtime.step();
    }
    return true;
  }

  engine::Runtime runtime;
  luabind::Interpreter lua;
  NetManager* net = nullptr;
};

}  // namespace morvane::testing
