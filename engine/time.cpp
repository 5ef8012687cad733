/*
 * Asks for the current runtime on each call, so no frame number is kept here.
 */
#include "engine/time.h"

#include "engine/runtime.h"

namespace morvane::engine {

std::int64_t currentFrameCount() {
  Runtime* runtime = Runtime::currentOrNull();
  return runtime ? runtime->time().frameCount : 0;
}

}  // namespace morvane::engine
