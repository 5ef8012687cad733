/*
 * Registers the batch, mask, stencil and weak components as template types, tying each field name
 * in a template to a setter on the component. A maker first collects its setters, through a chain
 * of calls or the two helpers below, and add() closes the chain. The stencil's object references
 * are stored as path texts for the component to resolve later, while its sprites are handed over
 * ready made.
 */
#include "src/effects/mask_templates.h"

#include <memory>
#include <string>

#include "engine/template/component_maker.h"
#include "engine/ui/sprite.h"
#include "src/effects/mask_stencil.h"
#include "src/effects/stencil_mask.h"

namespace morvane {

namespace {
using effects::MaskStencil;
using effects::UIEffectBatch;
using effects::UIEffectMask;
using effects::UIEffectWeak;
using engine::ComponentMaker;
using engine::Sprite;

template <class T>
ComponentMaker<T>& batchFields(ComponentMaker<T>& m) {
  // The setters take the concrete T, so one helper serves both types that have these two orders;
  // returning the maker lets the caller go on chaining.
  return m.integer("baseOrder", [](T& b, int v) { b.baseOrder = v; })
      .integer("offsetOrder", [](T& b, int v) { b.offsetOrder = v; });
}

void pieceSprite(ComponentMaker<MaskStencil>& m, const char* name, std::size_t index) {
  // The index is copied into the setter because it can run after this function has returned.
  m.sprite(name, [index](MaskStencil& s, std::shared_ptr<Sprite> sprite) {
    // Grows but never shrinks the list, so pieces may come in any order: setting only maskSprite2
    // gives three slots with 0 and 1 null.
    if (s.maskSprites.size() <= index) s.maskSprites.resize(index + 1);
    s.maskSprites[index] = std::move(sprite);
  });
}
}  // namespace

void registerMaskComponentTemplates() {
  ComponentMaker<UIEffectBatch> batch("UIEffectBatch");
  batchFields(batch).add();
  ComponentMaker<UIEffectMask> mask("UIEffectMask");
  batchFields(mask)
      .flag("useSharedMat", &UIEffectMask::useSharedMat)
      .flag("stopBatch", &UIEffectMask::stopBatch)
      .flag("enableMask", &UIEffectMask::enableMask)
      .flag("clipAlpha", &UIEffectMask::clipAlpha)
      .flag("isRoot", &UIEffectMask::isRoot)
      .flag("enableUnmask", &UIEffectMask::enableUnmask)
      // The component was set up as it was added, before its fields: again with them.
      .then([](UIEffectMask& m) { m.restartSetUp(); })
      .add();
  ComponentMaker<MaskStencil> stencil("MaskStencil");
  stencil.text("baseImage", &MaskStencil::baseImagePath)
      .text("targetImage", &MaskStencil::targetImagePath)
      .text("maskContent", &MaskStencil::maskContentPath)
      .text("lineContent", &MaskStencil::lineContentPath)
      .text("staticReMask", &MaskStencil::staticReMaskPath)
      .sprite("lineTex", [](MaskStencil& s, std::shared_ptr<Sprite> sprite) {
        // Only the texture is kept; a null sprite clears it.
        s.lineTex = sprite ? sprite->texture() : nullptr;
      });
  pieceSprite(stencil, "maskSprite0", 0);
  pieceSprite(stencil, "maskSprite1", 1);
  pieceSprite(stencil, "maskSprite2", 2);
  pieceSprite(stencil, "maskSprite3", 3);
  stencil.integer("mask_sx", [](MaskStencil& s, int v) { s.mask_sx = v; })
      .integer("mask_sy", [](MaskStencil& s, int v) { s.mask_sy = v; })
      .integer("mask_width", [](MaskStencil& s, int v) { s.mask_width = v; })
      .integer("mask_height", [](MaskStencil& s, int v) { s.mask_height = v; })
      .numbers("line_offset", 2,
               [](MaskStencil& s, const float* v) {
                 // The count 2 given above is what makes v[0] and v[1] readable here.
                 s.line_offset = {v[0], v[1]};
               })
      .number("stencilID", [](MaskStencil& s, float v) { s.stencilID = v; })
      .number("writeMask", [](MaskStencil& s, float v) { s.writeMask = v; })
      .integer("mask_row", [](MaskStencil& s, int v) { s.mask_row = v; })
      .integer("mask_column", [](MaskStencil& s, int v) { s.mask_column = v; })
      .add();
  ComponentMaker<UIEffectWeak>("UIEffectWeak")
      .flag("Preserve", &UIEffectWeak::Preserve)
      .color("WeakColor", [](UIEffectWeak& w, engine::Color c) { w.WeakColor = c; })
      .add();
}

}  // namespace morvane
