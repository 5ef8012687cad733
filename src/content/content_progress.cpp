/*
 * Turns counts from running content work into reports under one id, sent through the scheduler,
 * which must outlive this object because its destructor may still send the end.
 */
#include "src/content/content_progress.h"

#include "src/content/download_manager.h"

namespace morvane {

ContentProgressReport::ContentProgressReport(DownloadManager& scheduler, ContentProgress::Work work)
    : scheduler_(scheduler) {
  state_.work = work;
}

void ContentProgressReport::update(std::int64_t files, std::int64_t totalFiles, std::int64_t bytes,
                                   std::int64_t totalBytes) {
  if (state_.finished) return;
  // Work that never reports uses up no id.
  if (!started_) {
    started_ = true;
    state_.id = scheduler_.nextProgressId();
  }
  state_.files = files;
  state_.totalFiles = totalFiles;
  state_.bytes = bytes;
  state_.totalBytes = totalBytes;
  scheduler_.reportProgress(state_);
}

void ContentProgressReport::finish() {
  if (!started_ || state_.finished) return;
  // Set before sending, so the observer sees the end and later calls stop at the guards.
  state_.finished = true;
  scheduler_.reportProgress(state_);
}

}  // namespace morvane
