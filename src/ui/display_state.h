#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/material.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_element.h"

namespace morvane {

enum class ProgressType { Horizontal = 0, Vertical = 1 };
enum class ProgressBarType { UVClip = 0, MaskClip = 1, InMaskClip = 2, Extend = 3 };

// A bar showing a value between minValue and maxValue over the width of FillArea, clipped in one
// of four ways: in texture space by a scissor shader (UVClip), by a stencil mask that widens
// (MaskClip), by a mask that slides over a fixed bar (InMaskClip), or by widening the bar.
class ProgressBar : public engine::Component {
 public:
  ProgressBar() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "ProgressBar"; }

  engine::Ref<engine::UIElement> FillArea;
  engine::Ref<engine::Image> Bar, Blink, Mask;
  std::string fillAreaPath, barPath, blinkPath, maskPath;  // as templates name them
  float minValue = 0, maxValue = 1;
  ProgressType progressType = ProgressType::Horizontal;
  ProgressBarType barType = ProgressBarType::UVClip;
  engine::Ref<engine::UIElement> m_rtBar, m_rtBlink, m_rtMask;
  float m_Value = 0;
  bool cdStart = false, editor = false;
  float cd = 20;

  float value() const { return m_Value; }
  void setValue(float v);
  // Takes the rectangles and gives the bar and mask the materials of the clipping mode.
  void prepare();

 protected:
  void onCreate() override { prepare(); }
  // Template-made bars name elements made after the component: they are found and laid out here.
  void onStart() override;
};

// An image filled in steps: SetProgress(i) sets the fill amount settings[i].
class ProgressSetting : public engine::Component {
 public:
  ProgressSetting() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "ProgressSetting"; }

  std::vector<float> settings;
  engine::Ref<engine::Image> graphic_bar;

  void SetProgress(int idx);
};

// A disabled look for a whole subtree: greys its graphics and restores their colours.
class EnableBatch : public engine::Component {
 public:
  EnableBatch() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "EnableBatch"; }

  static constexpr engine::Color s_gray{0.6f, 0.6f, 0.6f, 1};
  bool m_bEnabled = true;
  bool m_binited = false;
  std::map<const engine::Graphic*, engine::Color> dict_manual;

  void DOBatch(bool enabled);
  // DOBatch on obj's component; without one, only a disabling adds it.
  static void Batch(engine::SceneObject* obj, bool enabled);
  engine::Color colorFor(const engine::Graphic& g, bool enabled) const;
  // Records the colours below it and applies m_bEnabled.
  void record();
  // Template-made: the subtree is built after the component, so it is recorded at start.
  void recordAtStart() {
    dict_manual.clear();
    m_binited = false;
  }

 protected:
  void onCreate() override { record(); }
  void onStart() override {
    if (!m_binited) record();
  }
};

// Sets or fades the alpha of every graphic below it.
class UIAlphaGroup : public engine::Component {
 public:
  UIAlphaGroup() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "UIAlphaGroup"; }

  float input_timer = 0, timer_scale = 1, start_alpha = 1, target_alpha = 1, group_alpha = 1;
  bool in_anim = false;
  std::vector<engine::Ref<engine::Graphic>> list_graphics;

  void SetAlpha(float alpha);
  void Fade(float targetAlpha, float duration);
  void step(float dt);

 protected:
  void onUpdate() override;

 private:
  void collect();
};

// A segmented selector: the selected segment is hidden under a marker and the plate takes the
// segment's colour.
class ToggleSilder : public engine::Component {
 public:
  ToggleSilder() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "ToggleSilder"; }

  std::vector<engine::Ref<engine::SceneObject>> listToggles;
  std::vector<std::string> togglePaths;
  engine::Ref<engine::SceneObject> toggleMark;
  std::string toggleMarkPath;
  engine::Ref<engine::Image> imgPlate;
  std::string imgPlatePath;
  int toggleValue = 0;
  std::vector<engine::Color> plateColorToggles;

  int value() const { return toggleValue; }
  void setValue(int v);
  bool layOutAtStart = false;  // template-made, with a Value

 protected:
  void onStart() override {
    if (layOutAtStart) setValue(toggleValue);
  }

 private:
  void resolvePaths();
};

// Feeds "_InputTimer" (seconds / mono_2_shader) to a shared material for animated shaders.
class UITimerAdditive : public engine::Component {
 public:
  UITimerAdditive() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "UITimerAdditive"; }

  float input_timer = 0;
  std::shared_ptr<engine::Material> input_mat;
  float mono_2_shader = 20;
  bool manual = false;

  void SetTimer(float value);
  void step(float dt);

 protected:
  void onEnable() override;
  void onUpdate() override;
};

}  // namespace morvane
