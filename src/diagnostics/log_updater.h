#pragma once

#include <string>

#include "engine/component.h"

namespace morvane {

// Writes the log writer's held lines once per frame; lives on the "LogUpdater" scene object,
// which is kept across scene loads. Its destruction (at shutdown) writes what is still held.
class LogUpdater : public engine::Component {
 public:
  LogUpdater() : Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "LogUpdater"; }

 protected:
  void onUpdate() override;
  void onDestroy() override;
};

}  // namespace morvane
