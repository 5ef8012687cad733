/*
 * Sizes and places UI objects through small components that read and change the object they sit
 * on. One world-position function climbs the parents and the other undoes that climb; Following
 * uses both to close in on its target. The content-sized layout measures its children in Flush,
 * writes the result through applySize and repeats over several frames until it settles. The
 * display stack keeps one list shared by its instances, changed as they start and are destroyed.
 */
#include "src/ui/layout_helpers.h"

#include <algorithm>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/text.h"

namespace morvane {

namespace {
using engine::UIElement;
using engine::Vec2;
using engine::Vec3;

float followFrameSeconds() {
  return static_cast<float>(engine::Runtime::current().time().deltaTime);
}
}  // namespace

// Climbs to the root, at each parent scaling the point before adding that parent's position, which
// its own scale must not touch. A local x of 10 under a parent at 5 with scale 2 gives 10 * 2 + 5
// = 25.
Vec3 worldPositionOf(const engine::SceneObject& o) {
  Vec3 p = o.localPosition;
  for (const engine::SceneObject* a = o.parent(); a; a = a->parent()) {
    p = {p.x * a->localScale.x, p.y * a->localScale.y, p.z * a->localScale.z};
    p = p + a->localPosition;
  }
  return p;
}

// Inverse of worldPositionOf: world x 25 under a root parent at 5 with scale 2 becomes (25 - 5) /
// 2 = 10. The object's own scale plays no part.
void setWorldPosition(engine::SceneObject& o, Vec3 world) {
  engine::SceneObject* parent = o.parent();
  if (!parent) {
    o.localPosition = world;
    return;
  }
  Vec3 d = world - worldPositionOf(*parent);
  Vec3 s{1, 1, 1};
  for (const engine::SceneObject* a = parent; a; a = a->parent())
    s = {s.x * a->localScale.x, s.y * a->localScale.y, s.z * a->localScale.z};
  // An axis scaled to zero has no inverse, so its offset is kept undivided.
  auto div = [](float v, float by) { return by != 0 ? v / by : v; };
  o.localPosition = {div(d.x, s.x), div(d.y, s.y), div(d.z, s.z)};
}

// --- EnPreferredLayout

void EnPreferredLayout::onCreate() {
  m_rectTrans = sceneObject().getComponent<UIElement>();
  if (m_rectTrans) {
    oriWidth = m_rectTrans->size().x;
    oriHeight = m_rectTrans->size().y;
  }
  preferredWidth = oriWidth;
  preferredHeight = oriHeight;
  Flush(true);
}

void EnPreferredLayout::onUpdate() {
  if (!setted) Flush(false);
}

// Returns the remembered size to the original because Flush, without is_reduce, applies only a sum
// above it. The rectangle itself is not resized here.
void EnPreferredLayout::SetDirty() {
  dirtyCount = 0;
  setted = false;
  preferredWidth = oriWidth;
  preferredHeight = oriHeight;
}

void EnPreferredLayout::AddElt(UIElement* elt) {
  SetDirty();
  if (!elt) return;
  for (const auto& e : childElts)
    if (e.get() == elt) return;
  childElts.emplace_back(elt);
}

void EnPreferredLayout::RemoveElt(UIElement* elt) {
  std::erase_if(childElts, [&](const engine::Ref<UIElement>& e) { return e.get() == elt; });
}

void EnPreferredLayout::applySize(int axis, float size) {
  (axis == 0 ? preferredWidth : preferredHeight) = size;
  m_rectTrans->setSizeWithCurrentAnchors(axis, size);
  engine::SceneObject* parent = sceneObject().parent();
  if (!parent) return;
  // The parent's layout group places its children from their sizes: it lays out again.
  if (axis == 0) {
    if (auto* g = parent->getComponent<engine::HorizontalLayoutGroup>()) g->setLayout();
  } else if (auto* g = parent->getComponent<engine::VerticalLayoutGroup>()) {
    g->setLayout();
  }
}

void EnPreferredLayout::Flush(bool manual) {
  if (!isActiveAndEnabled() || !m_rectTrans || !sceneObject().parent()) return;
  if (manual) {
    dirtyCount = 0;
    setted = false;
  }
  // Template-named children are made after the component: found on the first measure after.
  if (!childPaths.empty()) {
    // Names that match nothing yet stay listed for the next measurement; found ones move to
    // childElts.
    std::vector<std::string> missing;
    for (const std::string& path : childPaths) {
      auto* o = sceneObject().findChild(path);
      auto* e = o ? o->getComponent<UIElement>() : nullptr;
      if (e)
        childElts.emplace_back(e);
      else
        missing.push_back(path);
    }
    childPaths = std::move(missing);
  }
  float w = 0, h = 0;
  // The gap term counts every listed child, present or not.
  const float gaps = spacing * (static_cast<float>(childElts.size()) - 1);
  auto measure = [&](int axis) {
    float sum = 0;
    for (const auto& ref : childElts) {
      UIElement* e = ref.get();
      if (!e || !e->sceneObject().activeInHierarchy()) continue;
      auto* text = e->sceneObject().getComponent<engine::Text>();
      if (axis == 0)
        sum += text ? text->preferredWidth() : e->size().x * e->sceneObject().localScale.x;
      else
        sum += text ? text->preferredHeight() : e->size().y * e->sceneObject().localScale.y;
    }
    return sum;
  };
  if (layoutType == 0)
    w = left + measure(0) + gaps + right;
  else
    h = upper + measure(1) + gaps + lower;
  // The axis not chosen by layoutType stays at 0, which is_reduce passes over. Margins of 5 and 5,
  // children of 60 and 40 and a spacing of 10 give w = 120, so a width of 100 grows to 120. If a
  // later sum is 90, is_reduce shrinks the width to 90; otherwise it stays at 120.
  if (is_reduce) {
    if (w > 0) applySize(0, w);
    if (h > 0) applySize(1, h);
  }
  if (w > preferredWidth) applySize(0, w);
  if (h > preferredHeight) applySize(1, h);
  // A manual flush leaves the count at 1 and two updates bring it to 3, which ends the measuring.
  if (!alwaysDirty && ++dirtyCount > 2) setted = true;
}

// --- TextPlacementFitter

void TextPlacementFitter::onCreate() {
  baseRT = sceneObject().getComponent<UIElement>();
  if (!baseRT) return;
  oriPos = baseRT->anchoredPosition();
  oriSize = baseRT->size();
}

void TextPlacementFitter::onStart() {
  auto* text = sceneObject().getComponent<engine::Text>();
  if (!baseRT || !text) return;
  const float preferred = text->preferredWidth();
  baseRT->setSizeWithCurrentAnchors(0, preferred);
  // With a centred pivot a resize moves both edges, and the shift puts the chosen point back. For
  // x = 0, going from 100 to 160 shifts by 0.5 * 60 = 30, which restores the left edge.
  const float shift = (0.5f - m_PlacementSetting.x) * (preferred - oriSize.x);
  baseRT->setAnchoredPosition({oriPos.x + shift, oriPos.y});
}

// --- RectRatioFitter

void RectRatioFitter::fit() {
  auto* self = sceneObject().getComponent<UIElement>();
  if (!self) return;
  for (const std::string& path : attachedPaths)
    if (auto* o = sceneObject().findChild(path))
      if (auto* e = o->getComponent<UIElement>()) AttachedNodes.emplace_back(e);
  // Cleared so that another fit does not attach the same nodes twice.
  attachedPaths.clear();
  self->setAnchorMin({0.5f, 0.5f});
  self->setAnchorMax({0.5f, 0.5f});
  self->setPivot({0.5f, 0.5f});
  self->setSize(RawSize);
  UIElement* parent = self->parentElement();
  if (!parent || RawSize.x <= 0 || RawSize.y <= 0) return;
  const Vec2 p = parent->size();
  const float sx = p.x / RawSize.x, sy = p.y / RawSize.y;
  // A parent of 2001 x 750 against 1334 x 750 gives ratios 1.5 and 1: expand takes 1.5 and covers
  // the parent, otherwise 1 stays inside it.
  const float scale = expand ? std::max(sx, sy) : std::min(sx, sy);
  sceneObject().localScale = {scale, scale, scale};
  for (const auto& node : AttachedNodes)
    if (UIElement* e = node.get()) e->sceneObject().localScale = {scale, scale, scale};
}

// --- Following

void Following::onUpdate() {
  step(followFrameSeconds());
}

void Following::step(float dt) {
  if (!target && !targetPath.empty()) target = sceneObject().scene().find(targetPath);
  engine::SceneObject* t = target.get();
  if (!t) return;
  const Vec3 goal = worldPositionOf(*t);
  const Vec3 own = worldPositionOf(sceneObject());
  if ((goal - own).length() <= 0.01f) {
    timer = 0;
    setWorldPosition(sceneObject(), goal);
    return;
  }
  timer += dt;
  // The fraction is taken of the gap that is left and grows with timer: with lerpRate 1 and dt
  // 0.1, a gap of 10 shrinks to 9, then 7.2, then 5.04. The cap at 1 prevents overshoot.
  setWorldPosition(sceneObject(), engine::lerp(own, goal, std::min(1.0f, timer * lerpRate)));
}

// --- IndependentControl

std::vector<engine::Ref<IndependentControl>>& IndependentControl::s_QueueCtrl() {
  static std::vector<engine::Ref<IndependentControl>> queue;
  return queue;
}

void IndependentControl::showNewest() {
  auto& q = s_QueueCtrl();
  std::erase_if(q, [](const engine::Ref<IndependentControl>& c) { return !c; });
  for (std::size_t i = 0; i < q.size(); ++i) q[i]->sceneObject().setActive(i + 1 == q.size());
}

void IndependentControl::onStart() {
  s_QueueCtrl().emplace_back(this);
  showNewest();
}

void IndependentControl::onDestroy() {
  // Leaves the queue first, or showNewest could activate this dying instance instead of the one
  // started before it.
  std::erase_if(s_QueueCtrl(),
                [this](const engine::Ref<IndependentControl>& c) { return c.get() == this; });
  showNewest();
}

// --- AnchorPos

void AnchorPos::onUpdate() {
  if (!rt) rt = sceneObject().getComponent<UIElement>();
  pos = worldPositionOf(sceneObject());
  local = sceneObject().localPosition;
  if (rt) anchor = {rt->anchoredPosition().x, rt->anchoredPosition().y, 0};
}

// --- UIDeviceOrientation

void UIDeviceOrientation::onStart() {
  engine::EngineLog::instance().warning("Add UIDeviceOrientation");
  // Taking the size here keeps the first update from logging it as a change.
  if (auto* e = sceneObject().getComponent<UIElement>()) size_ = e->size();
}

void UIDeviceOrientation::onUpdate() {
  auto* e = sceneObject().getComponent<UIElement>();
  if (!e || e->size() == size_) return;
  size_ = e->size();
  // The host has one orientation for the screen and the device.
  const std::string& o = engine::Runtime::current().profile().screen.orientation;
  engine::EngineLog::instance().warning("Device Oriented to" + o + " Input " + o);
}

}  // namespace morvane
