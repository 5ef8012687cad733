/*
 * Lays elements out against their parent element's rectangle and keeps each scene object's local
 * position in step with the result. Data flows both ways: pull() adopts a position written from
 * outside, place() writes the computed one, and written_ tells the two apart. Setters for anchors,
 * pivot and size delta therefore pull first, change their value, then push the layout down to the
 * children. Sizes are computed on demand up the chain of parents, and world queries compose the
 * transforms of all ancestors.
 */
#include "engine/ui/ui_element.h"

#include <algorithm>

#include "engine/scene_object.h"
#include "engine/ui/canvas.h"

namespace morvane::engine {

namespace {
Affine2D localTransform(const SceneObject& o) {
  return Affine2D::fromTransform(o.localPosition, o.localRotation, o.localScale);
}
}  // namespace

void UIElement::onCreate() {
  refresh();
}

// Only the direct parent object is asked. A kept element that is about to be destroyed is not
// reused; the lookup runs again.
UIElement* UIElement::parentElement() const {
  SceneObject* up = sceneObject().parent();
  if (!up) return nullptr;
  if (up == parentElementOwner_)
    if (UIElement* kept = parentElement_.get(); kept && !kept->destroyPending()) return kept;
  UIElement* found = up->getComponent<UIElement>();
  parentElement_ = found;
  parentElementOwner_ = found ? up : nullptr;
  return found;
}

Canvas* UIElement::canvas() const {
  for (SceneObject* o = &sceneObject(); o; o = o->parent())
    if (auto* c = o->getComponent<Canvas>()) return c;
  return nullptr;
}

Vec2 UIElement::parentSize() const {
  const UIElement* parent = parentElement();
  return parent ? parent->size() : Vec2{};
}

// Recurses through the parents' sizes. With a parent width of 200, anchors at 0.25 and 0.75 and a
// size delta of 20, the width is 0.5 * 200 + 20 = 120.
Vec2 UIElement::size() const {
  const Vec2 p = parentSize();
  return {(anchorMax_.x - anchorMin_.x) * p.x + sizeDelta_.x,
          (anchorMax_.y - anchorMin_.y) * p.y + sizeDelta_.y};
}

// The pivot is the origin: a 100 x 40 element with pivot (0.5, 0) gets x = -50, y = 0.
Rect UIElement::rect() const {
  const Vec2 s = size();
  return {-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
}

// The pivot picks the point between the anchors. For a parent box from -100 to 100, anchors 0 and
// 1 and pivot 0.25, x is -100 + 200 * 0.25 = -50.
Vec2 UIElement::anchorReference() const {
  const UIElement* parent = parentElement();
  if (!parent) return {};
  const Rect box = parent->rect();
  return {box.x + box.width * lerp(anchorMin_.x, anchorMax_.x, pivot_.x),
          box.y + box.height * lerp(anchorMin_.y, anchorMax_.y, pivot_.y)};
}

void UIElement::pull() const {
  const Vec3& p = sceneObject().localPosition;
  // Exact comparison works because written_ copies the very floats stored. The reference depends
  // on anchors and pivot, so an outside move must be adopted before those change.
  if (p.x != written_.x || p.y != written_.y) {
    const Vec2 ref = anchorReference();
    anchored_ = {p.x - ref.x, p.y - ref.y};
    written_ = {p.x, p.y};
  }
}

void UIElement::push() {
  place();
  pushChildren();
}

void UIElement::place() {
  const Vec2 ref = anchorReference();
  Vec3& p = sceneObject().localPosition;
  p.x = ref.x + anchored_.x;
  p.y = ref.y + anchored_.y;
  written_ = {p.x, p.y};
}

void UIElement::pushChildren() {
  SceneObject& o = sceneObject();
  for (std::size_t i = 0; i < o.childCount(); ++i)
    if (auto* child = o.child(i).getComponent<UIElement>()) {
      // Without this pull, push() would overwrite a move made to the child from outside.
      child->pull();
      child->push();
    }
}

void UIElement::refresh() {
  pull();
  push();
}

Vec2 UIElement::anchoredPosition() const {
  pull();
  return anchored_;
}

Vec2 UIElement::offsetMin() const {
  const Vec2 a = anchoredPosition();
  return {a.x - sizeDelta_.x * pivot_.x, a.y - sizeDelta_.y * pivot_.y};
}

Vec2 UIElement::offsetMax() const {
  const Vec2 a = anchoredPosition();
  return {a.x + sizeDelta_.x * (1 - pivot_.x), a.y + sizeDelta_.y * (1 - pivot_.y)};
}

void UIElement::setAnchorMin(Vec2 v) {
  pull();
  anchorMin_ = v;
  push();
}
void UIElement::setAnchorMax(Vec2 v) {
  pull();
  anchorMax_ = v;
  push();
}
void UIElement::setPivot(Vec2 v) {
  pull();
  pivot_ = v;
  push();
}
// Replaces the anchored position without a pull, so an outside move not yet adopted is dropped.
void UIElement::setAnchoredPosition(Vec2 v) {
  anchored_ = v;
  written_ = {sceneObject().localPosition.x, sceneObject().localPosition.y};
  // Children lay out against this rectangle's size and pivot, not its position: moving it
  // leaves them where they are (scroll views move their content every frame).
  place();
}
void UIElement::setSizeDelta(Vec2 v) {
  pull();
  sizeDelta_ = v;
  push();
}

// Moves the lower corner and keeps the upper one. With pivot 0.5, anchored 5 and size delta 20 the
// offsets are -5 and 15; setting -15 gives size delta 30 and anchored 0, so the upper offset stays
// 15.
void UIElement::setOffsetMin(Vec2 v) {
  const Vec2 offset = v - offsetMin();
  sizeDelta_ = sizeDelta_ - offset;
  setAnchoredPosition(anchored_ + Vec2{offset.x * (1 - pivot_.x), offset.y * (1 - pivot_.y)});
}

void UIElement::setOffsetMax(Vec2 v) {
  const Vec2 offset = v - offsetMax();
  sizeDelta_ = sizeDelta_ + offset;
  setAnchoredPosition(anchored_ + Vec2{offset.x * pivot_.x, offset.y * pivot_.y});
}

// Solves size() for the size delta: 150 wide in a 200 wide parent with anchors 0 and 1 needs -50.
void UIElement::setSize(Vec2 s) {
  const Vec2 p = parentSize();
  setSizeDelta(
      {s.x - (anchorMax_.x - anchorMin_.x) * p.x, s.y - (anchorMax_.y - anchorMin_.y) * p.y});
}

void UIElement::setSizeWithCurrentAnchors(int axis, float value) {
  Vec2 s = size();
  (axis == 0 ? s.x : s.y) = value;
  setSize(s);
}

void UIElement::stretchToParent() {
  anchorMin_ = {0, 0};
  anchorMax_ = {1, 1};
  sizeDelta_ = {0, 0};
  setAnchoredPosition({0, 0});
}

Affine2D UIElement::localToWorld() const {
  pull();
  Affine2D m = localTransform(sceneObject());
  for (SceneObject* up = sceneObject().parent(); up; up = up->parent()) {
    if (auto* e = up->getComponent<UIElement>()) e->pull();
    // Ancestors without a UI element still contribute their transform.
    m = localTransform(*up) * m;
  }
  return m;
}

std::array<Vec2, 4> UIElement::worldCorners() const {
  const Rect r = rect();
  const Affine2D m = localToWorld();
  return {m.apply({r.x, r.y}), m.apply({r.x, r.yMax()}), m.apply({r.xMax(), r.yMax()}),
          m.apply({r.xMax(), r.y})};
}

Rect UIElement::worldRect() const {
  const auto c = worldCorners();
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  // Rotation or negative scale can make any corner the outermost, so all four are compared.
  for (const Vec2& p : c) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// On failure local is left unchanged.
bool UIElement::worldPointToLocal(Vec2 world, Vec2& local) const {
  Affine2D inverse;
  if (!localToWorld().invert(inverse)) return false;
  local = inverse.apply(world);
  return true;
}

bool UIElement::containsScreenPoint(Vec2 screen) const {
  Vec2 local;
  return worldPointToLocal(screen, local) && rect().contains(local);
}

bool screenPointToLocalPointInRectangle(const UIElement& element, Vec2 screen, Vec2& local) {
  // Screen-space canvases draw in screen pixels: world units are screen pixels.
  return element.worldPointToLocal(screen, local);
}

}  // namespace morvane::engine
