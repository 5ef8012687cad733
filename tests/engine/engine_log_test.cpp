#include "engine/engine_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using morvane::engine::EngineLog;
using morvane::engine::LogLevel;

TEST(EngineLog, EveryListenerReceivesMessagesInOrderUntilRemoved) {
  auto& log = EngineLog::instance();
  log.setConsoleEcho(false);
  std::vector<std::string> seen;
  auto first = log.addListener([&](std::string_view m, std::string_view s, LogLevel l) {
    seen.push_back("1:" + std::string(logLevelName(l)) + ":" + std::string(m) + ":" +
                   std::string(s));
  });
  auto second = log.addListener([&](std::string_view m, std::string_view, LogLevel) {
    seen.push_back("2:" + std::string(m));
  });
  log.warning("low disk");
  log.exception("boom", "at line 3");
  log.removeListener(first);
  log.error("after");
  log.removeListener(second);
  log.log("unheard");
  EXPECT_EQ(seen, (std::vector<std::string>{"1:Warning:low disk:", "2:low disk",
                                            "1:Exception:boom:at line 3", "2:boom", "2:after"}));
}
