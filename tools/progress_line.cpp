/*
 * Keeps one line of content progress redrawn in place on a terminal while console text scrolls
 * above it. Progress reports go through show, which renders and draws the line; console text goes
 * through print, which wipes the line, writes the text and draws the line again below. Both share
 * the text on the screen under one mutex, which erase, render and draw expect their caller to
 * hold. RunConsole feeds the line from the engine log and the download manager and passes the same
 * news to its taps.
 */
#include "tools/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "engine/engine_log.h"
#include "src/content/download_manager.h"

namespace morvane::tools {
namespace {

constexpr std::string_view kEraseLine = "\r\033[K";

// Divides by 1024 per unit, so 1536 gives "1.5 KB". The unit stops at GB, which keeps the index
// inside kUnits: larger sizes just grow, as in "2048.0 GB".
std::string byteText(double bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
    return text;
  }
  int unit = 0;
  bytes /= 1024;
  while (bytes >= 1024 && unit < 2) {
    bytes /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::size_t terminalWidth(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string progressLineText(const ContentProgress& progress, double seconds,
                             std::int64_t bytesSinceFirst) {
  std::string text =
      progress.work == ContentProgress::Work::Check ? "checking content: " : "updating content: ";
  text += std::to_string(progress.files) + "/" + std::to_string(progress.totalFiles) + " files, " +
          byteText(static_cast<double>(progress.bytes)) + " of " +
          byteText(static_cast<double>(progress.totalBytes));
  if (seconds > 0) text += ", " + byteText(static_cast<double>(bytesSinceFirst) / seconds) + "/s";
  return text;
}

ProgressLine::ProgressLine(Output output, bool terminal, Clock clock, std::size_t width)
    : output_(std::move(output)), terminal_(terminal), clock_(std::move(clock)), width_(width) {}

void ProgressLine::show(const ContentProgress& progress) {
  if (!terminal_) return;
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  if (progress.finished) {
    // The end of some other work leaves the line to the work it shows.
    if (progress.id == work_) {
      erase();
      work_ = 0;
    }
    return;
  }
  latest_ = progress;
  if (progress.id != work_) {
    work_ = progress.id;
    firstAt_ = now;
    // The rate counts from here, so bytes already done at the first report are not taken for
    // speed.
    firstBytes_ = progress.bytes;
  } else if (now - drawnAt_ < kRedrawInterval) {
    // The state is kept in latest_ all the same, so a print before the next redraw shows it.
    return;
  }
  drawnAt_ = now;
  std::string shown = text_;
  render(now);
  if (text_ != shown) draw();
}

void ProgressLine::print(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (text_.empty()) {
    output_(text);
    return;
  }
  std::string out(kEraseLine);
  out += text;
  output_(out);
  // Drawn again anyway: with the latest state (this does not hold back the next update).
  render(clock_());
  draw();
}

void ProgressLine::clear() {
  std::lock_guard lock(mutex_);
  erase();
  work_ = 0;
}

void ProgressLine::erase() {
  if (text_.empty()) return;
  output_(kEraseLine);
  text_.clear();
}

void ProgressLine::render(std::chrono::steady_clock::time_point now) {
  text_ = progressLineText(latest_, std::chrono::duration<double>(now - firstAt_).count(),
                           latest_.bytes - firstBytes_);
  // Wider than the terminal, the line would wrap and no longer be redrawn in place.
  if (width_ > 1 && text_.size() > width_ - 1) text_.resize(width_ - 1);
}

void ProgressLine::draw() {
  // The new text goes over the old and only the leftover tail is erased, so the line does not go
  // blank between draws.
  std::string out = "\r" + text_;
  out += "\033[K";
  output_(out);
}

RunConsole::RunConsole()
    : line_(std::make_shared<ProgressLine>(
          [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); },
          ::isatty(STDERR_FILENO) != 0, [] { return std::chrono::steady_clock::now(); },
          terminalWidth(STDERR_FILENO))) {
  auto& log = engine::EngineLog::instance();
  log.setConsoleMinimumLevel(engine::LogLevel::Warning);
  log.setConsoleWriter([line = line_, taps = taps_](std::string_view text) {
    line->print(text);
    std::lock_guard lock(taps->mutex);
    if (taps->lines) taps->lines(text);
  });
  DownloadManager::instance().setProgressObserver([this](const ContentProgress& progress) {
    line_->show(progress);
    std::lock_guard lock(taps_->mutex);
    if (taps_->progress) taps_->progress(progress);
  });
}

void RunConsole::print(std::string_view text) {
  line_->print(text);
  std::lock_guard lock(taps_->mutex);
  if (taps_->lines) taps_->lines(text);
}

void RunConsole::tap(LineTap lines, ProgressTap progress) {
  // Taps are called with this mutex held: once tap returns, no earlier tap is still running. A tap
  // must therefore not call print or tap itself, as the mutex is not recursive.
  std::lock_guard lock(taps_->mutex);
  taps_->lines = std::move(lines);
  taps_->progress = std::move(progress);
}

RunConsole::~RunConsole() {
  // Both sources are cut off before the line is cleared, or a later report could draw it again.
  DownloadManager::instance().setProgressObserver({});
  auto& log = engine::EngineLog::instance();
  log.setConsoleWriter({});
  log.setConsoleMinimumLevel(engine::LogLevel::Log);
  line_->clear();
}

}  // namespace morvane::tools
