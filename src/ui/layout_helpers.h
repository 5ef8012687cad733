#pragma once

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/ui/ui_element.h"

namespace morvane {

// A container that grows (or, with is_reduce, follows) the summed size of listed children plus
// margins and spacing. It measures on creation and on the next frames until three measurements
// have been made; SetDirty and AddElt start again.
class EnPreferredLayout : public engine::Component {
 public:
  EnPreferredLayout() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "EnPreferredLayout"; }

  std::vector<engine::Ref<engine::UIElement>> childElts;
  std::vector<std::string> childPaths;  // as templates name them
  bool is_reduce = false;
  int layoutType = 0;  // 0 horizontal, 1 vertical
  float spacing = 0, left = 0, right = 0, upper = 0, lower = 0;
  bool setOnce = true;
  bool alwaysDirty = false;
  bool setted = false;
  int dirtyCount = 0;
  float oriWidth = 100, oriHeight = 100;
  float preferredWidth = 100, preferredHeight = 100;
  engine::Ref<engine::UIElement> m_rectTrans;

  void SetDirty();
  void AddElt(engine::UIElement* elt);
  void RemoveElt(engine::UIElement* elt);
  void Flush(bool manual);

 protected:
  void onCreate() override;
  void onUpdate() override;

 private:
  void applySize(int axis, float size);
};

// A text box that widens to its text's preferred width, keeping the point m_PlacementSetting
// (in box fractions) in place on x.
class TextPlacementFitter : public engine::Component {
 public:
  TextPlacementFitter() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "TextPlacementFitter"; }

  engine::Vec2 m_PlacementSetting{0.5f, 0.5f};
  engine::Ref<engine::UIElement> baseRT;
  engine::Vec2 oriPos, oriSize;

 protected:
  void onCreate() override;
  void onStart() override;
};

// Scales a design-size rectangle (RawSize) to its parent: the larger ratio when expanding, the
// smaller otherwise, on itself and on every attached node.
class RectRatioFitter : public engine::Component {
 public:
  RectRatioFitter() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "RectRatioFitter"; }

  engine::Vec2 RawSize{1334, 750};
  std::vector<engine::Ref<engine::UIElement>> AttachedNodes;
  std::vector<std::string> attachedPaths;
  bool expand = true;

  void fit();

 protected:
  void onStart() override { fit(); }
};

// Pulls its object towards a target, harder the longer the gap persists.
class Following : public engine::Component {
 public:
  Following() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "Following"; }

  engine::Ref<engine::SceneObject> target;
  std::string targetPath;
  float lerpRate = 1;
  float timer = 0;

  void step(float dt);

 protected:
  void onUpdate() override;
};

// A display stack: of all started instances only the newest is active.
class IndependentControl : public engine::Component {
 public:
  IndependentControl() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "IndependentControl"; }

  // The live instances in start order (shared by all).
  static std::vector<engine::Ref<IndependentControl>>& s_QueueCtrl();

 protected:
  void onStart() override;
  void onDestroy() override;

 private:
  static void showNewest();
};

// Stores its positions each frame, for inspection.
class AnchorPos : public engine::Component {
 public:
  AnchorPos() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "AnchorPos"; }

  engine::Vec3 anchor, local, pos;
  engine::Ref<engine::UIElement> rt;

 protected:
  void onUpdate() override;
};

// Diagnostics: logs when added and whenever its rectangle's size changes (a turn of the device).
class UIDeviceOrientation : public engine::Component {
 public:
  UIDeviceOrientation() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "UIDeviceOrientation"; }

 protected:
  void onStart() override;
  void onUpdate() override;

 private:
  engine::Vec2 size_;
};

// World position of a scene object (translation and scale of its ancestors; the UI's
// rotations are not followed).
engine::Vec3 worldPositionOf(const engine::SceneObject& o);
void setWorldPosition(engine::SceneObject& o, engine::Vec3 world);

}  // namespace morvane
