#pragma once

#include <filesystem>
#include <optional>

namespace morvane::tools {

struct DevOptions {
  // An example's layout: content/ (ships in the application), update/ (over it on the content
  // server; optional), app/ (app.json, resources/AppConst.json), server/ (the game server's Lua
  // handlers and svrconfig.json; optional), profile.json (optional).
  std::filesystem::path source;
  std::filesystem::path work = "morvane-dev";  // packs, the served tree, the app and its data
  int viewPort = 0;                            // 0 picks one
};

// `morvane dev SRC`: packs SRC, serves it (content and game server on loopback), runs the
// game with --view, and on each saved edit packs again, publishes what changed as a new
// content version and has the running game check, update and restart its scripts. Ends on
// SIGINT or SIGTERM (or when the game quits); returns the run's exit status, 1 when the first
// pack fails, 2 when a server cannot start.
int devCommand(const DevOptions& options);

}  // namespace morvane::tools
