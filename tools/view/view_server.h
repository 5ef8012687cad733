#pragma once

// `morvane run --view`'s server: the page, its WebSocket and the snapshot download on
// 127.0.0.1, on a thread of its own (the shared HTTP core), with an encoder thread that turns
// the frames the run hands over into JPEG or PNG pictures. Every request needs the run's token.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/render/rasterizer.h"
#include "engine/result.h"

namespace morvane::tools {

// What a viewer asked of the run, handed to the main thread in arrival order.
struct ViewCommand {
  enum class Kind { TouchDown, TouchMove, TouchUp, Pause, Resume, Step, Orientation, Back, Text };
  Kind kind = Kind::TouchDown;
  int finger = 0;
  engine::Vec2 position{};  // screen pixels from the bottom-left corner
  std::string text{};       // Orientation: the new one; Text: what was typed
};

// The run's state as the page's status bar shows it; set by the main thread.
struct ViewStatus {
  std::int64_t frame = 0;
  double fps = 0;
  double frameMilliseconds = 0;
  bool paused = false;
  std::string orientation;
  int width = 0, height = 0;  // the screen, in pixels
};

// The finger a wheel's drag uses: far from the pointer ids browsers hand out first.
constexpr int kWheelFinger = 1000;
// How far one wheel step (a delta of 100 on the page) drags, in screen pixels.
constexpr float kWheelDragPixels = 120;

// Parses one message of the page; an empty list for one that is not understood (the page
// and the host come from one binary, so nothing else is expected).
std::vector<ViewCommand> parseViewMessage(const std::string& text);

class ViewServer {
 public:
  // An empty token makes a random one.
  explicit ViewServer(std::string token = {});
  ~ViewServer();
  ViewServer(const ViewServer&) = delete;
  ViewServer& operator=(const ViewServer&) = delete;

  // Listens on 127.0.0.1:port (0 picks one) and starts the server and encoder threads.
  engine::Status start(int port);
  void stop();
  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:PORT/?token=..."
  std::string address() const;

  // Main thread: whether anyone watches (no picture is drawn for nobody).
  bool hasViewers() const;
  // Main thread: the frame just drawn, whole-size; pictures go out only when it differs from
  // the last one.
  void publishFrame(engine::RenderTarget screen);
  void publishStatus(ViewStatus status);
  // Any thread: a console line, and the content work's line (empty when none runs).
  void addLogLine(std::string line);
  void setProgress(std::string line);
  // Any thread: a line the page keeps above the screen until it is replaced (empty: none), such
  // as morvane dev's failed pack.
  void setNotice(std::string line);

  // Main thread: what viewers asked since the last call.
  std::vector<ViewCommand> takeCommands();
  // Main thread: waits until a command arrives or the time passes (the loop while paused).
  void waitForCommands(std::chrono::milliseconds most);

  // Pictures sent so far, and frames skipped because the picture had not changed.
  std::uint64_t picturesEncoded() const;
  std::uint64_t unchangedFrames() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvane::tools
