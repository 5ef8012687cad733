#pragma once

#include <functional>
#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/ui_element.h"

namespace morvane {

// The scroll bar of a LiteScroll: a thumb on a track whose length shows the visible share of
// the content. It follows the view and, when dragged, moves the view through slidingFunc.
class LiteScrollSlider : public engine::Component,
                         public engine::InitializePotentialDragHandler,
                         public engine::DragHandler,
                         public engine::EndDragHandler {
 public:
  using SlidingFunc = std::function<bool(engine::Vec2)>;

  LiteScrollSlider() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "LiteScrollSlider"; }

  engine::Ref<engine::UIElement> slidingArea;
  engine::Ref<engine::UIElement> slidingBar;
  std::string slidingAreaPath, slidingBarPath;  // as templates name them
  bool vertical = false;
  bool needSliding = true;
  engine::Vec2 slidingSize{1, 1};
  engine::Vec2 normalizedArea{1, 1};
  float baseBarScale = 1;
  bool holding = false;
  SlidingFunc slidingFunc;

  // V: the view's viewport size, C: its content size.
  void Init(bool vertical, engine::Vec2 viewportSize, engine::Vec2 contentSize, SlidingFunc func);
  void OnNormalizationChanged(engine::Vec2 position);

  void onInitializePotentialDrag(engine::PointerEventData& e) override;
  void onDrag(engine::PointerEventData& e) override;
  void onEndDrag(engine::PointerEventData& e) override;

 private:
  void resolvePaths();
  float trackLength() const { return vertical ? slidingSize.y : slidingSize.x; }
};

}  // namespace morvane
