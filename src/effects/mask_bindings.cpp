/*
 * Exposes the stencil mask components to Lua, one bind function per class. Plain members and
 * methods are bound by pointer; lambdas appear only where a script's value differs from the C++
 * one, such as image assets that turn into sprites or textures. UIEffectMask names UIEffectBatch
 * as its base, so the batch class is bound before it. The text given to each doc call describes
 * the member bound just before it.
 */
#include "src/effects/mask_bindings.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/scene_object.h"
#include "engine/ui/image.h"
#include "engine/ui/sprite.h"
#include "engine/ui/ui_element.h"
#include "luabind/luabind.h"
#include "src/effects/mask_stencil.h"
#include "src/effects/stencil_mask.h"

namespace morvane {

namespace {
using effects::MaskStencil;
using effects::UIEffectBatch;
using effects::UIEffectMask;
using effects::UIEffectWeak;
using engine::Image;
using engine::SceneObject;
using engine::UIElement;
using luabind::Class;

// The static functions work on the node or shader names passed in, so a script calls them on the
// class without a batch component. The two order fields are bound by pointer: assigning them only
// stores the numbers, whereas SetSortingOrder also walks the subtree.
void bindUIEffectBatch(luabind::Interpreter& lua) {
  using B = UIEffectBatch;
  Class<B>(lua, "UIEffectBatch")
      .base<engine::Component>()
      .staticMethod("SetReplaceShader", &B::SetReplaceShader)
      .doc("Maps a shader name to the one batches and masks put in its place (for every batch)")
      .staticMethod("WeakEffect", &B::WeakEffect)
      .doc(
          "Below root: nodes marked UIEffectWeak without Preserve take WeakColor and lose (or, "
          "with "
          "onlyDisable, disable) their Outline and Shadow")
      .staticMethod("WeakTextEffect", &B::WeakTextEffect)
      .doc("Removes (or, with onlyDisable, disables) the node's own Outline and Shadow")
      .staticMethod("WeakParticle", &B::WeakParticle)
      .doc("Leaves particles as they are")
      .field("baseOrder", &B::baseOrder)
      .doc("Renderers below get the draw order baseOrder + offsetOrder")
      .field("offsetOrder", &B::offsetOrder)
      .doc("Added to baseOrder for renderers below (default 1)")
      .method("SetSortingOrder", &B::SetSortingOrder)
      .doc("Stores both orders and walks the subtree (nodes already handled keep their order)")
      .method("BatchChildren", &B::BatchChildren)
      .doc("Handles the nodes below that are not handled yet")
      .method("ReBatchChildren", &B::ReBatchChildren)
      .doc("Forgets every handled node and handles the whole subtree again")
      .method("ResetData", &B::ResetData)
      .doc("Forgets the node count, so the next frame walks the subtree again");
}

// Everything from UIEffectBatch, such as BatchChildren, comes in through the base. SetMaskParam is
// overloaded, so each cast names the exact signature to bind: one takes five numbers and the stop
// flag, the other eight numbers and the flag. A script therefore picks one by passing six or nine
// arguments; the doc text after the second covers both. AccuStencilID has a getter only, because
// it belongs to the process and not to one mask.
void bindUIEffectMask(luabind::Interpreter& lua) {
  using M = UIEffectMask;
  Class<M>(lua, "UIEffectMask")
      .base<UIEffectBatch>()
      .method("EnableUnmask", &M::EnableUnmask)
      .doc("Shows or hides the unmask copy that clears the stencil after the mask's subtree")
      .method("SetMaskParam",
              static_cast<void (M::*)(float, float, float, float, float, bool)>(&M::SetMaskParam))
      .method(
          "SetMaskParam",
          static_cast<void (M::*)(float, float, float, float, float, float, float, float, bool)>(
              &M::SetMaskParam))
      .doc(
          "(stencil, comparison, operation, writeMask, readMask[, childStencil, childComparison, "
          "childReadMask], stop): manual stencil values; stop switches to manual mode")
      .staticMethod("Revert", &M::Revert)
      .doc(
          "(node, newMaterial, checkActive, stencil, comparison, operation): writes the stencil "
          "test into every renderer and graphic from node down")
      .property("StencilID", &M::StencilID, &M::SetStencilID)
      .doc("The mask's stencil value (2^depth - 1 once set up)")
      .sharedProperty("AccuStencilID", &M::AccuStencilID)
      .doc("Stencil bits held by root masks in the process")
      .field("useSharedMat", &M::useSharedMat)
      .doc("Children with the same shader share one material copy")
      .field("stopBatch", &M::stopBatch)
      .doc("Manual mode: no stencil value of its own, no walk by itself")
      .field("enableMask", &M::enableMask)
      .doc("Write stencil properties at all")
      .field("clipAlpha", &M::clipAlpha)
      .doc("The mask graphic clips transparent pixels")
      .field("isRoot", &M::isRoot)
      .doc("Creates an unmask and holds a stencil bit")
      .property("uiElement", &M::uiElement)
      .doc("The mask's layout rectangle");
}

// Many members here are inputs that Init reads once: mask_sx, mask_sy, mask_width, line_offset and
// the line texture must be set before it is called. Init overwrites mask_row, mask_column,
// mask_scale, mask_spacing and mask_count, so values assigned to those earlier are lost. Assigning
// stencilID or writeMask changes only the number; SetStencil also passes it on to the materials
// already made.
void bindMaskStencil(luabind::Interpreter& lua) {
  using S = MaskStencil;
  Class<S>(lua, "MaskStencil")
      .base<engine::Component>()
      .method("Init", &S::Init)
      .doc("(maskWidth, maskHeight, rows, columns): lays out the grid and adds a click handler")
      .method("AddMask", &S::AddMask)
      .doc("(spriteIndex, row, column): places the next piece (row and column are not used)")
      .method("SetStencil", &S::SetStencil)
      .doc("(stencil, writeMask): the stencil value of the area, target and pieces")
      .property("Mask_Scale", &S::Mask_Scale)
      .doc("Scale of pieces and lines: own width / mask_width / columns")
      .field("baseImage", &S::baseImage)
      .doc("The image that writes the stencil area")
      .field("targetImage", &S::targetImage)
      .doc("The image shown inside the area")
      .property(
          "maskSprites",
          [](S& s) {
            std::vector<std::string> names;
            // A null sprite reads as an empty name, so the list keeps its length and its indices
            // still match those AddMask takes.
            for (const auto& sprite : s.maskSprites) names.push_back(sprite ? sprite->name() : "");
            return names;
          },
          [](S& s, std::vector<engine::Asset*> assets) {
            // The new list replaces the old one entirely. Pieces already placed keep the sprite
            // they were given.
            s.maskSprites.clear();
            // A null asset still takes a slot: for {a, null, b} the sprite of b stays at index 2.
            // Order matters, because the click handler picks pieces by the indices 0 to 3.
            for (engine::Asset* asset : assets)
              s.maskSprites.push_back(
                  asset ? engine::Sprite::fromImage(asset->name(), asset->bytes()) : nullptr);
          })
      .doc("Piece sprites: reads their names, takes a list of image assets")
      .method("SetLineTex",
              [](S& s, engine::Asset* asset) {
                if (!asset) {
                  // Passing nil is a valid way to remove the texture and counts as success; the
                  // next Init then creates its lines without one.
                  s.lineTex = nullptr;
                  return true;
                }
                // Decoded into a new texture first, so a failed decode returns with the previous
                // lineTex still in place.
                auto texture = std::make_shared<engine::Texture>(0, 0);
                if (!texture->loadImage(asset->bytes())) return false;
                s.lineTex = std::move(texture);
                return true;
              })
      .doc("The grid line texture from an image asset; false when it does not decode")
      .field("maskContent", &S::maskContent)
      .doc("Container of the pieces")
      .field("lineContent", &S::lineContent)
      .doc("Container of the grid lines")
      .field("staticReMask", &S::staticReMask)
      .doc("Optional image that writes the stencil again and follows the enclosing mask")
      .field("mask_sx", &S::mask_sx)
      .doc("Grid offset x in mask units")
      .field("mask_sy", &S::mask_sy)
      .doc("Grid offset y in mask units")
      .field("mask_width", &S::mask_width)
      .doc("Width of one piece in mask units")
      .field("mask_height", &S::mask_height)
      .doc("Height of one piece in mask units")
      .field("line_offset", &S::line_offset)
      .doc("Offset of the lines, times max(Mask_Scale, 0.4)")
      .field("stencilID", &S::stencilID)
      .doc("Stencil value of the area")
      .field("writeMask", &S::writeMask)
      .doc("Write mask of the area")
      .field("mask_row", &S::mask_row)
      .doc("Rows of the grid")
      .field("mask_column", &S::mask_column)
      .doc("Columns of the grid")
      .field("mask_scale", &S::mask_scale)
      .doc("Scale of pieces and lines")
      .field("mask_spacing", &S::mask_spacing)
      .doc("Distance between grid cells")
      .field("mask_count", &S::mask_count)
      .doc("Pieces placed")
      .field("listMaskPos", &S::listMaskPos)
      .doc("The grid positions")
      .property("listMaskImage",
                [](S& s) {
                  std::vector<Image*> out;
                  // Pieces whose image no longer exists are left out, so this list can be shorter
                  // than mask_count and its positions need not match the grid cells.
                  for (const auto& piece : s.listMaskImage)
                    if (Image* image = piece.get()) out.push_back(image);
                  return out;
                })
      .doc("The pieces placed")
      .field("updateStatic", &S::updateStatic)
      .doc("staticReMask follows staticParent each frame")
      .field("staticParent", &S::staticParent)
      .doc("The enclosing mask's node that staticReMask follows");
}

// Holds settings only; they are read when WeakEffect runs, so set them before that call.
void bindUIEffectWeak(luabind::Interpreter& lua) {
  Class<UIEffectWeak>(lua, "UIEffectWeak")
      .base<engine::Component>()
      .field("Preserve", &UIEffectWeak::Preserve)
      .doc("WeakEffect leaves this node as it is")
      .field("WeakColor", &UIEffectWeak::WeakColor)
      .doc("The graphic colour WeakEffect gives this node");
}
}  // namespace

// Keep the batch ahead of the mask, which derives from it.
void bindMaskClasses(luabind::Interpreter& lua) {
  bindUIEffectBatch(lua);
  bindUIEffectMask(lua);
  bindMaskStencil(lua);
  bindUIEffectWeak(lua);
}

}  // namespace morvane
