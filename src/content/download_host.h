#pragma once

#include "src/content/http_downloader.h"

namespace morvane::engine {
class Component;
}

namespace morvane {

// Runs download tasks as stepwise tasks of `component`: each frame steps the download once with
// the frame's game-time duration. When the component is destroyed or its object deactivated
// mid-download, the download ends with an error and frees its queue slot. A component that is
// already gone or inactive refuses the task.
HttpDownloader::Host componentHost(engine::Component& component);

}  // namespace morvane
