#pragma once

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/assets/material.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_object.h"
#include "engine/tracked.h"
#include "engine/ui/ui_element.h"
#include "luabind/ref.h"
#include "src/effects/paths.h"

namespace morvane {

// A ray from a start point to an end point that grows, holds and dissolves through its
// material's "_Progress", "_RandIndex" and "_DissoveAlphaClip", and sends a host event when it
// reaches the hold. Its children "ray" (the drawn part) and "img_top" (the tip) are found when
// it is created. The scene's ColorRayUpdater steps it every frame.
class ColorRay : public engine::Component {
 public:
  ColorRay() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "ColorRay"; }

  engine::Ref<engine::UIElement> pos_start, pos_end;
  effects::ColorRayPhases phases;  // the phase speeds and the shader values
  engine::Ref<engine::UIElement> rayTrans;
  std::shared_ptr<engine::Material> rayMaterial;
  engine::Ref<engine::SceneObject> img_top;
  int m_nTag = -1;
  std::string m_strEventKey;
  // Draws the start offset in [0, 1] each time the ray grows; tests set their own.
  std::function<float()> randomSource;

  void ResetPos(engine::Vec3 start, engine::Vec3 end, bool anim);
  void EmmitRay() { changeState(effects::RayState::Ray_Progress); }
  void SetEventTag(std::string eventKey, int nTag);
  // One step of the frame time (the updater runs it every frame).
  void DOUpdate();
  void step(float dt);

 protected:
  void onCreate() override { findParts(); }
  void onStart() override;
  void onDestroy() override;

 private:
  void findParts();
  void changeState(effects::RayState state);
  void applyPhases();
  void announceHold();
  std::mt19937 random_{std::random_device{}()};
};

// The shared set of live rays of a scene, stepped on the frame clock. One lives on its own
// object, made when the first ray starts.
class ColorRayUpdater : public engine::Component {
 public:
  ColorRayUpdater() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "ColorRayUpdater"; }
  static constexpr const char* kObjectName = "ColorRayUpdater";

  static ColorRayUpdater& of(engine::Scene& scene);
  void add(ColorRay& ray);
  void remove(const ColorRay& ray);
  std::size_t rayCount() const { return rays_.size(); }

 protected:
  void onUpdate() override;

 private:
  std::vector<engine::Ref<ColorRay>> rays_;
};

// Moves its object along a cardinal spline through way points on the frame clock, and calls
// the end function once (then lets it go) when the end is reached.
class CatmullPathMover : public engine::Component {
 public:
  CatmullPathMover() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "CatmullPath"; }

  effects::CatmullPath path;  // factor, sq_factor, cat_timescale, cat_timer, cat_stay, wayvecs
  std::vector<engine::Ref<engine::SceneObject>> waytrans;  // kept for scripts
  luabind::LuaFunction stay_func;

  void AddWayPoint(engine::Vec3 point, bool clear) { path.AddWayPoint(point, clear); }
  void StartMove(luabind::LuaFunction func);
  void step(float dt);

 protected:
  void onUpdate() override;

 private:
  void placeAt(engine::Vec3 world);
};

// Relays key-frame events of its object's animations to the scripts as the host event
// "OnKeyFrame" with the frame number.
class AnimKeyEventer : public engine::Component {
 public:
  AnimKeyEventer() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "AnimKeyEventer"; }
  static constexpr const char* kEvent = "OnKeyFrame";
  void OnKeyFrame(int frame);
};

}  // namespace morvane
