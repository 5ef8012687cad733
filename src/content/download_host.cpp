/*
 * Drives a downloader from a component's task, one step per frame until it reports its end. The
 * task's frame holds the downloader and a guard, so dropping the task half way abandons the
 * download.
 */
#include "src/content/download_host.h"

#include "engine/component.h"
#include "engine/runtime.h"
#include "engine/task.h"
#include "engine/tracked.h"

namespace morvane {

namespace {

// Ends the download if the task is dropped before the download finished.
struct AbandonOnDrop {
  std::shared_ptr<HttpDownloader> downloader;
  ~AbandonOnDrop() {
    if (!downloader->finished())
      downloader->abandon("download stopped: its host component was destroyed or deactivated");
  }
};

// Without a runtime the step gets a duration of 0.
double frameSeconds() {
  engine::Runtime* runtime = engine::Runtime::currentOrNull();
  return runtime ? runtime->time().deltaTime : 0.0;
}

engine::Task downloadTask(std::shared_ptr<HttpDownloader> downloader) {
  AbandonOnDrop guard{downloader};
  while (!downloader->step(frameSeconds())) co_await engine::nextFrame();
}

}  // namespace

HttpDownloader::Host componentHost(engine::Component& component) {
  engine::Ref<engine::Component> host(component);
  return [host](const std::shared_ptr<HttpDownloader>& downloader) {
    engine::Component* owner = host.get();
    // Checked at each start, since the returned function may outlive the component.
    if (!owner || owner->destroyPending()) return false;
    return owner->startTask(downloadTask(downloader)) != 0;
  };
}

}  // namespace morvane
