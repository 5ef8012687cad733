/*
 * Checks the wording of a content progress line and what a ProgressLine writes to show, redraw and
 * remove it. The wording is tested on its own, from a progress state, the elapsed seconds and the
 * bytes fetched in that time. The drawing tests hand ProgressLine a writer and a clock that both
 * belong to a Screen, so time moves only when a test moves it, and the output can be compared
 * exactly, control codes included. Their steps build on each other: what a call writes depends on
 * what was shown before and when.
 */
#include "tools/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane::tools {
namespace {

using Work = ContentProgress::Work;
using namespace std::chrono_literals;

ContentProgress state(std::uint64_t id, Work work, std::int64_t files, std::int64_t totalFiles,
                      std::int64_t bytes, std::int64_t totalBytes, bool finished = false) {
  return {id, work, files, totalFiles, bytes, totalBytes, finished};
}

TEST(ProgressLineText, ShowsFilesBytesAndTheRateOnceTimeHasPassed) {
  struct Case {
    ContentProgress progress;
    // The rate is bytesSinceFirst divided by seconds, with units in steps of 1024: 3250000 bytes
    // in 2 seconds are 1625000 a second, shown as 1.5 MB/s. At 0 seconds there is nothing to
    // divide by and the rate is left out, while 0 bytes in 4 seconds still show 0 B/s.
    double seconds;
    std::int64_t bytesSinceFirst;
    const char* text;
  };
  const Case cases[] = {
      {state(1, Work::Update, 0, 2, 0, 10035), 0, 0, "updating content: 0/2 files, 0 B of 9.8 KB"},
      {state(1, Work::Check, 12, 40, 3250000, 9437184), 2, 3250000,
       "checking content: 12/40 files, 3.1 MB of 9.0 MB, 1.5 MB/s"},
      {state(1, Work::Update, 1, 2, 512, 1000), 0.5, 512,
       "updating content: 1/2 files, 512 B of 1000 B, 1.0 KB/s"},
      // Restarted half way: the rate counts only what this run fetched.
      {state(1, Work::Update, 1, 3, 2048, 4096), 1, 1024,
       "updating content: 1/3 files, 2.0 KB of 4.0 KB, 1.0 KB/s"},
      {state(1, Work::Check, 0, 900, 0, 3221225472), 4, 0,
       "checking content: 0/900 files, 0 B of 3.0 GB, 0 B/s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(progressLineText(c.progress, c.seconds, c.bytesSinceFirst), c.text);
}

struct Screen {
  std::string written;
  std::chrono::steady_clock::time_point now{};
  // What the calls since the last look wrote.
  std::string take() { return std::exchange(written, {}); }
};

TEST(ProgressLine, OnATerminalUpdatesInPlaceKeepsConsoleLinesAboveAndClearsAtTheEnd) {
  // Declared before the line, since the line's callbacks refer to it and its destructor can still
  // write.
  Screen screen;
  ProgressLine line([&](std::string_view text) { screen.written += text; }, true,
                    [&] { return screen.now; });
  line.show(state(7, Work::Update, 0, 2, 0, 10035));
  EXPECT_EQ(screen.take(), "\rupdating content: 0/2 files, 0 B of 9.8 KB\033[K");
  screen.now += 100ms;
  line.show(state(7, Work::Update, 0, 2, 0, 10035));
  EXPECT_EQ(screen.take(), "\rupdating content: 0/2 files, 0 B of 9.8 KB, 0 B/s\033[K");
  screen.now += 100ms;  // the same text is not written again
  line.show(state(7, Work::Update, 0, 2, 0, 10035));
  EXPECT_EQ(screen.take(), "");
  // The clock stands at 250 ms. The wait counts from the show at 200 ms although that one wrote
  // nothing; the last real write is already 150 ms old.
  screen.now += 50ms;  // too soon to redraw
  line.show(state(7, Work::Update, 1, 2, 5120, 10035));
  EXPECT_EQ(screen.take(), "");
  screen.now += 45ms;  // a console line redraws the latest state below it
  // The state held back above appears here: 5120 bytes in 295 ms give 16.9 KB/s.
  line.print("[Warning] slow\n");
  EXPECT_EQ(screen.take(),
            "\r\033[K[Warning] slow\n"
            "\rupdating content: 1/2 files, 5.0 KB of 9.8 KB, 16.9 KB/s\033[K");
  screen.now += 5ms;  // that redraw does not hold back the next one
  line.show(state(7, Work::Update, 2, 2, 10035, 10035));
  EXPECT_EQ(screen.take(), "\rupdating content: 2/2 files, 9.8 KB of 9.8 KB, 32.7 KB/s\033[K");
  // Its id is 6 while 7 is on the screen, so the line stays.
  line.show(state(6, Work::Check, 1, 1, 9, 9, true));  // the end of work not shown
  EXPECT_EQ(screen.take(), "");
  line.show(state(7, Work::Update, 2, 2, 10035, 10035, true));
  EXPECT_EQ(screen.take(), "\r\033[K");
  line.print("[Log] after\n");
  EXPECT_EQ(screen.take(), "[Log] after\n");

  // Cut to the terminal's width, so it never wraps; gone when the line goes.
  {
    ProgressLine narrow([&](std::string_view text) { screen.written += text; }, true,
                        [&] { return screen.now; }, 20);
    narrow.show(state(8, Work::Check, 1, 9, 10, 90));
    EXPECT_EQ(screen.take(), "\rchecking content: 1\033[K");  // 19 characters
  }
  EXPECT_EQ(screen.take(), "\r\033[K");
}

TEST(ProgressLine, WritesNothingButTheConsoleLinesWhenNotATerminal) {
  Screen screen;
  {
    ProgressLine line([&](std::string_view text) { screen.written += text; }, false,
                      [&] { return screen.now; });
    line.show(state(1, Work::Check, 0, 4, 0, 400));
    screen.now += 1s;
    line.show(state(1, Work::Check, 4, 4, 400, 400));
    line.print("[Error] broken\n");
    line.show(state(1, Work::Check, 4, 4, 400, 400, true));
    // Neither clear nor the destructor may send control codes into a file or pipe.
    line.clear();
  }
  EXPECT_EQ(screen.written, "[Error] broken\n");
}

}  // namespace
}  // namespace morvane::tools
