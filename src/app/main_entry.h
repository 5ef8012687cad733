#pragma once

#include <string>

#include "engine/component.h"

namespace morvane {

// The entry component of the start-up scene: on its first frame it posts the start-up trace
// (fire and forget) and starts the application facade.
class Main : public engine::Component {
 public:
  Main() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "Main"; }

  // The same fire-and-forget form post as the trace.
  static void PostData(const std::string& url, const std::string& strData);
  // "https://" + the trace host + the trace path.
  static std::string traceAddress();

 protected:
  void onStart() override;
};

}  // namespace morvane
