/*
 * Sends messages through one shared log and checks its two outputs separately: listeners hear
 * every message, while the console writer gets only what echo and the minimum level let through.
 * Both tests use the same instance, so each takes its listeners off again and ends with echo off.
 */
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
  // Removal goes by the id that addListener gave, so the second listener stays registered and
  // "after" is recorded only as "2:after".
  log.removeListener(first);
  log.error("after");
  log.removeListener(second);
  log.log("unheard");
  EXPECT_EQ(seen, (std::vector<std::string>{"1:Warning:low disk:", "2:low disk",
                                            "1:Exception:boom:at line 3", "2:boom", "2:after"}));
}

TEST(EngineLog, ConsoleEchoKeepsScriptLinesAndWhatReachesTheMinimumLevel) {
  auto& log = EngineLog::instance();
  std::vector<std::string> console;
  log.setConsoleWriter([&](std::string_view text) { console.emplace_back(text); });
  log.setConsoleEcho(true);
  log.setConsoleMinimumLevel(LogLevel::Warning);
  std::vector<std::string> heard;
  auto id = log.addListener(
      [&](std::string_view m, std::string_view, LogLevel) { heard.emplace_back(m); });
  log.log("host trace");
  // A script line reaches the console although the minimum is Warning, and still carries the [Log]
  // prefix. The plain log call before it is heard by the listener alone.
  log.scriptLine("script says hi");
  log.warning("low disk");
  log.exception("boom", "stack traceback:\n\tmain.lua:3");
  log.setConsoleMinimumLevel(LogLevel::Log);
  log.log("host trace again");
  log.removeListener(id);
  // The writer refers to the local console vector, so it has to be replaced before that vector is
  // destroyed: the log lives on after the test.
  log.setConsoleWriter({});
  log.setConsoleEcho(false);
  // The log files hear everything; the console only what it should show, a stack with its line.
  EXPECT_EQ(heard, (std::vector<std::string>{"host trace", "script says hi", "low disk", "boom",
                                             "host trace again"}));
  EXPECT_EQ(console, (std::vector<std::string>{"[Log] script says hi\n", "[Warning] low disk\n",
                                               "[Exception] boom\nstack traceback:\n\tmain.lua:3\n",
                                               "[Log] host trace again\n"}));
}
