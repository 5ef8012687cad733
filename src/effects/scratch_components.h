#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/ui_element.h"
#include "luabind/ref.h"
#include "src/effects/scratch_surface.h"

namespace morvane {

// A scratch-off card on an image: the image draws a private copy of its texture, which is also
// the mask its material reads as "_SurfTex". Scratching clears discs of that copy, uploads it
// after every point and tells the scripts when scratching starts and when enough is uncovered.
class ScratchReceiver : public engine::Component {
 public:
  ScratchReceiver() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "ScratchReceiver"; }

  // The material property the mask is set on.
  static constexpr const char* kMaskProperty = "_SurfTex";
  // The colour scratched pixels get, one for every card.
  static engine::Color& Transp();

  engine::Ref<engine::UIElement> rect;
  std::shared_ptr<engine::Texture> surfTex;
  engine::Ref<engine::Image> mainImage;
  int radius = 9;
  float circScale = 0.8f;
  float fillThreshold = 0.9f;
  luabind::LuaFunction triggerFunc;
  luabind::LuaFunction startScratchFunc;
  bool scratchStarted = false;

  // Makes the private material and mask from the image on the same object. False (logged) when
  // there is no image with a texture.
  bool initScratch();
  // Scratches at a screen point through the receiver's rectangle; then tests the trigger.
  void OnScratch(engine::Vec2 screen);
  void SetStartFunc(luabind::LuaFunction func);
  void SetTrigger(luabind::LuaFunction func);
  // Writes Transp everywhere and uploads; the counters stay.
  void ClearAll();
  // Back to a fully covered card (opaque white), untriggered and not started.
  void reset();

  int pixelCount() const { return surface_ ? surface_->pixelCount() : 0; }
  int markedPixels() const { return surface_ ? surface_->markedPixels() : 0; }
  float validRadius() const { return surface_ ? surface_->validRadius() : 0; }
  bool triggered() const { return surface_ && surface_->triggered(); }
  const effects::ScratchSurface* surface() const { return surface_ ? &*surface_ : nullptr; }

 private:
  void upload();
  std::string where(const char* what) const;
  std::optional<effects::ScratchSurface> surface_;
  bool warnedUninitialised_ = false;
};

// Takes drags over its object and feeds interpolated points to its receivers: at most one per
// lerpStep of pointer travel. The first drag after SetStartFunc only calls the start function.
class ScreenScratcher : public engine::Component,
                        public engine::BeginDragHandler,
                        public engine::DragHandler {
 public:
  ScreenScratcher() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "ScreenScratcher"; }

  std::vector<engine::Ref<ScratchReceiver>> receivers;
  std::vector<std::string> receiverPaths;  // from templates: objects below this one
  float lerpStep = 1;
  engine::Vec2 lastDragPos;
  bool newDrag = true;
  bool isEnabled = true;
  bool scratchStarted = false;
  luabind::LuaFunction startFunc;

  void SetStartFunc(luabind::LuaFunction func);
  void OnBeginDrag() { newDrag = true; }
  void OnDrag(const engine::PointerEventData& e);

  void onBeginDrag(engine::PointerEventData&) override { OnBeginDrag(); }
  void onDrag(engine::PointerEventData& e) override { OnDrag(e); }

 protected:
  void onStart() override;
};

}  // namespace morvane
