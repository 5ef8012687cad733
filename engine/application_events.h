#pragma once

#include <string>

#include "engine/engine_log.h"
#include "engine/ui/ui_event.h"

namespace morvane::engine {

class Font;

// Application-wide events, as the platform raises them; the runtime owns them and raises each on
// the main thread.
struct ApplicationEvents {
  UIEvent<bool> focusChanged;           // gained (true) or lost
  UIEvent<> lowMemory;                  // the device is short of memory (timeline "lowMemory")
  UIEvent<int, int> resolutionChanged;  // width, height (Screen.SetResolution)
  // Message, stack, level; delivered at the start of the frame after the message was logged, so
  // messages from every thread arrive on the main thread, and a handler's own messages come a
  // frame later instead of recursing.
  UIEvent<const std::string&, const std::string&, LogLevel> logMessageReceived;
  UIEvent<Font&> fontTextureRebuilt;  // a font's glyph atlas changed in the last frame
  UIEvent<> quitting;                 // the run is ending, before the scene is torn down
};

}  // namespace morvane::engine
