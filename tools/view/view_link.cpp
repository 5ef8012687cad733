#include "tools/view/view_link.h"

#include "engine/engine_log.h"
#include "engine/input.h"
#include "engine/render/snapshot.h"
#include "engine/scene_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/input_field.h"

namespace morvane::tools {

ViewLink::ViewLink(engine::Runtime& runtime, ViewServer& server)
    : runtime_(runtime), server_(server) {
  pump_ = runtime_.addFramePump([this] {
    frameStart_ = Clock::now();
    takeCommands();
  });
  endOfFrame_ = runtime_.addEndOfFrameListener([this] { atEndOfFrame(); });
}

ViewLink::~ViewLink() {
  runtime_.removeFramePump(pump_);
  runtime_.removeEndOfFrameListener(endOfFrame_);
}

void ViewLink::noteOnce(bool& said, const char* line) {
  if (said) return;
  said = true;
  engine::EngineLog::instance().warning(line);
}

void ViewLink::apply(const ViewCommand& command) {
  using Kind = ViewCommand::Kind;
  auto& input = engine::Input::instance();
  switch (command.kind) {
    case Kind::TouchDown:
      input.touchDown(command.position, command.finger);
      break;
    case Kind::TouchMove:
      input.touchMove(command.position, command.finger);
      break;
    case Kind::TouchUp:
      input.touchUp(command.position, command.finger);
      break;
    case Kind::Pause:
      paused_ = true;
      break;
    case Kind::Resume:
      paused_ = false;
      break;
    case Kind::Step:
      ++stepsAllowed_;
      break;
    case Kind::Orientation:
      runtime_.changeOrientation(command.text);
      break;
    case Kind::Back:
      // Escape cancels the edit of a text field; there is no back button otherwise.
      if (editingField())
        input.pressKey(engine::TextKey::Escape);
      else
        noteOnce(saidNoBackButton_, "view: Escape ignored: this engine has no back button");
      break;
    case Kind::Text:
      // To the field being edited ("\b" is Backspace, "\n" Return); logged when there is none.
      input.typeText(command.text);
      break;
  }
}

bool ViewLink::editingField() {
  engine::SceneObject* selected = engine::EventSystem::current().currentSelected();
  auto* field = selected ? selected->getComponent<engine::InputField>() : nullptr;
  return field && field->isFocused();
}

void ViewLink::takeCommands() {
  for (const auto& command : server_.takeCommands()) apply(command);
}

void ViewLink::publishStatus() {
  const auto& screen = runtime_.profile().screen;
  server_.publishStatus({.frame = runtime_.time().frameCount,
                         .fps = static_cast<double>(recentFrames_.size()),
                         .frameMilliseconds = frameMilliseconds_,
                         .paused = paused_ && stepsAllowed_ == 0,
                         .orientation = screen.orientation,
                         .width = screen.width,
                         .height = screen.height});
}

void ViewLink::atEndOfFrame() {
  // Nobody watching: nothing drawn. The encoder drops a picture equal to the last one.
  if (server_.hasViewers()) server_.publishFrame(engine::renderCanvases());
  // The frame's time includes drawing its picture, the cost the view adds.
  const auto now = Clock::now();
  frameMilliseconds_ = std::chrono::duration<double, std::milli>(now - frameStart_).count();
  recentFrames_.push_back(now);
  while (now - recentFrames_.front() > std::chrono::seconds(1)) recentFrames_.pop_front();
  // Commands that came while this frame ran (a pause asked for now holds this frame).
  takeCommands();
  publishStatus();
  holdWhilePaused();
}

void ViewLink::holdWhilePaused() {
  if (!paused_) return;
  if (stepsAllowed_ > 0) {
    --stepsAllowed_;
    return;
  }
  const auto heldFrom = Clock::now();
  const auto* stop = runtime_.options().stopRequest;
  while (paused_ && stepsAllowed_ == 0 && !(stop && stop->load())) {
    server_.waitForCommands(std::chrono::milliseconds(100));
    takeCommands();
    publishStatus();
  }
  if (stepsAllowed_ > 0) --stepsAllowed_;
  // The frames after a pause keep their usual length.
  runtime_.excludeWallTime(Clock::now() - heldFrom);
  recentFrames_.clear();
}

}  // namespace morvane::tools
