#pragma once

// Watches folders and everything below them for saved, moved and removed files (inotify), for
// `morvane dev`'s edit-and-see loop.

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/result.h"

namespace morvane::tools {

class SourceWatch {
 public:
  SourceWatch() = default;
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  // Watches each folder (they must exist) and the folders made in them later.
  engine::Status start(const std::vector<std::filesystem::path>& folders);

  // Waits up to `most` for a change, then until `quiet` passes without another (an editor's
  // save is several events), and returns the files changed, sorted; empty when none came.
  std::set<std::filesystem::path> waitForChanges(std::chrono::milliseconds most,
                                                 std::chrono::milliseconds quiet);

 private:
  void watchTree(const std::filesystem::path& folder);
  bool readEvents(std::chrono::milliseconds wait, std::set<std::filesystem::path>& changed);

  int fd_ = -1;
  std::map<int, std::filesystem::path> folders_;  // watch descriptor -> folder
};

}  // namespace morvane::tools
