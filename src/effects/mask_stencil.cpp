/*
 * Lays out a grid of cells and fills it with stencil pieces, one per click. Materials for the
 * area, target and optional re-mask image carry the stencil values; parts named by path are
 * resolved in onStart, which then sets those materials up. Init must run before AddMask, because
 * it computes the positions that AddMask consumes in order, with mask_count as the shared cursor.
 * Each frame, onUpdate keeps the re-mask image on the enclosing UIEffectMask's node.
 */
#include "src/effects/mask_stencil.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_element.h"
#include "src/effects/stencil_mask.h"

namespace morvane::effects {

using engine::Image;
using engine::Material;
using engine::SceneObject;
using engine::UIElement;
using engine::Vec2;

namespace {
// Centred on its parent at the component's size, emptied.
void resetContent(UIElement& content, Vec2 size, Vec2 position) {
  content.setAnchorMin({0.5f, 0.5f});
  content.setAnchorMax({0.5f, 0.5f});
  content.setSizeDelta(size);
  content.setAnchoredPosition(position);
  SceneObject& o = content.sceneObject();
  for (std::size_t i = 0; i < o.childCount(); ++i) o.child(i).destroy();
}

// The scale goes on the node, not into its size, so a sprite or line texture keeps its native size
// and shrinks or grows with the grid.
UIElement& centredChild(SceneObject& parent, const std::string& name, Vec2 position, float scale) {
  SceneObject& o = parent.scene().create(name, &parent);
  auto& e = o.addComponent<UIElement>();
  e.setAnchorMin({0.5f, 0.5f});
  e.setAnchorMax({0.5f, 0.5f});
  e.setPivot({0.5f, 0.5f});
  e.setAnchoredPosition(position);
  o.localScale = {scale, scale, scale};
  return e;
}
}  // namespace

// Copies the current stencilID and writeMask into the materials; later changes must go through
// SetStencil to reach them.
void MaskStencil::setUpMaterials() {
  if (Image* base = baseImage.get()) {
    auto m = std::make_shared<Material>(kMaskBottomShader);
    m->setFloat("_Stencil", stencilID);
    m->setFloat("_StencilComp", 1);
    m->setFloat("_StencilOpFail", 2);
    m->setFloat("_StencilWriteMask", writeMask);
    base->material = std::move(m);
  }
  if (Image* target = targetImage.get()) {
    // Works on a copy, so other graphics that use the target's material keep their own stencil
    // settings, while this one keeps its shader and properties.
    auto m = std::make_shared<Material>(target->material ? *target->material
                                                         : Material(kDefaultUiShader));
    m->setFloat("_Stencil", stencilID);
    m->setFloat("_StencilComp", 3);
    m->setFloat("_StencilOp", 0);
    target->material = std::move(m);
  }
  if (Image* reMask = staticReMask.get()) {
    auto m = std::make_shared<Material>(kMaskBottomShader);
    m->setFloat("_Stencil", stencilID);
    m->setFloat("_StencilComp", 3);
    m->setFloat("_StencilOpFail", 2);
    m->setFloat("_StencilWriteMask", stencilID);
    reMask->material = std::move(m);
    // Must be set before findStaticParent runs, which returns at once while this is false.
    updateStatic = true;
  }
  // Created once and shared by the pieces AddMask places.
  if (!maskMaterial) maskMaterial = std::make_shared<Material>(kMaskPieceShader);
}

// Fills only slots that are still empty and returns true only if it found something new, so
// onStart does not rebuild the materials when the parts were assigned directly.
bool MaskStencil::resolvePaths() {
  bool found = false;
  auto find = [&](const std::string& path, auto& slot) {
    using T = std::remove_pointer_t<decltype(slot.get())>;
    if (slot || path.empty()) return;
    if (SceneObject* o = sceneObject().findChild(path))
      if (T* part = o->getComponent<T>()) {
        slot = engine::Ref<T>(*part);
        found = true;
      }
  };
  find(baseImagePath, baseImage);
  find(targetImagePath, targetImage);
  find(maskContentPath, maskContent);
  find(lineContentPath, lineContent);
  find(staticReMaskPath, staticReMask);
  return found;
}

void MaskStencil::onStart() {
  // A template names its parts by path, built after this component: set up with them now.
  if (resolvePaths()) setUpMaterials();
  findStaticParent();
}

// Searches on the first enabling only; a parent found then is kept when the node is disabled and
// enabled again.
void MaskStencil::onEnable() {
  if (firstEnabled_) return;
  firstEnabled_ = true;
  findStaticParent();
}

// Takes the nearest ancestor with a UIEffectMask, starting above this node so that a mask on the
// node itself does not count. When there is none, updateStatic is cleared and onUpdate has nothing
// more to do.
void MaskStencil::findStaticParent() {
  if (!updateStatic || staticParent) return;
  for (SceneObject* up = sceneObject().parent(); up; up = up->parent())
    if (up->getComponent<UIEffectMask>()) {
      staticParent = engine::Ref<SceneObject>(*up);
      return;
    }
  updateStatic = false;
}

void MaskStencil::onUpdate() {
  if (!updateStatic) return;
  SceneObject* parent = staticParent.get();
  Image* reMask = staticReMask.get();
  if (!parent || !reMask) return;
  auto* from = parent->getComponent<UIElement>();
  UIElement& to = reMask->element();
  UIElement* up = to.parentElement();
  if (!from || !up) return;
  // Moved by the difference in its parent's units, so the parent's scale and rotation hold.
  Vec2 want, now;
  if (!up->worldPointToLocal(from->localPointToWorld({0, 0}), want) ||
      !up->worldPointToLocal(to.localPointToWorld({0, 0}), now))
    return;
  const Vec2 at = to.anchoredPosition();
  // With want.x = 30, now.x = 20 and at.x = 5, the image moves to x = 15. If either point cannot
  // be converted, the position is left alone for this frame.
  to.setAnchoredPosition({at.x + want.x - now.x, at.y + want.y - now.y});
}

// Starts a new, empty grid. With an own width of 300, mask_width 100 and 3 columns, the scale is
// 300 / 100 / 3 = 1 and the spacing 300 / 3 = 100. The spacing comes from the width alone and
// serves both axes.
void MaskStencil::Init(int maskSizeX, int maskSizeY, int rows, int columns) {
  auto* own = sceneObject().getComponent<UIElement>();
  const Vec2 size = own ? own->size() : Vec2{};
  if (UIElement* content = maskContent.get()) resetContent(*content, size, {0, 0});
  listMaskImage.clear();
  mask_row = rows;
  mask_column = columns;
  // Keeps the divisions below defined for zero columns; the loop then runs zero times, so its own
  // i % columns is never reached.
  const float columnsF = static_cast<float>(std::max(columns, 1));
  mask_scale = size.x / static_cast<float>(mask_width) / columnsF;
  mask_spacing = size.x / columnsF;
  mask_count = 0;
  if (UIElement* lines = lineContent.get())
    resetContent(
        *lines, size,
        {line_offset.x * std::max(mask_scale, 0.4f), line_offset.y * std::max(mask_scale, 0.4f)});
  listMaskPos.clear();
  const Vec2 content = maskContent ? maskContent->size() : size;
  for (int i = 0; i < rows * columns; ++i) {
    // Continuing the example with maskSizeX 100, mask_sx 0 and a content width of 300, x is 50 -
    // 150 + 100 * column: -100, 0 and 100. For y the row is counted backwards, so the first row
    // gets the largest y.
    const Vec2 position{
        mask_scale * (static_cast<float>(maskSizeX) * 0.5f - static_cast<float>(mask_sx)) -
            content.x * 0.5f + mask_spacing * static_cast<float>(i % columns),
        mask_scale * (static_cast<float>(maskSizeY) * 0.5f - static_cast<float>(mask_sy)) -
            content.y * 0.5f + mask_spacing * static_cast<float>(rows - (i / columns) - 1)};
    if (UIElement* lines = lineContent.get()) {
      UIElement& e =
          centredChild(lines->sceneObject(), "line" + std::to_string(i + 1), position, mask_scale);
      auto& line = e.sceneObject().addComponent<engine::RawImage>();
      line.texture = lineTex;
      // Lines are decoration and should not take pointer hits.
      line.raycastTarget = false;
      if (lineTex)
        e.setSizeDelta(
            {static_cast<float>(lineTex->width()), static_cast<float>(lineTex->height())});
    }
    // Stored even when there is no line container, since AddMask needs the positions.
    listMaskPos.push_back(position);
  }
  if (auto* button = sceneObject().getComponent<engine::Button>()) {
    // Held as a Ref and checked on each click, because the button's listener may be called when
    // the component no longer exists.
    engine::Ref<MaskStencil> self(*this);
    clickHandlers_.push_back(button->onClick.addListener([self] {
      if (MaskStencil* stencil = self.get()) {
        const int column = stencil->mask_count % std::max(stencil->mask_column, 1);
        const int row = stencil->mask_count / std::max(stencil->mask_column, 1);
        stencil->AddMask(stencil->nextPieceSprite(), row, column);
      }
    }));
  }
}

// Chooses by cell: 0 for the first column, 2 for the others, and in the last row 3 and 1 instead.
// For 2 rows of 3 columns the sequence is 0, 2, 2, 3, 1, 1.
int MaskStencil::nextPieceSprite() const {
  const int columns = std::max(mask_column, 1);
  const int c = mask_count % columns, r = mask_count / columns;
  const bool lastRow = mask_row - r == 1;
  if (c == 0) return lastRow ? 3 : 0;
  return lastRow ? 1 : 2;
}

// The cell comes from mask_count alone. A sprite index out of range or a full grid leaves
// everything unchanged, so the same cell is still next.
void MaskStencil::AddMask(int spriteIndex, int /*row*/, int /*column*/) {
  if (spriteIndex < 0 || spriteIndex >= static_cast<int>(maskSprites.size())) return;
  if (mask_count >= mask_row * mask_column) return;
  if (mask_count >= static_cast<int>(listMaskPos.size())) return;  // Init has not placed it
  SceneObject& parent = maskContent ? maskContent->sceneObject() : sceneObject();
  UIElement& e = centredChild(parent, "mask" + std::to_string(mask_count + 1),
                              listMaskPos[static_cast<std::size_t>(mask_count)], mask_scale);
  auto& piece = e.sceneObject().addComponent<Image>();
  piece.sprite = maskSprites[static_cast<std::size_t>(spriteIndex)];
  piece.setNativeSize();
  piece.raycastTarget = false;
  if (!maskMaterial) maskMaterial = std::make_shared<Material>(kMaskPieceShader);
  // The material is shared, so this also brings pieces placed earlier to the current stencilID.
  maskMaterial->setFloat("_Stencil", stencilID);
  maskMaterial->setFloat("_StencilComp", 8);
  maskMaterial->setFloat("_StencilOp", 1);
  piece.material = maskMaterial;
  listMaskImage.emplace_back(piece);
  ++mask_count;
}

// Stores the values first, so parts and pieces set up later pick them up, then updates the
// materials that already exist.
void MaskStencil::SetStencil(float value, float newWriteMask) {
  stencilID = value;
  writeMask = newWriteMask;
  if (Image* base = baseImage.get(); base && base->material) {
    base->material->setFloat("_Stencil", value);
    base->material->setFloat("_StencilWriteMask", newWriteMask);
  }
  if (Image* target = targetImage.get(); target && target->material)
    target->material->setFloat("_Stencil", value);
  if (Image* reMask = staticReMask.get(); reMask && reMask->material) {
    reMask->material->setFloat("_Stencil", stencilID);
    // The re-mask image uses the stencil value as its write mask too, as in setUpMaterials, and
    // not newWriteMask.
    reMask->material->setFloat("_StencilWriteMask", stencilID);
  }
  for (const auto& piece : listMaskImage)
    if (Image* image = piece.get(); image && image->material)
      image->material->setFloat("_Stencil", value);
}

}  // namespace morvane::effects
