/*
 * Turns inotify events into sets of changed paths. start opens the descriptor and puts watches on
 * the folder trees; waitForChanges then gathers events through readEvents until the folders have
 * been quiet for a while. An event carries only a watch descriptor and a name, so folders_ is what
 * turns it back into a full path.
 */
#include "tools/dev/source_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvane::tools {

namespace fs = std::filesystem;

namespace {
constexpr std::uint32_t kWatchedEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;
}  // namespace

SourceWatch::~SourceWatch() {
  if (fd_ >= 0) ::close(fd_);
}

engine::Status SourceWatch::start(const std::vector<fs::path>& folders) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return engine::Status::failure(std::string("inotify: ") + std::strerror(errno));
  for (const auto& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
      return engine::Status::failure(folder.string() + ": not a folder to watch");
    watchTree(folder);
  }
  return {};
}

void SourceWatch::watchTree(const fs::path& folder) {
  // The folder is watched before it is walked, so a subfolder made meanwhile is either found by
  // the walk or reported as an event. Adding a watch twice returns the same descriptor and merely
  // rewrites its entry.
  const int wd = inotify_add_watch(fd_, folder.c_str(), kWatchedEvents);
  if (wd >= 0) folders_[wd] = folder;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) {
      const int child = inotify_add_watch(fd_, it->path().c_str(), kWatchedEvents);
      if (child >= 0) folders_[child] = it->path();
    }
}

bool SourceWatch::readEvents(std::chrono::milliseconds wait, std::set<fs::path>& changed) {
  pollfd ready{fd_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
  alignas(inotify_event) char buffer[16 * 1024];
  bool any = false;
  while (true) {
    // The descriptor is non-blocking: once the queue is drained, read fails and ends the loop.
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events vary in size: len counts the name with its padding, so the next header begins after
      // both.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      auto folder = folders_.find(event->wd);
      if (folder == folders_.end() || event->len == 0) continue;
      const fs::path path = folder->second / event->name;
      if (event->mask & IN_ISDIR) {
        // A folder made or moved in: watch it, and count what it already holds.
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) watchTree(path);
        changed.insert(path);
        any = true;
        continue;
      }
      // A file just made is reported again when it is written and closed.
      if (event->mask & IN_CREATE) continue;
      changed.insert(path);
      any = true;
    }
  }
  return any;
}

std::set<fs::path> SourceWatch::waitForChanges(std::chrono::milliseconds most,
                                               std::chrono::milliseconds quiet) {
  std::set<fs::path> changed;
  if (fd_ < 0 || !readEvents(most, changed)) return changed;
  // Each pass that brings a change restarts the quiet period, so a save made of several events
  // comes back as one set.
  while (readEvents(quiet, changed)) {
  }
  return changed;
}

}  // namespace morvane::tools
