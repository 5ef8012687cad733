#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/tween/tween.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer_handlers.h"
#include "luabind/ref.h"

namespace morvane {

// Press highlight by scale: hovering and pressing tween the target to its first scale times
// `hover` or `pressed` over `duration`; up and exit tween it back. pointer_luafunc hears 1 enter,
// 2 down, 3 up, 4 exit.
class UIButtonScale : public engine::Component,
                      public engine::PointerEnterHandler,
                      public engine::PointerDownHandler,
                      public engine::PointerUpHandler,
                      public engine::PointerExitHandler {
 public:
  UIButtonScale() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "UIButtonScale"; }

  engine::Ref<engine::SceneObject> tweenTarget;
  std::string tweenTargetPath;  // as templates name it, below the own object
  engine::Vec3 hover{1, 1, 1};
  engine::Vec3 pressed{0.95f, 0.95f, 0.95f};
  float duration = 0.2f;
  luabind::LuaFunction pointer_luafunc;
  engine::Vec3 mScale;

  void SetPointerLuaFunc(luabind::LuaFunction func) { pointer_luafunc = std::move(func); }
  // Takes the target (the own object when null) and records its scale as the rest scale.
  void setTarget(engine::SceneObject* target);

  void onPointerEnter(engine::PointerEventData& e) override;
  void onPointerDown(engine::PointerEventData& e) override;
  void onPointerUp(engine::PointerEventData& e) override;
  void onPointerExit(engine::PointerEventData& e) override;

 protected:
  void onCreate() override;
  // A template's target path is found once the children are there.
  void onStart() override;
  void onDestroy() override { pointer_luafunc.release(); }

 private:
  void scaleTo(engine::Vec3 factor, int code);
  engine::Ref<engine::Tween> tween_;
};

// Moves the element's children by an offset while pressed (Downset), or always (forcedSet when
// it is not zero), from the positions they had when recorded.
class PointDownset : public engine::Component,
                     public engine::PointerDownHandler,
                     public engine::PointerUpHandler,
                     public engine::PointerEnterHandler,
                     public engine::PointerExitHandler {
 public:
  PointDownset() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "PointDownset"; }

  std::vector<engine::Vec3> list_pos;
  engine::Vec3 forcedSet;
  engine::Vec3 Downset;

  void SetForcedSet(engine::Vec3 offset, bool down);
  // Records the children's local positions (a template's children come after its components,
  // so an element made without children records them at its first frame).
  void record();
  void place(bool down);

  void onPointerDown(engine::PointerEventData&) override { place(true); }
  void onPointerEnter(engine::PointerEventData&) override { place(true); }
  void onPointerUp(engine::PointerEventData&) override { place(false); }
  void onPointerExit(engine::PointerEventData&) override { place(false); }

 protected:
  void onCreate() override { record(); }
  void onStart() override {
    if (list_pos.empty()) record();
  }
};

// An image whose hit test the script decides: a point on it is passed to checkFunc in the
// sprite's pixel coordinates from its bottom-left corner; without a function nothing hits it.
class AlphaBtnImage : public engine::Image {
 public:
  std::string typeName() const override { return "AlphaBtnImage"; }

  std::map<int, std::vector<int>> CFGAlpha;  // kept for the scripts; the host reads none of it
  luabind::LuaFunction checkFunc;

  void SetCheckFunc(luabind::LuaFunction func) { checkFunc = std::move(func); }
  // The sprite's pixel coordinates under a screen point; false outside the rectangle.
  bool spritePixelAt(engine::Vec2 screen, int& x, int& y) const;
  // The alpha of the sprite's pixel (x, y) from its bottom-left corner, from the texture's CPU
  // copy; 0 outside the sprite or without one. For check functions that test pixels.
  float GetPixelAlpha(int x, int y) const;
  bool isRaycastLocationValid(engine::Vec2 screen) const override;

 protected:
  void onDestroy() override { checkFunc.release(); }
};

}  // namespace morvane
