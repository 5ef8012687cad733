#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane::engine {
class Runtime;
}

namespace morvane::tools {

class RunConsole;
class ViewServer;

// Something living beside a run's frames (morvane dev's loop): made once the host is up and
// before the first frame, ended when the frames end, both on the main thread.
class RunExtension {
 public:
  virtual ~RunExtension() = default;
};

struct SnapshotRequest {
  std::int64_t frame = 0;
  std::filesystem::path file;
};

struct RunOptions {
  std::filesystem::path app;
  std::filesystem::path data = "morvane-data";
  std::optional<std::filesystem::path> profile;
  std::optional<std::int64_t> frames;
  std::optional<double> seconds;
  int fps = 60;
  bool realtime = false;
  bool strict = false;
  std::vector<SnapshotRequest> snapshots;
  std::optional<int> viewPort;  // --view: the live view's port (0 picks one); implies realtime
  bool devLoop = false;         // the scripts see Engine.Application.isDevLoop
  // Given the run's console (its lines reach the terminal and the view page) and the view
  // server (null without --view).
  std::function<std::unique_ptr<RunExtension>(engine::Runtime&, RunConsole&, ViewServer*)> extend;
};

// Exit statuses of `morvane run`.
constexpr int kExitQuitCodeOutOfRange = 1;  // the scripts quit with a code a status cannot hold
constexpr int kExitFatal = 2;
constexpr int kExitUsage = 64;

// Boots the host on the application folder and drives frames headless. Returns the exit status.
// SIGINT or SIGTERM ends the run at the end of the frame through the quit path (status 130 or
// 143); a second one ends the process at once.
int runCommand(const RunOptions& options);

// Parses a port 0..65535; nullopt otherwise.
std::optional<int> parseViewPort(const std::string& text);

// Parses "FRAME:FILE.png"; nullopt when malformed.
std::optional<SnapshotRequest> parseSnapshot(const std::string& text);

}  // namespace morvane::tools
