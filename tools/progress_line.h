#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "src/content/content_progress.h"

namespace morvane::tools {

// The line for one state of a content check or update: files and bytes done of the total, and
// the rate over `seconds` since the work's first report (left out while no time has passed).
std::string progressLineText(const ContentProgress& progress, double seconds,
                             std::int64_t bytesSinceFirst);

// One updating line at the bottom of a terminal showing the host's content checks and updates,
// with the console's own lines written above it. On anything but a terminal it shows nothing and
// passes the lines through unchanged. Safe to use from any thread.
class ProgressLine {
 public:
  using Output = std::function<void(std::string_view)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Redraws of the same work come at most this often (its first state and its end at once).
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  ProgressLine(Output output, bool terminal, Clock clock, std::size_t width = 80);
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void show(const ContentProgress& progress);
  // Whole lines of console text; the progress line moves below them.
  void print(std::string_view text);
  void clear();

 private:
  void erase();
  void render(std::chrono::steady_clock::time_point now);
  void draw();

  std::mutex mutex_;
  Output output_;
  bool terminal_;
  Clock clock_;
  std::size_t width_;
  std::uint64_t work_ = 0;  // the work shown, 0 for none
  std::chrono::steady_clock::time_point firstAt_{};
  std::chrono::steady_clock::time_point drawnAt_{};
  std::int64_t firstBytes_ = 0;
  ContentProgress latest_;
  std::string text_;  // on the screen, empty for none
};

// While it lives, `morvane run`'s console: the engine log's echo (warnings, errors and the
// scripts' lines; the host's own trace stays in the log files) and the content progress line,
// both on standard error. The line shows only when standard error is a terminal.
class RunConsole {
 public:
  RunConsole();
  ~RunConsole();
  RunConsole(const RunConsole&) = delete;
  RunConsole& operator=(const RunConsole&) = delete;

  void print(std::string_view text);
  void clearProgress() { line_->clear(); }

  // A second reader of the console (the view page's status bar): the echoed lines and the
  // content progress, called on the thread that writes them. Empty functions end it.
  using LineTap = std::function<void(std::string_view)>;
  using ProgressTap = std::function<void(const ContentProgress&)>;
  void tap(LineTap lines, ProgressTap progress);

 private:
  struct Taps {
    std::mutex mutex;
    LineTap lines;
    ProgressTap progress;
  };
  // Shared with the engine log's writer: a thread may still be writing through them as this
  // ends.
  std::shared_ptr<ProgressLine> line_;
  std::shared_ptr<Taps> taps_ = std::make_shared<Taps>();
};

}  // namespace morvane::tools
