/*
 * Drives several independent display components: a progress bar, a stepped fill, a greyed-out
 * state, an alpha fade, a segment switch and a timed material. They share helpers that find
 * components by child path and collect the graphics below an object. Paths fill only references
 * that are still empty, so those assigned by scripts win. The components that animate advance in
 * step(), which onUpdate() calls with the frame's time.
 */
#include "src/ui/display_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"

namespace morvane {

namespace {
using engine::Color;
using engine::Graphic;
using engine::Image;
using engine::Material;
using engine::UIElement;

// The smallest positive float, so the comparisons in colorFor() are in effect tests for equality.
constexpr float kColorEpsilon = std::numeric_limits<float>::denorm_min();

float displayFrameSeconds() {
  return static_cast<float>(engine::Runtime::current().time().deltaTime);
}

// Every graphic of a subtree, depth first; inactive objects only when asked.
void displayGraphicsBelow(engine::SceneObject& o, bool includeInactive,
                          std::vector<Graphic*>& out) {
  // An inactive object ends the walk here, so its whole subtree is left out.
  if (!includeInactive && !o.activeInHierarchy()) return;
  for (Graphic* g : o.getComponents<Graphic>()) out.push_back(g);
  for (std::size_t i = 0; i < o.childCount(); ++i)
    displayGraphicsBelow(o.child(i), includeInactive, out);
}

UIElement* displayElementOf(Image* image) {
  return image ? image->sceneObject().getComponent<UIElement>() : nullptr;
}

template <class T>
T* displayComponentAt(engine::SceneObject& from, const std::string& path) {
  if (path.empty()) return nullptr;
  engine::SceneObject* o = from.findChild(path);
  return o ? o->getComponent<T>() : nullptr;
}
}  // namespace

// --- ProgressBar

void ProgressBar::prepare() {
  engine::SceneObject& self = sceneObject();
  if (!FillArea) FillArea = displayComponentAt<UIElement>(self, fillAreaPath);
  if (!Bar) Bar = displayComponentAt<Image>(self, barPath);
  if (!Blink) Blink = displayComponentAt<Image>(self, blinkPath);
  if (!Mask) Mask = displayComponentAt<Image>(self, maskPath);
  m_rtBlink = displayElementOf(Blink.get());
  m_rtMask = displayElementOf(Mask.get());
  if (!Bar) return;
  m_rtBar = displayElementOf(Bar.get());
  switch (barType) {
    case ProgressBarType::UVClip:
      if (!Bar->material || Bar->material->shader() != "UI/scissor_rect")
        Bar->material = std::make_shared<Material>("UI/scissor_rect");
      break;
    case ProgressBarType::MaskClip: {
      // A mask that already has the stencil shader marks the pair as set up, so a repeated
      // prepare() leaves both materials alone.
      if (!Mask || (Mask->material && Mask->material->shader() == "UI/stencil_mask")) break;
      // The bar gets its own copy, so the stencil values do not reach others sharing its material.
      // Bar and mask must keep the same _Stencil value.
      auto bar =
          Bar->material ? std::make_shared<Material>(*Bar->material) : std::make_shared<Material>();
      bar->setFloat("_Stencil", 248);
      bar->setFloat("_StencilComp", 3);
      bar->setFloat("_StencilOp", 0);
      Bar->material = std::move(bar);
      auto mask = std::make_shared<Material>("UI/stencil_mask");
      mask->setFloat("_Stencil", 248);
      mask->setFloat("_StencilComp", 1);
      mask->setFloat("_StencilOp", 2);
      mask->setFloat("_StencilOpFail", 2);
      Mask->material = std::move(mask);
      break;
    }
    case ProgressBarType::InMaskClip:
    case ProgressBarType::Extend:
      break;
  }
}

void ProgressBar::setValue(float v) {
  // Stored before the early returns, so a value set while FillArea is still unknown can be laid
  // out by onStart().
  m_Value = v;
  // Scripts that add the component assign its images afterwards: take them at the first layout.
  if (Bar && !m_rtBar) prepare();
  UIElement* area = FillArea.get();
  if (!area) return;
  const float p = engine::lerp(minValue, maxValue, std::clamp(v, 0.0f, 1.0f));
  const float W = area->size().x;
  switch (barType) {
    case ProgressBarType::UVClip: {
      Image* bar = Bar.get();
      if (!bar || !bar->sprite || !bar->material) break;
      const float sw = bar->sprite->rect().width;
      if (sw <= 0) break;
      const float bl = bar->sprite->border().x, br = bar->sprite->border().z;
      const float c = p * W;
      // Maps the shown width c to a fraction of the sprite, with the borders at their own size and
      // only the middle stretched. For a sprite 100 wide with borders of 10 and W 200, c = 5 gives
      // 0.05, c = 100 gives 0.1 + 0.8 * 90 / 180 = 0.5, and c = 195 gives 0.95.
      float range;
      if (c < bl)
        range = c / sw;
      else if (c > W - br)
        range = (sw - (W - c)) / sw;
      else if (W - bl - br > 0)
        range = bl / sw + (1 - bl / sw - br / sw) * (c - bl) / (W - bl - br);
      else  // an area no wider than the borders: the left border is shown whole
        range = bl / sw;
      bar->material->setFloat("_Range", range);
      break;
    }
    case ProgressBarType::MaskClip:
      if (UIElement* mask = m_rtMask.get()) mask->setSizeWithCurrentAnchors(0, p * W);
      break;
    case ProgressBarType::InMaskClip: {
      UIElement* mask = m_rtMask.get();
      UIElement* bar = m_rtBar.get();
      if (!mask || !bar) break;
      // The two shifts are opposite, so a bar inside the mask stays in place while the mask slides
      // across it: W 200 and p 0.25 give -150 and +150.
      mask->sceneObject().localPosition = {-W * (1 - p), 0, mask->sceneObject().localPosition.z};
      bar->sceneObject().localPosition = {W * (1 - p), 0, bar->sceneObject().localPosition.z};
      break;
    }
    case ProgressBarType::Extend:
      if (UIElement* bar = m_rtBar.get()) bar->setSizeWithCurrentAnchors(0, p * W);
      break;
  }
  if (UIElement* blink = m_rtBlink.get())
    blink->setAnchoredPosition({p * W, blink->anchoredPosition().y});
}

void ProgressBar::onStart() {
  if (!Bar || !FillArea) {
    prepare();
    setValue(m_Value);
  }
}

// --- ProgressSetting

void ProgressSetting::SetProgress(int idx) {
  if (idx < 0 || idx >= static_cast<int>(settings.size())) return;
  Image* image = graphic_bar ? graphic_bar.get() : sceneObject().getComponent<Image>();
  if (image) image->setFillAmount(settings[static_cast<std::size_t>(idx)]);
}

// --- EnableBatch

void EnableBatch::record() {
  std::vector<Graphic*> all;
  displayGraphicsBelow(sceneObject(), true, all);
  // These become the colours restored on enabling, so running this again while greyed out would
  // record the grey ones.
  for (Graphic* g : all) dict_manual[g] = g->color();
  m_binited = true;
  DOBatch(m_bEnabled);
}

Color EnableBatch::colorFor(const Graphic& g, bool enabled) const {
  // Graphics added after record() have no stored colour and become plain white or s_gray.
  auto it = dict_manual.find(&g);
  if (it == dict_manual.end()) return enabled ? Color{1, 1, 1, 1} : s_gray;
  const Color c = it->second;
  if (enabled) return c;
  auto meanDistance = [&](float to) {
    return (std::fabs(c.r - to) + std::fabs(c.g - to) + std::fabs(c.b - to)) / 3;
  };
  // White dims to 0.6 and an exact 0.6 grey stays as it is, while other colours go to 0.05: (1,
  // 0.5, 0.5) is on average 0.2 away from 0.6, so it turns almost black. Alpha is kept.
  if (meanDistance(1) <= kColorEpsilon) return {0.6f, 0.6f, 0.6f, c.a};
  if (meanDistance(0.6f) > kColorEpsilon) return {0.05f, 0.05f, 0.05f, c.a};
  return c;
}

void EnableBatch::DOBatch(bool enabled) {
  m_bEnabled = enabled;
  // Before record() only the flag is kept; record() applies it once the colours are stored.
  if (!m_binited) return;
  std::vector<Graphic*> all;
  displayGraphicsBelow(sceneObject(), true, all);
  for (Graphic* g : all) g->setColor(colorFor(*g, enabled));
}

void EnableBatch::Batch(engine::SceneObject* obj, bool enabled) {
  if (!obj) return;
  if (auto* own = obj->getComponent<EnableBatch>()) {
    own->DOBatch(enabled);
  } else if (!enabled) {
    // Only disabling adds the component; enabling an object without one leaves its colours alone.
    obj->addComponent<EnableBatch>().DOBatch(false);
  }
}

// --- UIAlphaGroup

void UIAlphaGroup::collect() {
  std::vector<Graphic*> all;
  displayGraphicsBelow(sceneObject(), false, all);
  list_graphics.assign(all.begin(), all.end());
}

void UIAlphaGroup::SetAlpha(float alpha) {
  collect();
  for (const auto& g : list_graphics)
    if (g) g->setAlpha(alpha);
  group_alpha = alpha;
}

void UIAlphaGroup::Fade(float targetAlpha, float duration) {
  start_alpha = group_alpha;
  target_alpha = targetAlpha;
  // A fade of no duration completes on the next frame.
  timer_scale = duration > 0 ? 1 / duration : std::numeric_limits<float>::max();
  input_timer = 0;
  // step() works on the list gathered here, so graphics activated during the fade are left out
  // unless collect() runs again.
  collect();
  in_anim = true;
}

void UIAlphaGroup::onUpdate() {
  step(displayFrameSeconds());
}

void UIAlphaGroup::step(float dt) {
  if (!in_anim) return;
  // input_timer is the fraction done: a 2 s fade from 1 to 0 has timer_scale 0.5, so after 0.5 s
  // it is 0.25 and the alpha is 0.75.
  input_timer += dt * timer_scale;
  if (input_timer > 1) {
    // Clamped before the lerp, so the last step writes the target alpha and does not overshoot.
    input_timer = 1;
    in_anim = false;
  }
  const float a = engine::lerp(start_alpha, target_alpha, input_timer);
  for (const auto& g : list_graphics)
    if (g) g->setAlpha(a);
}

// --- ToggleSilder

void ToggleSilder::resolvePaths() {
  engine::SceneObject& self = sceneObject();
  // Paths that find nothing are skipped, so indices count found segments, not paths: with the
  // second of three missing, the third gets index 1.
  if (listToggles.empty())
    for (const std::string& path : togglePaths)
      if (engine::SceneObject* o = self.findChild(path)) listToggles.emplace_back(o);
  if (!toggleMark && !toggleMarkPath.empty()) toggleMark = self.findChild(toggleMarkPath);
  if (!imgPlate) imgPlate = displayComponentAt<Image>(self, imgPlatePath);
}

void ToggleSilder::setValue(int v) {
  resolvePaths();
  if (v < 0 || v >= static_cast<int>(listToggles.size())) return;
  toggleValue = v;
  const auto selected = static_cast<std::size_t>(v);
  // The chosen segment is hidden and the others shown; the mark then moves to its x and stands in
  // for it.
  for (std::size_t i = 0; i < listToggles.size(); ++i)
    if (engine::SceneObject* o = listToggles[i].get()) o->setActive(i != selected);
  engine::SceneObject* segment = listToggles[selected].get();
  if (engine::SceneObject* mark = toggleMark.get(); mark && segment)
    mark->localPosition.x = segment->localPosition.x;
  if (Image* plate = imgPlate.get(); plate && selected < plateColorToggles.size())
    plate->setColor(plateColorToggles[selected]);
}

// --- UITimerAdditive

void UITimerAdditive::onEnable() {
  if (!input_mat)
    if (auto* g = sceneObject().getComponent<Graphic>()) {
      // Shared with the graphic (and whoever else uses it), so every user animates together.
      if (!g->material) g->material = std::make_shared<Material>();
      input_mat = g->material;
    }
  input_timer = 0;
}

void UITimerAdditive::onUpdate() {
  step(displayFrameSeconds());
}

void UITimerAdditive::step(float dt) {
  // `manual` decides who writes _InputTimer: step() when false, SetTimer() when true. A zero
  // mono_2_shader stops both because it is the divisor; with 4, half a second gives 0.125.
  if (manual || !input_mat || mono_2_shader == 0) return;
  input_timer += dt;
  input_mat->setFloat("_InputTimer", input_timer / mono_2_shader);
}

void UITimerAdditive::SetTimer(float value) {
  if (!manual || !input_mat || mono_2_shader == 0) return;
  input_mat->setFloat("_InputTimer", value / mono_2_shader);
}

}  // namespace morvane
