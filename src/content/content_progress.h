#pragma once

#include <cstdint>
#include <functional>

namespace morvane {

class DownloadManager;

// How far one content check (hashing the local files) or update (downloading) has got. It is
// for observers beside the scripts (a console progress line); the scripts' events are unchanged.
struct ContentProgress {
  enum class Work { Check, Update };
  std::uint64_t id = 0;  // one check or update, from 1
  Work work = Work::Check;
  std::int64_t files = 0;
  std::int64_t totalFiles = 0;
  std::int64_t bytes = 0;
  std::int64_t totalBytes = 0;
  bool finished = false;  // ended: done, failed or dropped
};

using ContentProgressObserver = std::function<void(const ContentProgress&)>;

// One piece of content work as the scheduler's progress observer sees it: updates while it runs
// and its end exactly once, also when the work is dropped half way.
class ContentProgressReport {
 public:
  ContentProgressReport(DownloadManager& scheduler, ContentProgress::Work work);
  ~ContentProgressReport() { finish(); }
  ContentProgressReport(const ContentProgressReport&) = delete;
  ContentProgressReport& operator=(const ContentProgressReport&) = delete;

  void update(std::int64_t files, std::int64_t totalFiles, std::int64_t bytes,
              std::int64_t totalBytes);
  // Nothing is said of work that never reported progress.
  void finish();

 private:
  DownloadManager& scheduler_;
  ContentProgress state_;
  bool started_ = false;
};

}  // namespace morvane
