// The engine's UI, pointer input, audio and tween classes, under the global table "Engine".
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/texture.h"
#include "engine/audio/audio_source.h"
#include "engine/input.h"
#include "engine/render/particle_renderer.h"
#include "engine/render/snapshot.h"
#include "engine/runtime.h"
#include "engine/skeletal/skeleton_graphic.h"
#include "engine/template/scene_template.h"
#include "engine/tween/tween_manager.h"
#include "engine/tween/tweens.h"
#include "engine/ui/button.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/mesh_effects.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_element.h"
#include "engine/ui/value_controls.h"
#include "luabind/luabind.h"
#include "src/scripting/callback_kinds.h"
#include "src/scripting/host_bindings.h"
#include "src/scripting/skeletal_bindings.h"

namespace morvane {

namespace {
using namespace engine;
using luabind::Class;
using luabind::defaults;
using luabind::Value;

// Registers engine classes with the Lua interpreter, one binder function per class, and lets
// scripts add, find and replace components by kind name. bindEngineUiClasses runs the binders,
// base classes first, and takes most component binders from kComponentKinds, the table that
// AddComponent, GetComponent and replaceComponentByName also search. Script functions given as
// listeners or tween callbacks pass through luabind::hostFunction before an event or tween stores
// them. Value tweens travel as four floats: Packed turns a script's value into them and back,
// while text tweens animate a progress number instead. Input, tweens and pointer hits go through
// engine singletons, so those calls act on state shared by all scripts. The empty tag structs give
// tables with only static members a C++ type to bind.
struct InputTag {};
// Used by both bindTweens and bindTweenValueKinds, which add to the same Engine.Tweens table. The
// two must keep naming this tag with the same path.
struct TweenTag {};
struct SnapshotTag {};

// Gives the sprite decoder the asset's name along with its bytes. The result can be null, so a
// caller has to test it before storing it, as SetSprite does.
std::shared_ptr<Sprite> spriteFromAsset(const Asset& asset) {
  return Sprite::fromImage(asset.name(), asset.bytes());
}

// Supplies the members that the component binders below inherit through base<Component>(), so it
// has to run before them. Because Destroy takes effect at the end of the frame, a destroyed
// component can still be listed on its object for a while; that is why getByName and
// replaceComponentByName test destroyPending.
void bindComponent(luabind::Interpreter& lua) {
  Class<Component>(lua, "Engine.Component")
      .property("sceneObject", [](Component& c) { return &c.sceneObject(); })
      .property(
          "enabled", [](Component& c) { return c.enabled(); },
          [](Component& c, bool on) { c.setEnabled(on); })
      .property("typeName", [](Component& c) { return c.typeName(); })
      .doc("The component kind's name (\"Image\", \"WrapScroll\", ...)")
      .method("Destroy", [](Component& c) { c.destroy(); })
      .doc("Destroys the component at the end of the frame");
}

// Properties given a getter and a setter can be written; rect, size and worldRect have a getter
// alone, so scripts change them through the anchors, offsets or size methods. sizeDelta equals the
// full size only while both anchors coincide. In a parent 200 wide with anchors at 0.25 and 0.75,
// the anchors are 100 apart, so a sizeDelta.x of 20 gives a width of 120.
void bindUIElement(luabind::Interpreter& lua) {
  Class<UIElement>(lua, "Engine.UIElement")
      .base<Component>()
      .property("anchorMin", &UIElement::anchorMin, &UIElement::setAnchorMin)
      .doc("Lower-left anchor, as a fraction of the parent's rectangle")
      .property("anchorMax", &UIElement::anchorMax, &UIElement::setAnchorMax)
      .doc("Upper-right anchor, as a fraction of the parent's rectangle")
      .property("pivot", &UIElement::pivot, &UIElement::setPivot)
      .doc("The point the rectangle turns and scales about, as a fraction of its size")
      .property("anchoredPosition", &UIElement::anchoredPosition, &UIElement::setAnchoredPosition)
      .doc("The pivot's position relative to the anchors")
      .property("sizeDelta", &UIElement::sizeDelta, &UIElement::setSizeDelta)
      .doc("The size beyond the distance between the anchors")
      .property("offsetMin", &UIElement::offsetMin, &UIElement::setOffsetMin)
      .doc("The lower-left corner's offset from the lower-left anchor")
      .property("offsetMax", &UIElement::offsetMax, &UIElement::setOffsetMax)
      .doc("The upper-right corner's offset from the upper-right anchor")
      .property("rect", &UIElement::rect)
      .doc("The rectangle in local units, relative to the pivot")
      .property("size", &UIElement::size)
      .doc("The rectangle's width and height")
      .property("worldRect", &UIElement::worldRect)
      .doc("The rectangle in world (canvas) units")
      .method("SetSize", &UIElement::setSize)
      .doc("Sets width and height, keeping the pivot in place")
      .method("SetSizeWithCurrentAnchors", &UIElement::setSizeWithCurrentAnchors)
      .doc("Sets the size along one axis (0 horizontal, 1 vertical) for the current anchors")
      .method("StretchToParent", &UIElement::stretchToParent)
      .doc("Anchors the rectangle to fill its parent")
      .method("GetWorldCorners",
              [](UIElement& e) {
                // The corners are copied into a list of the script's own, so changing an entry
                // does not move the element.
                const auto c = e.worldCorners();
                return std::vector<Vec2>(c.begin(), c.end());
              })
      .doc("The four corners in world units: lower-left, upper-left, upper-right, lower-right")
      // The point in the rectangle (relative to its pivot), or nil when it cannot be mapped.
      .method("ScreenPointToLocal",
              [](UIElement& e, Vec2 screen) {
                // The function writes its result into local and reports success separately.
                // Returning nil on failure matters because (0, 0) is a valid answer: it is the
                // pivot itself.
                Vec2 local;
                return screenPointToLocalPointInRectangle(e, screen, local) ? Value::host(local)
                                                                            : Value();
              })
      .doc("A screen point in the rectangle's local units (relative to its pivot), or nil")
      .method("ContainsScreenPoint", &UIElement::containsScreenPoint)
      .doc("True when the screen point falls in the rectangle");
}

// A write to scaleFactor runs the canvas's setter, while sortingOrder and overrideSorting are
// stored straight into the members. isRootCanvas has no setter, since it follows from where the
// canvas sits in the hierarchy.
void bindCanvas(luabind::Interpreter& lua) {
  Class<Canvas>(lua, "Engine.Canvas")
      .base<Component>()
      .property("scaleFactor", &Canvas::scaleFactor, &Canvas::setScaleFactor)
      .doc("The scale applied to everything under the canvas")
      .field("sortingOrder", &Canvas::sortingOrder)
      .doc("Drawing order among canvases, lower first")
      .field("overrideSorting", &Canvas::overrideSorting)
      .doc("A canvas below another draws its graphics at its own sorting order")
      .property("isRootCanvas", &Canvas::isRootCanvas)
      .doc("True when no canvas is above this one");
}

// The settings are plain fields, so writing one runs no scaler code by itself. A script that
// changes several and needs the new scale in the same step sets them all first and then calls
// Apply once.
void bindCanvasScaler(luabind::Interpreter& lua) {
  Class<CanvasScaler>(lua, "Engine.CanvasScaler")
      .base<Component>()
      .field("uiScaleMode", &CanvasScaler::uiScaleMode)
      .doc("How the canvas scales: a ScaleMode value")
      .field("scaleFactor", &CanvasScaler::scaleFactor)
      .doc("The scale in ConstantPixelSize mode")
      .field("referenceResolution", &CanvasScaler::referenceResolution)
      .doc("The design resolution in ScaleWithScreenSize mode")
      .field("screenMatchMode", &CanvasScaler::screenMatchMode)
      .doc("How the screen is matched to the design resolution")
      .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
      .doc("0 matches the width, 1 the height, in between a blend")
      .method("Apply", &CanvasScaler::apply)
      .doc("Applies the scale to the canvas now")
      .enumeration<CanvasScaler::ScaleMode>(
          "ScaleMode", {{"ConstantPixelSize", CanvasScaler::ScaleMode::ConstantPixelSize},
                        {"ScaleWithScreenSize", CanvasScaler::ScaleMode::ScaleWithScreenSize}})
      .doc("ConstantPixelSize or ScaleWithScreenSize");
}

// Alpha values multiply down the hierarchy: a graphic with alpha 0.8 in a group at 0.5 shows at
// 0.4, and an outer group at 0.5 lowers that to 0.2 unless the inner group sets
// ignoreParentGroups. Alpha changes appearance alone; blocking or passing input is decided by the
// two input flags.
void bindCanvasGroup(luabind::Interpreter& lua) {
  Class<CanvasGroup>(lua, "Engine.CanvasGroup")
      .base<Component>()
      .field("alpha", &CanvasGroup::alpha)
      .doc("Opacity multiplied into everything below")
      .field("interactable", &CanvasGroup::interactable)
      .doc("False disables input below")
      .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .doc("False lets pointer hits pass through the group")
      .field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups)
      .doc("True ignores the groups above");
}

// Adds no members of its own. The class is still bound so that a mask has the inherited component
// members, such as enabled to switch it on and off and Destroy to remove it.
void bindRectMask(luabind::Interpreter& lua) {
  Class<RectMask>(lua, "Engine.RectMask").base<Component>();
}

// Also the base of Outline, so its row in kComponentKinds has to stay ahead of Outline's. The
// copy's opacity is a product: an effectColor alpha of 0.5 over a vertex alpha of 0.5 gives 0.25,
// so the shadow fades along with its graphic.
void bindShadow(luabind::Interpreter& lua) {
  Class<Shadow>(lua, "Engine.Shadow")
      .base<Component>()
      .field("effectColor", &Shadow::effectColor)
      .doc("Colour of the copy drawn under the graphic (alpha times the vertex alpha)")
      .field("effectDistance", &Shadow::effectDistance)
      .doc("Offset of the copy in the graphic's units");
}

// An outline is set up with the inherited effectColor and effectDistance, and needs Shadow to be
// bound already.
void bindOutline(luabind::Interpreter& lua) {
  Class<Outline>(lua, "Engine.Outline").base<Shadow>();
}

// Particles stay in the renderer's list until ClearParticles empties it, as far as these bindings
// go: AddParticle appends, and particleCount reads the length of that same list.
void bindParticleRenderer(luabind::Interpreter& lua) {
  Class<ParticleRenderer>(lua, "Engine.ParticleRenderer")
      .base<Component>()
      .field("sortingOrder", &ParticleRenderer::sortingOrder)
      .doc("Draw order against the canvas' graphics (0 for a plain canvas)")
      .method("AddParticle",
              [](ParticleRenderer& r, float x, float y, float size) {
                // The colour is fixed at opaque white, so scripts choose position and size only.
                // The point is built from x and y, and the size follows it as a separate argument.
                r.addParticle({x, y}, size, {1, 1, 1, 1});
              })
      .doc("Adds a white square particle of the size centred at (x, y) in the object's units")
      .method("ClearParticles", [](ParticleRenderer& r) { r.particles.clear(); })
      .doc("Removes every particle")
      .property("particleCount", [](ParticleRenderer& r) { return r.particles.size(); })
      .doc("Number of particles drawn")
      .method("GetMaterialFloat",
              [](ParticleRenderer& r, const std::string& name) {
                // The material is tested before it is used, and a property it lacks gives nil
                // rather than 0, so a script can tell a missing property from one set to zero.
                // Widening to double keeps the float's rounding: a stored 0.1 reads back as about
                // 0.1000000015.
                return r.material && r.material->hasProperty(name)
                           ? Value(static_cast<double>(r.material->getFloat(name)))
                           : Value();
              })
      .doc("A float property of the renderer's material, or nil");
}

// The sizes use -1 for unset, so 0 is a real request: a minWidth of 0 asks for no minimum, whereas
// -1 leaves the element without a say. A script that wants to withdraw a value has to write -1,
// not 0.
void bindLayoutElement(luabind::Interpreter& lua) {
  Class<LayoutElement>(lua, "Engine.LayoutElement")
      .base<Component>()
      .field("ignoreLayout", &LayoutElement::ignoreLayout)
      .doc("True leaves the element out of its group's layout")
      .field("minWidth", &LayoutElement::minWidth)
      .doc("The least width a layout gives it (-1 unset)")
      .field("minHeight", &LayoutElement::minHeight)
      .doc("The least height a layout gives it (-1 unset)")
      .field("preferredWidth", &LayoutElement::preferredWidth)
      .doc("The width a layout gives it when there is room (-1 unset)")
      .field("preferredHeight", &LayoutElement::preferredHeight)
      .doc("The height a layout gives it when there is room (-1 unset)")
      .field("flexibleWidth", &LayoutElement::flexibleWidth)
      .doc("Its share of spare width (-1 unset)")
      .field("flexibleHeight", &LayoutElement::flexibleHeight)
      .doc("Its share of spare height (-1 unset)");
}

// Holds what the linear and grid groups share. It has no row in kComponentKinds, so scripts cannot
// add a plain LayoutGroup by name, and bindEngineUiClasses calls this binder directly before the
// derived ones. The preferred sizes are asked of the group on each read, with axis 0 for width and
// 1 for height.
void bindLayoutGroup(luabind::Interpreter& lua) {
  Class<LayoutGroup>(lua, "Engine.LayoutGroup")
      .base<Component>()
      .property("padding",
                [](LayoutGroup& g) {
                  // Builds a new list on each read, in the same order SetPadding takes. Changing
                  // an entry of the list leaves the group's padding as it was; scripts write it
                  // back through SetPadding.
                  return std::vector<float>{g.padding.left, g.padding.right, g.padding.top,
                                            g.padding.bottom};
                })
      .doc("The padding as {left, right, top, bottom}")
      .method("SetPadding",
              [](LayoutGroup& g, float l, float r, float t, float b) {
                // Replaces all four sides at once, so a script that wants to change one has to
                // pass the other three again. Nothing is laid out here; SetLayout does that at
                // once when it is needed.
                g.padding = {l, r, t, b};
              })
      .doc("Sets the padding (left, right, top, bottom)")
      .field("childAlignment", &LayoutGroup::childAlignment)
      .doc("Where the children sit in spare room (an Engine.TextAnchor value)")
      .method("SetLayout", &LayoutGroup::setLayout)
      .doc("Lays the children out now")
      .property("preferredWidth", [](LayoutGroup& g) { return g.sizes(0).preferred; })
      .doc("The width the children and padding want")
      .property("preferredHeight", [](LayoutGroup& g) { return g.sizes(1).preferred; })
      .doc("The height the children and padding want");
}

// Sits between LayoutGroup and the horizontal and vertical groups, and like LayoutGroup it has no
// row in kComponentKinds. Spacing goes between children and not around them: three children 50
// wide with a spacing of 10 take 3 * 50 + 2 * 10 = 170, before padding. The control flags decide
// whether the group sets a child's size at all, and the expand flags decide what happens to spare
// room.
void bindLinearLayoutGroup(luabind::Interpreter& lua) {
  Class<LinearLayoutGroup>(lua, "Engine.LinearLayoutGroup")
      .base<LayoutGroup>()
      .field("spacing", &LinearLayoutGroup::spacing)
      .doc("Space between children")
      .field("childControlWidth", &LinearLayoutGroup::childControlWidth)
      .doc("True sets the children's widths")
      .field("childControlHeight", &LinearLayoutGroup::childControlHeight)
      .doc("True sets the children's heights")
      .field("childForceExpandWidth", &LinearLayoutGroup::childForceExpandWidth)
      .doc("True spreads spare width over the children")
      .field("childForceExpandHeight", &LinearLayoutGroup::childForceExpandHeight)
      .doc("True spreads spare height over the children")
      .field("reverseArrangement", &LinearLayoutGroup::reverseArrangement)
      .doc("True lays the children out last first");
}

// Adds a name and a type but no members: the settings come from LinearLayoutGroup and the padding
// from LayoutGroup above that. Both must be bound before this runs.
void bindHorizontalLayoutGroup(luabind::Interpreter& lua) {
  Class<HorizontalLayoutGroup>(lua, "Engine.HorizontalLayoutGroup").base<LinearLayoutGroup>();
}

void bindVerticalLayoutGroup(luabind::Interpreter& lua) {
  Class<VerticalLayoutGroup>(lua, "Engine.VerticalLayoutGroup").base<LinearLayoutGroup>();
}

// Derives from LayoutGroup directly, so the child control and expand flags of the linear groups
// are not available here; cellSize sets the size instead. constraintCount counts only while
// constraint is one of the fixed kinds. With a fixed count of 3 columns, 7 children take 3 rows,
// the last holding one.
void bindGridLayoutGroup(luabind::Interpreter& lua) {
  Class<GridLayoutGroup>(lua, "Engine.GridLayoutGroup")
      .base<LayoutGroup>()
      .field("cellSize", &GridLayoutGroup::cellSize)
      .doc("The size of every cell")
      .field("spacing", &GridLayoutGroup::spacing)
      .doc("Space between cells, per axis")
      .field("startCorner", &GridLayoutGroup::startCorner)
      .doc("The corner the first cell is in")
      .field("startAxis", &GridLayoutGroup::startAxis)
      .doc("The axis cells fill first")
      .field("constraint", &GridLayoutGroup::constraint)
      .doc("Flexible, fixed column count or fixed row count")
      .field("constraintCount", &GridLayoutGroup::constraintCount)
      .doc("The column or row count of a fixed constraint");
}

// The two fits are independent, so a text box can keep its width and grow in height. Writing a fit
// stores the choice only; Apply resizes at once, which helps when a script reads the size straight
// afterwards.
void bindContentSizeFitter(luabind::Interpreter& lua) {
  Class<ContentSizeFitter>(lua, "Engine.ContentSizeFitter")
      .base<Component>()
      .field("horizontalFit", &ContentSizeFitter::horizontalFit)
      .doc("Unconstrained, min size or preferred size, for the width")
      .field("verticalFit", &ContentSizeFitter::verticalFit)
      .doc("Unconstrained, min size or preferred size, for the height")
      .method("Apply", &ContentSizeFitter::apply)
      .doc("Resizes the rectangle now");
}

// content and viewport point at elements that live elsewhere in the scene; setting one here swaps
// the pointer and does not move or reparent anything. decelerationRate is a share per second, so
// smaller values stop sooner: at 0.5, a glide of 100 units per second is down to 50 after one
// second and 25 after two.
void bindScrollView(luabind::Interpreter& lua) {
  Class<ScrollView>(lua, "Engine.ScrollView")
      .base<Component>()
      .property(
          "content", [](ScrollView& s) { return s.content; },
          [](ScrollView& s, UIElement* e) { s.content = e; })
      .doc("The rectangle that scrolls")
      .property(
          "viewport", [](ScrollView& s) { return s.viewport; },
          [](ScrollView& s, UIElement* e) { s.viewport = e; })
      .doc("The rectangle the content shows through")
      .field("horizontal", &ScrollView::horizontal)
      .doc("True scrolls horizontally")
      .field("vertical", &ScrollView::vertical)
      .doc("True scrolls vertically")
      .field("movementType", &ScrollView::movementType)
      .doc("Unrestricted, Elastic or Clamped")
      .field("elasticity", &ScrollView::elasticity)
      .doc("How fast elastic edges pull back")
      .field("inertia", &ScrollView::inertia)
      .doc("True keeps moving after a release")
      .field("decelerationRate", &ScrollView::decelerationRate)
      .doc("The share of speed kept per second while gliding")
      .field("velocity", &ScrollView::velocity)
      .doc("The content's speed in units per second")
      .property("dragging", &ScrollView::dragging)
      .doc("True while a pointer drags the content")
      .property("normalizedPosition", &ScrollView::normalizedPosition,
                &ScrollView::setNormalizedPosition)
      .doc("Scroll position from 0 to 1 per axis")
      .method("StopMovement", &ScrollView::stopMovement)
      .doc("Stops gliding at once")
      .method("AddValueChangedListener",
              [](ScrollView& s, kinds::UiVector2Action fn) {
                // The function is moved into the wrapper, so fn must not be used after this line.
                // The returned id is what RemoveValueChangedListener needs, so a script that wants
                // to unsubscribe later has to keep it.
                return s.onValueChanged.addListener(luabind::hostFunction(std::move(fn)));
              })
      .doc("Calls fn(normalized position) whenever it changes; returns an id")
      .method("RemoveValueChangedListener",
              [](ScrollView& s, double id) {
                // Lua hands the id over as a double, and the event wants its own Id type. The cast
                // is exact for whole numbers up to 2^53, so an id passed back unchanged finds the
                // same listener.
                s.onValueChanged.removeListener(static_cast<UIEvent<Vec2>::Id>(id));
              })
      .doc("Removes a listener by its id");
}

// Shared base of Image, RawImage and Text; it has no row in kComponentKinds and is bound ahead of
// that table. color and alpha go through setters, and alpha is one part of the same colour, so
// writing color replaces an alpha set earlier. Reading vertexCount builds the whole mesh just to
// count it, so it suits checks better than per-frame use.
void bindGraphic(luabind::Interpreter& lua) {
  Class<Graphic>(lua, "Engine.Graphic")
      .base<Component>()
      .property("color", &Graphic::color, &Graphic::setColor)
      .doc("The tint colour")
      .property("alpha", &Graphic::alpha, &Graphic::setAlpha)
      .doc("The colour's alpha")
      .field("raycastTarget", &Graphic::raycastTarget)
      .doc("True takes pointer hits")
      .property("preferredWidth", &Graphic::preferredWidth)
      .doc("The width the content wants")
      .property("preferredHeight", &Graphic::preferredHeight)
      .doc("The height the content wants")
      .property("vertexCount", [](Graphic& g) { return g.buildMesh().vertices.size(); })
      .doc("How many vertices the mesh has now")
      .method("GetMaterialFloat",
              [](Graphic& g, const std::string& name) {
                // Nil covers two cases, a graphic without a material of its own and a material
                // without that property. A script can separate them with materialShader, which is
                // an empty string in the first case.
                return g.material && g.material->hasProperty(name)
                           ? Value(static_cast<double>(g.material->getFloat(name)))
                           : Value();
              })
      .doc("A float property of the graphic's material (\"_Stencil\", ...), or nil")
      .property("materialShader",
                [](Graphic& g) { return g.material ? g.material->shader() : std::string(); })
      .doc("The shader name of the graphic's material (\"\" for the default)");
}

// The fill settings matter while type is Filled. The meaning of fillOrigin depends on fillMethod,
// an edge or a corner, so the two should be chosen together. The nested Type and FillMethod tables
// at the end supply the values for those two fields.
void bindImage(luabind::Interpreter& lua) {
  Class<Image>(lua, "Engine.Image")
      .base<Graphic>()
      .property("fillAmount", &Image::fillAmount, &Image::setFillAmount)
      .doc("How much of a Filled image shows, 0 to 1")
      .field("type", &Image::type)
      .doc("Simple, Sliced or Filled")
      .field("fillMethod", &Image::fillMethod)
      .doc("How a Filled image fills (a FillMethod value)")
      .field("fillOrigin", &Image::fillOrigin)
      .doc("The edge or corner filling starts from")
      .field("fillClockwise", &Image::fillClockwise)
      .doc("True fills radial methods clockwise")
      .field("preserveAspect", &Image::preserveAspect)
      .doc("True keeps the sprite's aspect ratio")
      .property("spriteName", [](Image& i) { return i.sprite ? i.sprite->name() : std::string(); })
      .doc("The sprite's name, or empty")
      // A sprite from an image asset's bytes; false (sprite unchanged) when they do not decode.
      .method("SetSprite",
              [](Image& i, Asset* asset) {
                // Clearing counts as success and returns true, which leaves false to mean one
                // thing: the image did not decode.
                if (!asset) {
                  i.sprite = nullptr;
                  return true;
                }
                // Decoding goes into a local first and the member is assigned after the check.
                // Assigning directly would blank the image whenever an asset turned out to be
                // unreadable.
                auto sprite = spriteFromAsset(*asset);
                if (!sprite) return false;
                i.sprite = std::move(sprite);
                return true;
              })
      .doc("Sets the sprite from an image asset (nil clears it); false when it does not decode")
      .method("SetNativeSize", &Image::setNativeSize)
      .doc("Sizes the rectangle to the sprite")
      .enumeration<Image::Type>("Type", {{"Simple", Image::Type::Simple},
                                         {"Sliced", Image::Type::Sliced},
                                         {"Filled", Image::Type::Filled}})
      .doc("Simple, Sliced or Filled")
      .enumeration<Image::FillMethod>("FillMethod", {{"Horizontal", Image::FillMethod::Horizontal},
                                                     {"Vertical", Image::FillMethod::Vertical},
                                                     {"Radial90", Image::FillMethod::Radial90},
                                                     {"Radial180", Image::FillMethod::Radial180},
                                                     {"Radial360", Image::FillMethod::Radial360}})
      .doc("Horizontal, Vertical, Radial90, Radial180 or Radial360");
}

// Shows a whole texture or part of it, without the sprite settings of Image. uvRect is in
// fractions, so on a texture 256 wide an x of 0.5 and a width of 0.25 show the 64 columns starting
// at column 128.
void bindRawImage(luabind::Interpreter& lua) {
  Class<RawImage>(lua, "Engine.RawImage")
      .base<Graphic>()
      .field("uvRect", &RawImage::uvRect)
      .doc("The part of the texture shown, in texture fractions")
      .method("SetTexture",
              [](RawImage& r, Asset* asset) {
                // As with Image.SetSprite, nil removes the picture and reports success.
                if (!asset) {
                  r.texture = nullptr;
                  return true;
                }
                // Starts as an empty 0 by 0 texture that loadImage fills. A new object is made
                // each time rather than reloading r.texture, so a failed load leaves the old
                // picture showing and other holders of the old texture see no change.
                auto texture = std::make_shared<Texture>(0, 0);
                if (!texture->loadImage(asset->bytes())) return false;
                r.texture = std::move(texture);
                return true;
              })
      .doc("Sets the texture from an image asset (nil clears it); false when it does not decode");
}

// lineCount lays the text out on each read to count the lines, so store the result rather than
// reading it in a loop. font and fontName describe the font actually drawn with, which may be the
// fallback. SetFont treats nil differently from SetSprite and SetTexture: the test on asset fails
// first, so it returns false and leaves the font alone.
void bindText(luabind::Interpreter& lua) {
  Class<Text>(lua, "Engine.Text")
      .base<Graphic>()
      .field("text", &Text::text)
      .doc("The text shown")
      .field("fontSize", &Text::fontSize)
      .doc("The font size in points")
      .field("fontStyle", &Text::fontStyle)
      .doc("Normal, Bold, Italic or BoldAndItalic")
      .field("lineSpacing", &Text::lineSpacing)
      .doc("Line height factor")
      .field("supportRichText", &Text::supportRichText)
      .doc("True reads markup tags")
      .field("alignment", &Text::alignment)
      .doc("Where the text sits (an Engine.TextAnchor value)")
      .field("horizontalOverflow", &Text::horizontalOverflow)
      .doc("Wrap or Overflow")
      .field("verticalOverflow", &Text::verticalOverflow)
      .doc("Truncate or Overflow")
      .property("fontName", [](Text& t) { return t.activeFont().name(); })
      .doc("The font in use")
      .property("font", [](Text& t) { return &t.activeFont(); })
      .doc("The font the text draws with (its own, or the fallback)")
      .property("lineCount", [](Text& t) { return t.generate().lines().size(); })
      .doc("How many lines the text takes now")
      .method("SetFont", [](Text& t, Asset* asset) { return asset && t.setFontAsset(*asset); })
      .doc("Sets the font from a font asset; false when it does not load");
  // Registered directly under Engine rather than under Engine.Text, because two classes use it:
  // Text.alignment and LayoutGroup.childAlignment.
  luabind::Enum<TextAnchor>(lua, "Engine.TextAnchor")
      .value("UpperLeft", TextAnchor::UpperLeft)
      .value("UpperCenter", TextAnchor::UpperCenter)
      .value("UpperRight", TextAnchor::UpperRight)
      .value("MiddleLeft", TextAnchor::MiddleLeft)
      .value("MiddleCenter", TextAnchor::MiddleCenter)
      .value("MiddleRight", TextAnchor::MiddleRight)
      .value("LowerLeft", TextAnchor::LowerLeft)
      .value("LowerCenter", TextAnchor::LowerCenter)
      .value("LowerRight", TextAnchor::LowerRight);
  // Values for Text.fontStyle. Bold and italic together is a value of its own, so scripts pick one
  // entry and do not add two.
  luabind::Enum<FontStyle>(lua, "Engine.FontStyle")
      .value("Normal", FontStyle::Normal)
      .value("Bold", FontStyle::Bold)
      .value("Italic", FontStyle::Italic)
      .value("BoldAndItalic", FontStyle::BoldAndItalic);
}

// Press lets scripts and tests run the click path without a pointer. RemoveAllClickListeners
// empties the whole event, including listeners that other scripts added, so code that shares a
// button should keep its ids and use RemoveClickListener.
void bindButton(luabind::Interpreter& lua) {
  Class<Button>(lua, "Engine.Button")
      .base<Component>()
      .property("interactable", &Button::interactable, &Button::setInteractable)
      .doc("False ignores clicks")
      .method("AddClickListener",
              [](Button& b, kinds::UiAction fn) {
                // A click carries no data, so the listener is called without arguments; a script
                // that needs to know which button was clicked captures it in the function.
                return b.onClick.addListener(luabind::hostFunction(std::move(fn)));
              })
      .doc("Calls fn() on every click; returns an id")
      .method(
          "RemoveClickListener",
          [](Button& b, double id) { b.onClick.removeListener(static_cast<UIEvent<>::Id>(id)); })
      .doc("Removes a click listener by its id")
      .method("RemoveAllClickListeners", [](Button& b) { b.onClick.removeAllListeners(); })
      .doc("Removes every click listener")
      .property("clickListenerCount", [](Button& b) { return b.onClick.listenerCount(); })
      .doc("How many click listeners there are")
      .method("Press", &Button::press)
      .doc("Clicks the button as a pointer would");
}

// setIsOn takes a second argument that says whether to notify. A member pointer cannot carry a
// default argument, so the property uses a lambda that leaves it out, and SetIsOnWithoutNotify
// passes false. The silent form suits filling a settings page from stored values, where the
// listeners would otherwise react as if the user had changed something.
void bindToggle(luabind::Interpreter& lua) {
  Class<Toggle>(lua, "Engine.Toggle")
      .base<Component>()
      .property(
          "isOn", [](Toggle& t) { return t.isOn(); }, [](Toggle& t, bool on) { t.setIsOn(on); })
      .doc("On or off; setting it to a new value tells the listeners")
      .field("interactable", &Toggle::interactable)
      .doc("False ignores the pointer")
      .method("SetIsOnWithoutNotify", [](Toggle& t, bool on) { t.setIsOn(on, false); })
      .doc("Sets the state without telling the listeners")
      .method("AddValueChangedListener",
              [](Toggle& t, kinds::UiBoolAction fn) {
                // The listener receives the new state as its argument, so it need not read isOn
                // again.
                return t.onValueChanged.addListener(luabind::hostFunction(std::move(fn)));
              })
      .doc("Calls the function with the new state on each change; returns the listener's id")
      .method("RemoveValueChangedListener",
              [](Toggle& t, double id) {
                t.onValueChanged.removeListener(static_cast<UIEvent<bool>::Id>(id));
              })
      .doc("Removes a listener by its id; its function is released");
}

// The value is kept inside the range, so set the range before the value: with the default range of
// 0 to 1, writing 5 before raising maxValue to 10 cannot keep the 5. normalizedValue maps the
// range to 0..1, so 15 in a range of 10 to 20 reads as 0.5. As with Toggle, the silent setter
// passes false for the notify argument.
void bindSlider(luabind::Interpreter& lua) {
  Class<Slider>(lua, "Engine.Slider")
      .base<Component>()
      .property(
          "value", [](Slider& s) { return s.value(); }, [](Slider& s, float v) { s.setValue(v); })
      .doc("The value, kept in the range (whole with wholeNumbers)")
      .property("minValue", &Slider::minValue, &Slider::setMinValue)
      .doc("The range's low end (0)")
      .property("maxValue", &Slider::maxValue, &Slider::setMaxValue)
      .doc("The range's high end (1)")
      .property("wholeNumbers", &Slider::wholeNumbers, &Slider::setWholeNumbers)
      .doc("Rounds the value to whole numbers")
      .property("normalizedValue", &Slider::normalizedValue, &Slider::setNormalizedValue)
      .doc("The value as 0..1 of the range")
      .field("interactable", &Slider::interactable)
      .doc("False ignores the pointer")
      .method("SetValueWithoutNotify", [](Slider& s, float v) { s.setValue(v, false); })
      .doc("Sets the value without telling the listeners")
      .method("AddValueChangedListener",
              [](Slider& s, kinds::UiFloatAction fn) {
                return s.onValueChanged.addListener(luabind::hostFunction(std::move(fn)));
              })
      .doc("Calls the function with the new value on each change; returns the listener's id")
      .method("RemoveValueChangedListener",
              [](Slider& s, double id) {
                s.onValueChanged.removeListener(static_cast<UIEvent<float>::Id>(id));
              })
      .doc("Removes a listener by its id; its function is released");
}

// The value is an index into options, counting from 0, whereas Lua lists usually count from 1: the
// first entry of a Lua list is value 0 here. options is a plain field, so replacing the list runs
// no dropdown code, and a script that does so should also choose the value it wants. captionText
// can only be read, as it follows from the choice.
void bindDropdown(luabind::Interpreter& lua) {
  Class<Dropdown>(lua, "Engine.Dropdown")
      .base<Component>()
      .property(
          "value", [](Dropdown& d) { return d.value(); }, [](Dropdown& d, int v) { d.setValue(v); })
      .doc("The chosen option's index from 0")
      .property("captionText", &Dropdown::captionText)
      .doc("The chosen option's text")
      .field("options", &Dropdown::options)
      .doc("The options' texts")
      .field("interactable", &Dropdown::interactable)
      .doc("False ignores the pointer")
      .method("SetValueWithoutNotify", [](Dropdown& d, int v) { d.setValue(v, false); })
      .doc("Chooses an option without telling the listeners")
      .method("AddValueChangedListener",
              [](Dropdown& d, kinds::UiIntAction fn) {
                return d.onValueChanged.addListener(luabind::hostFunction(std::move(fn)));
              })
      .doc("Calls the function with the chosen index on each change; returns the listener's id")
      .method("RemoveValueChangedListener",
              [](Dropdown& d, double id) {
                d.onValueChanged.removeListener(static_cast<UIEvent<int>::Id>(id));
              })
      .doc("Removes a listener by its id; its function is released");
}

// The listener methods of one of the field's string events.
template <UIEvent<std::string> InputField::*event>
double addTextListener(InputField& f, kinds::UiStringAction fn) {
  // The template argument is a pointer to one of InputField's event members, and f.*event picks
  // that event on this field. One body therefore serves value-changed, end-edit and submit, with a
  // separate instance for each. The id is returned as a double, the number type the remove
  // function takes.
  return static_cast<double>((f.*event).addListener(luabind::hostFunction(std::move(fn))));
}
// Counterpart of addTextListener. It searches only the event named by its template argument, so an
// id has to go to the remover of the event it came from.
template <UIEvent<std::string> InputField::*event>
void removeTextListener(InputField& f, double id) {
  (f.*event).removeListener(static_cast<UIEvent<std::string>::Id>(id));
}

// Setters that affect what is on screen write the member and then call updateLabel, so the display
// never waits for the next keystroke; lineType and interactable need no such step and are plain
// fields. The six listener methods are instances of the two templates above. Every add method must
// stay paired with a remover for the same event.
void bindInputField(luabind::Interpreter& lua) {
  using F = InputField;
  Class<InputField>(lua, "Engine.InputField")
      .base<Component>()
      .property(
          "text", [](F& f) { return f.text(); }, [](F& f, const std::string& t) { f.setText(t); })
      .doc("The field's text (cut to characterLimit when set; onValueChanged hears a change)")
      .property("displayedText", &F::displayedText)
      .doc("What the text component shows: the text, or asterisks for a password")
      .property(
          "textComponent", [](F& f) { return f.textComponent.get(); },
          [](F& f, Text* t) {
            // The new component is stored before updateLabel runs, because the refresh is meant
            // for it. Without the refresh it would go on showing whatever text it held before it
            // was attached.
            f.textComponent = t;
            f.updateLabel();
          })
      .doc("The Text that shows the field's text")
      .property(
          "placeholder", [](F& f) { return f.placeholder.get(); },
          [](F& f, Graphic* g) {
            // Whether a placeholder shows depends on the field being empty, so a newly attached
            // one has to be brought in line at once. Otherwise it could cover text that is already
            // there.
            f.placeholder = g;
            f.updateLabel();
          })
      .doc("The graphic shown while the text is empty")
      .property("characterLimit", &F::characterLimit, &F::setCharacterLimit)
      .doc("Most UTF-16 units the text holds; 0 is no limit (a lower limit cuts the text)")
      .property(
          "contentType", [](F& f) { return f.contentType; },
          [](F& f, InputField::ContentType type) {
            f.contentType = type;
            f.updateLabel();  // a password shows masked at once
          })
      .doc("Engine.InputField.ContentType: Standard, IntegerNumber, DecimalNumber or Password")
      .field("lineType", &F::lineType)
      .doc("Engine.InputField.LineType: SingleLine, MultiLineSubmit or MultiLineNewline")
      .field("interactable", &F::interactable)
      .doc("Whether a click starts editing")
      .property("isFocused", &F::isFocused)
      .doc("Whether the field is being edited")
      .method("ActivateInputField", &F::activate)
      .doc("Starts editing, as a click does")
      .method("DeactivateInputField", &F::deactivate)
      .doc("Ends editing (onEndEdit hears the text)")
      .property(
          "onValidateInput", [](F& f) { return f.onValidateInput; },
          [](F& f, kinds::InputValidation fn) {
            // There is one validator and not a list, so setting a function replaces the earlier
            // one. It runs per UTF-16 unit: a character outside the basic plane, such as most
            // emoji, arrives as two calls with half a character each, and a validator that drops
            // one half should drop the other too.
            f.onValidateInput = luabind::hostFunction(std::move(fn));
          })
      .doc(
          "function(text, charIndex, addedChar) -> char, called for every UTF-16 unit typed "
          "(numbers); 0 drops it; nil removes the function")
      .method("AddValueChangedListener", &addTextListener<&F::onValueChanged>)
      .doc("Adds function(text) called when the text changes; returns the listener's id")
      .method("RemoveValueChangedListener", &removeTextListener<&F::onValueChanged>)
      .doc("Removes a value-changed listener by id")
      .method("AddEndEditListener", &addTextListener<&F::onEndEdit>)
      .doc("Adds function(text) called when editing ends; returns the listener's id")
      .method("RemoveEndEditListener", &removeTextListener<&F::onEndEdit>)
      .doc("Removes an end-edit listener by id")
      .method("AddSubmitListener", &addTextListener<&F::onSubmit>)
      .doc("Adds function(text) called when Return ends editing; returns the listener's id")
      .method("RemoveSubmitListener", &removeTextListener<&F::onSubmit>)
      .doc("Removes a submit listener by id");
  // Placed under the class's own table, so scripts write Engine.InputField.ContentType.Password.
  // The values are for the contentType property, whose setter refreshes the label.
  luabind::Enum<InputField::ContentType>(lua, "Engine.InputField.ContentType")
      .value("Standard", InputField::ContentType::Standard)
      .value("IntegerNumber", InputField::ContentType::IntegerNumber)
      .value("DecimalNumber", InputField::ContentType::DecimalNumber)
      .value("Password", InputField::ContentType::Password);
  luabind::Enum<InputField::LineType>(lua, "Engine.InputField.LineType")
      .value("SingleLine", InputField::LineType::SingleLine)
      .value("MultiLineSubmit", InputField::LineType::MultiLineSubmit)
      .value("MultiLineNewline", InputField::LineType::MultiLineNewline);
}

// SetClip is registered twice, for an asset to decode and for a clip that already exists, and both
// forms return a boolean so scripts can treat them alike. Nil gives the same outcome in either
// form: no clip, and true. clipLength is 0 without a clip, so scripts should test it before
// dividing time by it.
void bindAudioSource(luabind::Interpreter& lua) {
  Class<AudioSource>(lua, "Engine.AudioSource")
      .base<Component>()
      .field("loop", &AudioSource::loop)
      .doc("True starts again at the end")
      .field("mute", &AudioSource::mute)
      .doc("True silences it while it plays on")
      .property("volume", &AudioSource::volume, &AudioSource::setVolume)
      .doc("Volume from 0 to 1")
      .property("time", &AudioSource::time, &AudioSource::setTime)
      .doc("Play position in seconds")
      .property("isPlaying", &AudioSource::isPlaying)
      .doc("True while playing")
      .property("clipName", [](AudioSource& s) { return s.clip ? s.clip->name() : std::string(); })
      .doc("The clip's name, or empty")
      .property("clipLength", [](AudioSource& s) { return s.clip ? s.clip->length() : 0.0; })
      .doc("The clip's length in seconds, or 0")
      // A clip from an audio asset (WAV or OGG Vorbis); false when its header does not read.
      .method("SetClip",
              [](AudioSource& s, Asset* asset) {
                // Removes the clip and returns true, keeping false for an asset that cannot be
                // read.
                if (!asset) {
                  s.clip = nullptr;
                  return true;
                }
                // Held in a local until it is known to be valid, so a bad asset leaves the current
                // clip in place.
                auto clip = AudioClip::fromAsset(*asset);
                if (!clip) return false;
                s.clip = std::move(clip);
                return true;
              })
      .doc(
          "Sets the clip from an audio asset (WAV or OGG Vorbis; nil clears it); false when it "
          "does not read")
      .method("SetClip",
              [](AudioSource& s, std::shared_ptr<AudioClip> clip) {
                // Nothing is decoded here, so it cannot fail; true is returned to match the asset
                // form.
                s.clip = std::move(clip);
                return true;
              })
      .doc("Sets a clip made by Engine.AudioClip.Create (or nil)")
      .method("Play", &AudioSource::play)
      .doc("Plays the clip from the start")
      .method("Stop", &AudioSource::stop)
      .doc("Stops and rewinds")
      .method("Pause", &AudioSource::pause)
      .doc("Pauses at the current position")
      .method("UnPause", &AudioSource::unPause)
      .doc("Resumes after a pause");
}

// The scripted calls feed the Input singleton, so they take the same route as real pointers from
// there on. A gesture is a TouchDown, some TouchMove calls and a TouchUp with the same finger id,
// spread over frames if the drag should be seen to move. The count and lookup methods report the
// touches the singleton holds at the time of the call.
void bindInput(luabind::Interpreter& lua) {
  Class<Touch>(lua, "Engine.Touch")
      .field("fingerId", &Touch::fingerId)
      .doc("The finger's id, kept from down to up")
      .field("position", &Touch::position)
      .doc("Screen position in pixels from the bottom-left corner")
      .field("deltaPosition", &Touch::deltaPosition)
      .doc("How far the finger moved this frame")
      .field("pressPosition", &Touch::pressPosition)
      .doc("Where the finger went down")
      .field("deltaTime", &Touch::deltaTime)
      .doc("Seconds between the finger's last two changes")
      .property("phase", [](Touch& t) { return std::string(Touch::phaseName(t.phase)); })
      .doc("Began, Moved, Stationary, Ended or Canceled");
  // Scripted touches for tests: applied at the next frame's pointer-event update.
  Class<InputTag>(lua, "Engine.Input")
      .staticMethod(
          "TouchDown",
          [](float x, float y, int f) {
            // The finger id defaults to 0, so one-finger scripts can leave it out. A pinch needs
            // two different ids, and each later move or lift must repeat the id its touch went
            // down with.
            Input::instance().touchDown({x, y}, f);
          },
          defaults(0))
      .doc(
          "A scripted touch (finger id) goes down at a screen point, at the next frame's pointer "
          "update")
      .staticMethod(
          "TouchMove",
          [](float x, float y, int f) {
            Input::instance().touchMove({x, y}, f);
          },
          defaults(0))
      .doc("A scripted touch moves to a screen point")
      .staticMethod(
          "TouchUp",
          [](float x, float y, int f) {
            Input::instance().touchUp({x, y}, f);
          },
          defaults(0))
      .doc("A scripted touch lifts at a screen point")
      .staticMethod(
          "Tap",
          [](float x, float y, int f) {
            Input::instance().tap({x, y}, f);
          },
          defaults(0))
      .doc("A scripted tap (down and up) at a screen point")
      .staticMethod("TypeText", [](const std::string& text) { Input::instance().typeText(text); })
      .doc(
          "Types text into the field being edited at the next pointer update (a line feed acts "
          "as Return, \"\\b\" as Backspace)")
      .staticMethod("PressKey",
                    [](const std::string& name) {
                      // The name is looked up first and an unknown one raises an error that lists
                      // the accepted names. A typo in a test script then fails where it was made
                      // instead of quietly pressing nothing.
                      auto key = TextInputEvent::keyNamed(name);
                      if (!key)
                        throw std::runtime_error("Engine.Input.PressKey: unknown key \"" + name +
                                                 "\" (Return, Backspace or Escape)");
                      Input::instance().pressKey(*key);
                    })
      .doc("Presses Return, Backspace or Escape in the field being edited")
      .staticProperty("touchCount", [] { return Input::instance().touchCount(); })
      .doc("How many touches are down")
      .staticMethod("GetTouchPosition",
                    [](int i) {
                      // Indices run from 0 to touchCount - 1: with two touches, 0 and 1 give
                      // positions while 2 and -1 give nil. The range test has to come before
                      // in.touch(i), and scripts should expect nil, since fingers can lift between
                      // frames.
                      auto& in = Input::instance();
                      return i >= 0 && i < in.touchCount() ? Value::host(in.touch(i).position)
                                                           : Value();
                    })
      .doc("The screen position of a touch by index, or nil")
      .staticMethod("GetTouch",
                    [](int i) {
                      // The same range rule as GetTouchPosition. The copy keeps the position and
                      // phase from the moment of the call, so following a finger means fetching it
                      // again each frame and comparing fingerId, as an index can pass to another
                      // finger when one lifts.
                      auto& in = Input::instance();
                      return i >= 0 && i < in.touchCount() ? Value::host(in.touch(i)) : Value();
                    })
      .doc("A copy of a touch by index (0 is the first finger down), or nil")
      .staticMethod("Raycast",
                    [](float x, float y) -> SceneObject* {
                      return EventSystem::current().raycast({x, y});
                    })
      .doc("The topmost UI object that takes pointer events at a screen point, or nil");
}

// The setters of the engine return a reference to the tween, and the lambdas hand back its
// address, so a script can chain calls such as SetEase, SetDelay and OnComplete on the same
// object. duration covers one loop: a tween of 2 seconds with 3 loops runs for 6, not counting its
// delay. OnKill also runs on normal completion, which makes it the place for clean-up that must
// happen either way.
void bindTween(luabind::Interpreter& lua) {
  Class<Tween>(lua, "Engine.Tween")
      .method("SetEase", [](Tween& t, Ease e) { return &t.setEase(e); })
      .doc("Sets the ease (an Engine.Ease value); returns the tween")
      .method("SetDelay", [](Tween& t, double s) { return &t.setDelay(s); })
      .doc("Waits seconds before starting; returns the tween")
      .method(
          "SetLoops", [](Tween& t, int n, LoopType type) { return &t.setLoops(n, type); },
          defaults(LoopType::Restart))
      .doc("Repeats n times (-1 for ever) as Restart, Yoyo or Incremental; returns the tween")
      .method("SetUpdate", [](Tween& t, bool unscaled) { return &t.setUpdate(unscaled); })
      .doc("True runs on unscaled time; returns the tween")
      .method("SetId", [](Tween& t, const std::string& id) { return &t.setId(id); })
      .doc("Tags the tween for Engine.Tweens.KillById; returns the tween")
      .method("OnComplete",
              [](Tween& t, kinds::TweenCallback fn) {
                // The function moves into the wrapper that the tween keeps. Returning the tween's
                // address, as the other callback setters do, keeps the chain going.
                return &t.onComplete(luabind::hostFunction(std::move(fn)));
              })
      .doc("Calls fn() when it completes; returns the tween")
      .method("OnUpdate",
              [](Tween& t, kinds::TweenCallback fn) {
                return &t.onUpdate(luabind::hostFunction(std::move(fn)));
              })
      .doc("Calls fn() after every step; returns the tween")
      .method("OnStart",
              [](Tween& t, kinds::TweenCallback fn) {
                return &t.onStart(luabind::hostFunction(std::move(fn)));
              })
      .doc("Calls fn() when it starts; returns the tween")
      .method("OnStepComplete",
              [](Tween& t, kinds::TweenCallback fn) {
                return &t.onStepComplete(luabind::hostFunction(std::move(fn)));
              })
      .doc("Calls the function at the end of each loop")
      .method("OnKill",
              [](Tween& t, kinds::TweenCallback fn) {
                return &t.onKill(luabind::hostFunction(std::move(fn)));
              })
      .doc("Calls fn() when it is killed or completes; returns the tween")
      .method(
          "Kill", [](Tween& t, bool complete) { t.kill(complete); }, defaults(false))
      .doc("Stops it (jumping to the end when complete is true)")
      .method("Complete", [](Tween& t) { t.complete(); })
      .doc("Jumps to the end and completes")
      .method("Pause", [](Tween& t) { t.pause(); })
      .doc("Pauses it")
      .method("Play", [](Tween& t) { t.play(); })
      .doc("Resumes it")
      .property("isActive", [](Tween& t) { return t.isActive(); })
      .doc("True until killed or completed")
      .property("isPlaying", [](Tween& t) { return t.isPlaying(); })
      .doc("True while running")
      .property("isComplete", [](Tween& t) { return t.isComplete(); })
      .doc("True once completed")
      .property("duration", [](Tween& t) { return t.duration(); })
      .doc("Seconds one loop takes")
      .property("elapsed", [](Tween& t) { return t.elapsed(); })
      .doc("Seconds run so far");
  // Values for the second argument of SetLoops, which uses Restart when the argument is left out.
  luabind::Enum<LoopType>(lua, "Engine.LoopType")
      .value("Restart", LoopType::Restart)
      .value("Yoyo", LoopType::Yoyo)
      .value("Incremental", LoopType::Incremental);
  {
    // Kept in a named object, unlike the chained enums above, so the loop below can add the values
    // one at a time. The braces end its life before the function returns.
    luabind::Enum<Ease> ease(lua, "Engine.Ease");
    // Each script name is spelled like its enumerator. An ease missing from this table cannot be
    // named by scripts, so a new one needs a row here.
    const std::pair<const char*, Ease> eases[] = {{"Linear", Ease::Linear},
                                                  {"InSine", Ease::InSine},
                                                  {"OutSine", Ease::OutSine},
                                                  {"InOutSine", Ease::InOutSine},
                                                  {"InQuad", Ease::InQuad},
                                                  {"OutQuad", Ease::OutQuad},
                                                  {"InOutQuad", Ease::InOutQuad},
                                                  {"InCubic", Ease::InCubic},
                                                  {"OutCubic", Ease::OutCubic},
                                                  {"InOutCubic", Ease::InOutCubic},
                                                  {"InQuart", Ease::InQuart},
                                                  {"OutQuart", Ease::OutQuart},
                                                  {"InOutQuart", Ease::InOutQuart},
                                                  {"InQuint", Ease::InQuint},
                                                  {"OutQuint", Ease::OutQuint},
                                                  {"InOutQuint", Ease::InOutQuint},
                                                  {"InExpo", Ease::InExpo},
                                                  {"OutExpo", Ease::OutExpo},
                                                  {"InOutExpo", Ease::InOutExpo},
                                                  {"InCirc", Ease::InCirc},
                                                  {"OutCirc", Ease::OutCirc},
                                                  {"InOutCirc", Ease::InOutCirc},
                                                  {"InElastic", Ease::InElastic},
                                                  {"OutElastic", Ease::OutElastic},
                                                  {"InOutElastic", Ease::InOutElastic},
                                                  {"InBack", Ease::InBack},
                                                  {"OutBack", Ease::OutBack},
                                                  {"InOutBack", Ease::InOutBack},
                                                  {"InBounce", Ease::InBounce},
                                                  {"OutBounce", Ease::OutBounce},
                                                  {"InOutBounce", Ease::InOutBounce}};
    for (const auto& [name, value] : eases) ease.value(name, value);
  }
}

// Append and Join work relative to what was added before, so the order of calls shapes the
// timeline. Append a 2 second tween, then a 1 second one, and the second runs from 2 to 3; a Join
// after that also starts at 2, and an AppendInterval of 1 brings the length to 4. A nil tween is
// skipped and the sequence is still returned, so a chain with an optional step does not break.
void bindSequence(luabind::Interpreter& lua) {
  Class<Sequence>(lua, "Engine.Sequence")
      .base<Tween>()
      .method("Append", [](Sequence& s, Tween* t) { return t ? &s.append(*t) : &s; })
      .doc("Adds a tween after the others; returns the sequence")
      .method("Join", [](Sequence& s, Tween* t) { return t ? &s.join(*t) : &s; })
      .doc("Runs a tween with the last one added; returns the sequence")
      .method("Insert", [](Sequence& s, double at, Tween* t) { return t ? &s.insert(at, *t) : &s; })
      .doc("Adds a tween at a time; returns the sequence")
      .method("Prepend", [](Sequence& s, Tween* t) { return t ? &s.prepend(*t) : &s; })
      .doc("Adds a tween before the others; returns the sequence")
      .method("AppendInterval", [](Sequence& s, double d) { return &s.appendInterval(d); })
      .doc("Adds a pause after the others; returns the sequence")
      .method("PrependInterval", [](Sequence& s, double d) { return &s.prependInterval(d); })
      .doc("Adds a pause before the others; returns the sequence")
      .method("AppendCallback",
              [](Sequence& s, kinds::TweenCallback fn) {
                return &s.appendCallback(luabind::hostFunction(std::move(fn)));
              })
      .doc("Adds a call of fn() after the others; returns the sequence")
      .method("InsertCallback",
              [](Sequence& s, double at, kinds::TweenCallback fn) {
                return &s.insertCallback(at, luabind::hostFunction(std::move(fn)));
              })
      .doc("Adds a call of fn() at a time; returns the sequence");
}

// How each value kind a script tweens packs into the tween's four floats.
template <class V>
struct Packed;
// Covers float, double and the integer types. The general template is only declared, so tweening a
// type without a specialisation fails to compile instead of packing wrongly.
template <class V>
requires std::is_arithmetic_v<V>
struct Packed<V> {
  // Tells tweenValues how many of the four floats are in use; the rest are filled with zero and
  // not read back.
  static constexpr int kCount = 1;
  // Narrowing to float is where large values lose precision: a float has 24 significant bits, so
  // the integer 16777217 becomes 16777216 before the tween even begins.
  static ValueTween::Values to(V v) { return {static_cast<float>(v), 0, 0, 0}; }
  static V from(const ValueTween::Values& a) {
    if constexpr (std::is_integral_v<V>) {
      // Rounds to the nearest whole number, halves away from zero, so 2.5 becomes 3 and -2.5
      // becomes -3. A bare cast would cut the fraction off, and a tween to 10 that arrived at
      // 9.9999 would finish on 9.
      const double rounded = std::round(a[0]);
      // Eases such as InBack swing past their ends, so a tween from 0 to 10 can pass through -1.
      // Converting a negative double to an unsigned type is undefined in C++, so such values
      // become 0 first; signed types keep them.
      return static_cast<V>(std::is_unsigned_v<V> && rounded < 0 ? 0 : rounded);
    } else {
      // For double the float is only widened, so the value still has single precision: 0.1 comes
      // back as about 0.1000000015.
      return static_cast<V>(a[0]);
    }
  }
};
// Both directions must use the same slots, here 0 for x and 1 for y. The same holds for the
// specialisations below.
template <>
struct Packed<Vec2> {
  static constexpr int kCount = 2;
  static ValueTween::Values to(Vec2 v) { return {v.x, v.y, 0, 0}; }
  static Vec2 from(const ValueTween::Values& a) { return {a[0], a[1]}; }
};
template <>
struct Packed<Vec3> {
  static constexpr int kCount = 3;
  static ValueTween::Values to(Vec3 v) { return {v.x, v.y, v.z, 0}; }
  static Vec3 from(const ValueTween::Values& a) { return {a[0], a[1], a[2]}; }
};
template <>
struct Packed<Vec4> {
  static constexpr int kCount = 4;
  static ValueTween::Values to(Vec4 v) { return {v.x, v.y, v.z, v.w}; }
  static Vec4 from(const ValueTween::Values& a) { return {a[0], a[1], a[2], a[3]}; }
};
// Uses all four slots and eases x, y, z and w as separate numbers. This is not a constant-speed
// turn: over wide angles the rotation goes faster in the middle than at the ends.
template <>
struct Packed<Quat> {
  static constexpr int kCount = 4;
  static ValueTween::Values to(Quat q) { return {q.x, q.y, q.z, q.w}; }
  // Components eased one by one, then made a unit rotation again.
  static Quat from(const ValueTween::Values& a) {
    // The length of the eased components. Halfway from no rotation (0, 0, 0, 1) to 90 degrees
    // about z (0, 0, 0.7071, 0.7071) they are (0, 0, 0.3536, 0.8536) with length 0.9239, and
    // dividing gives (0, 0, 0.3827, 0.9239), a 45 degree turn.
    const float n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
    // With a zero length the division would spread NaN through the rotation, so a default Quat is
    // returned. This happens when the getter is missing and the start is all zeros, or midway
    // between a quaternion and its negative.
    if (n <= 0) return {};
    return {a[0] / n, a[1] / n, a[2] / n, a[3] / n};
  }
};
// The channels are not limited to 0..1 here, so an ease that overshoots can hand the setter values
// slightly outside that range.
template <>
struct Packed<Color> {
  static constexpr int kCount = 4;
  static ValueTween::Values to(Color c) { return {c.r, c.g, c.b, c.a}; }
  static Color from(const ValueTween::Values& a) { return {a[0], a[1], a[2], a[3]}; }
};
// Packs position and size, not two corners, so the origin and the extent ease independently and a
// tween that changes only x keeps the size fixed.
template <>
struct Packed<Rect> {
  static constexpr int kCount = 4;
  static ValueTween::Values to(Rect r) { return {r.x, r.y, r.width, r.height}; }
  static Rect from(const ValueTween::Values& a) { return {a[0], a[1], a[2], a[3]}; }
};
// The sides are whole numbers outside the tween and floats inside it, so the setter sees them step
// from one integer to the next.
template <>
struct Packed<RectOffset> {
  static constexpr int kCount = 4;
  // The order is left, right, top, bottom, and from() relies on it; swapping two slots in one
  // function alone would exchange those sides.
  static ValueTween::Values to(RectOffset o) {
    return {static_cast<float>(o.left), static_cast<float>(o.right), static_cast<float>(o.top),
            static_cast<float>(o.bottom)};
  }
  static RectOffset from(const ValueTween::Values& a) {
    // Rounds instead of truncating, so 9.6 becomes 10 and a side ends on the exact integer asked
    // for even when the float falls just short.
    auto whole = [](float v) { return static_cast<int>(std::lround(v)); };
    return {whole(a[0]), whole(a[1]), whole(a[2]), whole(a[3])};
  }
};

// A tween from the getter's value at start to `end`, written through the setter. A getter or
// setter whose script state is gone is skipped.
template <class Access, class V>
Tween* tweenThrough(typename Access::Get get, typename Access::Set set, V end, double duration) {
  using P = Packed<V>;
  // Both functions are captured by copy, because the tween goes on calling them long after this
  // function has returned. Without a getter the start is all zeros, so a number tween then runs
  // from 0. The end value is packed once here, so later changes to the script's own value do not
  // reach the tween.
  return &tweenValues(
      P::kCount, [get] { return get ? P::to(get()) : ValueTween::Values{}; },
      [set](const ValueTween::Values& v) {
        // A missing setter only skips the write; the tween itself keeps running.
        if (set) set(P::from(v));
      },
      P::to(end), duration);
}

// Where a text tween stands: the first `shown` code points of the end text replace as many of
// the start text's.
std::string revealedText(const std::string& start, const std::string& end, float t) {
  // Steps over a lead byte and then its continuation bytes, those of the form 10xxxxxx, so a cut
  // never falls inside a UTF-8 character. For a two-byte character followed by "a", one point
  // gives offset 2 and two give 3. Asking for more points than there are stops at the end of the
  // string.
  auto cut = [](const std::string& s, std::size_t points) {  // byte offset after that many
    std::size_t at = 0;
    for (std::size_t n = 0; n < points && at < s.size(); ++n) {
      ++at;
      while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
  };
  std::size_t endPoints = 0;
  // Each code point has exactly one byte that is not a continuation byte, so counting those counts
  // characters: a one-byte letter followed by a two-byte one is three bytes but two points.
  for (unsigned char c : end) endPoints += (c & 0xC0) != 0x80 ? 1 : 0;
  // The clamp matters because Back and Elastic eases leave the range 0 to 1, and a negative count
  // cast to size_t would turn into a huge one. With four code points, a t of 0.6 gives 2.4 and so
  // shows 2.
  const auto shown = static_cast<std::size_t>(
      std::lround(std::clamp(t, 0.0f, 1.0f) * static_cast<float>(endPoints)));
  // With start "abc", end "XYZ" and shown 2, the pieces are "XY" and "c", giving "XYc". If the
  // start has fewer characters than are shown, its offset equals its size and substr returns an
  // empty string: "ab" towards "WXYZ" at 3 gives "WXY".
  return end.substr(0, cut(end, shown)) + start.substr(std::min(cut(start, shown), start.size()));
}

// Text does not fit into four floats, so Packed is not used. The tween runs a single progress
// number and the setter receives a text built from it, with the start text remembered in a State
// on the side.
Tween* tweenText(kinds::TweenString::Get get, kinds::TweenString::Set set, std::string end,
                 double duration) {
  // started is a separate flag because an empty start text is valid and could not serve as a sign
  // that nothing has been read yet.
  struct State {
    bool started = false;
    std::string start;
  };
  // Shared so that copies of the callback see the same start text, and so that the callback can
  // change it: a lambda cannot assign to its own captured copies unless it is mutable, but it can
  // write through a captured pointer.
  auto state = std::make_shared<State>();
  // One float is animated, from 0 to the 1 given as the end value below. The ease therefore shapes
  // how quickly characters appear, whatever the length of the text.
  return &tweenValues(
      1, [] { return ValueTween::Values{}; },
      [get, set, state, end](const ValueTween::Values& v) {
        // The start text is read once, on the first write. Reading it again later would return
        // text that this tween has already partly replaced, and the revealed part would be mixed
        // into the start.
        if (!state->started) {
          state->started = true;
          state->start = get ? get() : std::string();
        }
        // Passes the eased progress on as it is; revealedText limits it to 0..1. Here too a
        // missing setter skips the write alone.
        if (set) set(revealedText(state->start, end, v[0]));
      },
      {1, 0, 0, 0}, duration);
}

// Called at the end of bindTweens to add to the same table. In each row the access kind and the
// value type have to match, since the getter's result is packed as that type. Color appears in
// both functions with different arguments: a Graphic, a colour and a duration there, a getter, a
// setter, an end and a duration here.
void bindTweenValueKinds(luabind::Interpreter& lua) {
  namespace k = kinds;
  // Engine.Tweens.<Kind>(getter, setter, end, duration), one per value kind.
  Class<TweenTag>(lua, "Engine.Tweens")
      .staticMethod("Float", &tweenThrough<k::TweenFloat, float>)
      .doc("Tweens a number through a getter and a setter to the end value")
      .staticMethod("Double", &tweenThrough<k::TweenDouble, double>)
      .doc("Tweens a number (eased in single precision) through a getter and a setter")
      .staticMethod("Int", &tweenThrough<k::TweenInt, int>)
      .doc("Tweens an integer (rounded) through a getter and a setter")
      .staticMethod("UInt", &tweenThrough<k::TweenUInt, unsigned>)
      .doc("Tweens a non-negative integer (rounded) through a getter and a setter")
      .staticMethod("Long", &tweenThrough<k::TweenLong, long long>)
      .doc("Tweens a large integer (rounded, exact to 2^24) through a getter and a setter")
      .staticMethod("String", &tweenText)
      .doc("Tweens a text: the end text's characters replace the start's one by one")
      .staticMethod("Vector2", &tweenThrough<k::TweenVector2, Vec2>)
      .doc("Tweens an Engine.Vector2 through a getter and a setter")
      .staticMethod("Vector3", &tweenThrough<k::TweenVector3, Vec3>)
      .doc("Tweens an Engine.Vector3 through a getter and a setter")
      .staticMethod("Vector4", &tweenThrough<k::TweenVector4, Vec4>)
      .doc("Tweens an Engine.Vector4 through a getter and a setter")
      .staticMethod("Quaternion", &tweenThrough<k::TweenQuaternion, Quat>)
      .doc("Tweens a rotation (components eased, then normalised) through a getter and a setter")
      .staticMethod("Color", &tweenThrough<k::TweenColor, Color>)
      .doc("Tweens an Engine.Color through a getter and a setter")
      .staticMethod("Rect", &tweenThrough<k::TweenRect, Rect>)
      .doc("Tweens an Engine.Rect through a getter and a setter")
      .staticMethod("RectOffset", &tweenThrough<k::TweenRectOffset, RectOffset>)
      .doc("Tweens an Engine.RectOffset (rounded) through a getter and a setter");
}

// The makers return references and each lambda hands back the address with its return type written
// out, so scripts receive a Tween they can go on configuring. Sequence returns Sequence* instead,
// because Append and Join are not members of Tween. Kill and IsTweening have one form for scene
// objects and one for components, as the two are separate C++ types.
void bindTweens(luabind::Interpreter& lua) {
  // Tween makers, as scripts name them.
  Class<TweenTag>(lua, "Engine.Tweens")
      .staticMethod(
          "LocalMove",
          [](SceneObject& o, Vec3 v, double d) -> Tween* { return &tweenLocalPosition(o, v, d); })
      .doc("Moves a scene object to a local position over seconds")
      .staticMethod(
          "LocalMoveX",
          [](SceneObject& o, float x, double d) -> Tween* { return &tweenLocalMoveX(o, x, d); })
      .doc("Moves a scene object to a local x over seconds")
      .staticMethod(
          "LocalMoveY",
          [](SceneObject& o, float y, double d) -> Tween* { return &tweenLocalMoveY(o, y, d); })
      .doc("Moves a scene object to a local y over seconds")
      .staticMethod("Scale",
                    [](SceneObject& o, Vec3 v, double d) -> Tween* { return &tweenScale(o, v, d); })
      .doc("Scales a scene object to a local scale over seconds")
      .staticMethod(
          "AnchorPos",
          [](UIElement& e, Vec2 v, double d) -> Tween* { return &tweenAnchoredPosition(e, v, d); })
      .doc("Moves a UI element to an anchored position over seconds")
      .staticMethod(
          "SizeDelta",
          [](UIElement& e, Vec2 v, double d) -> Tween* { return &tweenSizeDelta(e, v, d); })
      .doc("Resizes a UI element to a size delta over seconds")
      .staticMethod("Fade",
                    [](Graphic& g, float a, double d) -> Tween* { return &tweenAlpha(g, a, d); })
      .doc("Fades a graphic to an alpha over seconds")
      .staticMethod(
          "FadeGroup",
          [](CanvasGroup& g, float a, double d) -> Tween* { return &tweenAlpha(g, a, d); })
      .doc("Fades a canvas group to an alpha over seconds")
      .staticMethod("Color",
                    [](Graphic& g, Color c, double d) -> Tween* { return &tweenColor(g, c, d); })
      .doc("Tints a graphic to a colour over seconds")
      .staticMethod(
          "Volume",
          [](AudioSource& s, float v, double d) -> Tween* { return &tweenVolume(s, v, d); })
      .doc("Fades an audio source to a volume over seconds")
      .staticMethod("Sequence", []() -> Sequence* { return &makeSequence(); })
      .doc("A new empty sequence")
      // Kills the tweens of a scene object or a component; returns how many.
      .staticMethod(
          "Kill",
          [](SceneObject* target, bool complete) {
            // complete defaults to false, which stops the tweens where they are; passing true
            // moves them to their end values first. The count returned lets a script see whether
            // anything was running.
            return TweenManager::instance().kill(target, complete);
          },
          defaults(false))
      .doc(
          "Kills the tweens of a scene object or component (completing them when asked); returns "
          "how many")
      .staticMethod(
          "Kill",
          [](Component* target, bool complete) {
            // Passes on the component itself and not its scene object, so the manager is asked
            // about exactly the target the script named.
            return TweenManager::instance().kill(target, complete);
          },
          defaults(false))
      .staticMethod(
          "KillById",
          [](const std::string& id, bool complete) {
            // Matches the id given with SetId, so one call can stop a group of tweens that act on
            // unrelated objects.
            return TweenManager::instance().killById(id, complete);
          },
          defaults(false))
      .doc("Kills the tweens with that id; returns how many")
      .staticMethod("IsTweening",
                    [](SceneObject* target) { return TweenManager::instance().isTweening(target); })
      .doc("True when a scene object or component has a running tween")
      .staticMethod("IsTweening",
                    [](Component* target) { return TweenManager::instance().isTweening(target); })
      .staticProperty("activeCount", [] { return TweenManager::instance().activeCount(); })
      .doc("How many tweens run");
  bindTweenValueKinds(lua);
}

// Uses the raw Lua interface because the number of results varies: one on success, two on failure.
// Scripts can write local ok, reason = Engine.Snapshot.Write(path).
void bindSnapshot(luabind::Interpreter& lua) {
  Class<SnapshotTag>(lua, "Engine.Snapshot")
      // Writes the canvases as a PNG; returns true, or false and the reason.
      .rawStaticMethod("Write",
                       [](lua_State* L) -> int {
                         std::string error;
                         // Raises a Lua error unless the first argument is a string or a number.
                         // The characters belong to Lua and stay valid while that argument is on
                         // the stack, which it is until the function returns.
                         const char* path = luaL_checkstring(L, 1);
                         const bool ok = writeSnapshot(path, error);
                         lua_pushboolean(L, ok);
                         // The return value of a raw function is the number of results on the
                         // stack, so on success the script receives only the boolean.
                         if (ok) return 1;
                         // Lua copies the text, so it does not matter that error is destroyed on
                         // return. The boolean was pushed first and therefore comes first for the
                         // script.
                         lua_pushstring(L, error.c_str());
                         return 2;
                       })
      .doc("Writes the canvases as a PNG file; true, or false and the reason");
}

// The component kinds scripts add and look up by name; the same table binds them.
struct ComponentKind {
  // A view without ownership; the table fills it from string literals, which live as long as the
  // program.
  std::string_view name;
  // Plain function pointers without captures let the whole table be a compile-time constant.
  Value (*add)(SceneObject&);
  // Gives nil when the object has no such component.
  Value (*get)(SceneObject&);
  void (*bind)(luabind::Interpreter&);
};

// Wraps the address of the new component, so the script works on the object's own component and
// not on a copy. No search for an existing one is made here.
template <class T>
Value addComponentAs(SceneObject& o) {
  return Value::host(&o.addComponent<T>());
}

// A null result becomes nil before it reaches the script, so a plain if test on GetComponent
// works.
template <class T>
Value getComponentAs(SceneObject& o) {
  T* c = o.getComponent<T>();
  return c ? Value::host(c) : Value();
}

// Both function pointers come from the one type argument, so a row cannot add one class and look
// up another. The name and the binder are given by hand and have to be checked against the type
// when a row is added.
template <class T>
constexpr ComponentKind kind(std::string_view name, void (*bind)(luabind::Interpreter&)) {
  return {name, &addComponentAs<T>, &getComponentAs<T>, bind};
}

// Rows are bound from top to bottom, so a base has to precede what derives from it, as Shadow does
// Outline. Names must equal what typeName() returns, because replaceComponentByName compares the
// two. One row makes a new kind bindable, addable and findable; bases without a row, such as
// Graphic and LayoutGroup, are bound separately and cannot be added by name.
constexpr ComponentKind kComponentKinds[] = {
    kind<UIElement>("UIElement", &bindUIElement),
    kind<Canvas>("Canvas", &bindCanvas),
    kind<Camera>("Camera", &bindCameraClasses),  // after the canvas: adds its camera members
    kind<CanvasScaler>("CanvasScaler", &bindCanvasScaler),
    kind<CanvasGroup>("CanvasGroup", &bindCanvasGroup),
    kind<Image>("Image", &bindImage),
    kind<RawImage>("RawImage", &bindRawImage),
    kind<Text>("Text", &bindText),
    kind<Button>("Button", &bindButton),
    kind<InputField>("InputField", &bindInputField),
    kind<RectMask>("RectMask", &bindRectMask),
    kind<Shadow>("Shadow", &bindShadow),
    kind<Outline>("Outline", &bindOutline),
    kind<ParticleRenderer>("ParticleRenderer", &bindParticleRenderer),
    kind<AudioSource>("AudioSource", &bindAudioSource),
    kind<HorizontalLayoutGroup>("HorizontalLayoutGroup", &bindHorizontalLayoutGroup),
    kind<VerticalLayoutGroup>("VerticalLayoutGroup", &bindVerticalLayoutGroup),
    kind<GridLayoutGroup>("GridLayoutGroup", &bindGridLayoutGroup),
    kind<LayoutElement>("LayoutElement", &bindLayoutElement),
    kind<ContentSizeFitter>("ContentSizeFitter", &bindContentSizeFitter),
    kind<ScrollView>("ScrollView", &bindScrollView),
    kind<Toggle>("Toggle", &bindToggle),
    kind<Slider>("Slider", &bindSlider),
    kind<Dropdown>("Dropdown", &bindDropdown),
    kind<skeletal::SkeletonGraphic>("SkeletonGraphic", &bindSkeletalClasses),
};

// Compares whole names with exact case, so "image" does not find "Image". The pointer refers to
// the constant table and never expires; null tells the caller to try host kinds or give up.
const ComponentKind* findKind(std::string_view type) {
  for (const ComponentKind& k : kComponentKinds) {
    if (k.name == type) return &k;
  }
  return nullptr;
}

// Declared early because addByName calls it and is defined first.
Value getByName(SceneObject& o, const std::string& type);

// Engine kinds first; then the other template component types (the host's UI components).
Value addByName(SceneObject& o, const std::string& type) {
  // Checking the table first means an engine kind wins over a template component with the same
  // name.
  if (const ComponentKind* k = findKind(type)) return k->add(o);
  // This call reports only whether the component was added, so getByName fetches it for the
  // script. The name is not an engine kind at this point, so that lookup goes on to scan the
  // object's components.
  if (SceneTemplate::addComponent(o, type)) return getByName(o, type);
  // An unknown kind gives nil and leaves the object unchanged, so a misspelt name shows up as nil
  // at the script's next use.
  return {};
}

Value getByName(SceneObject& o, const std::string& type) {
  // Engine kinds are looked up by C++ type, and nil from that lookup is final; the name scan below
  // is for other kinds.
  if (const ComponentKind* k = findKind(type)) return k->get(o);
  // Host components (LuaBehaviour, LuaEventTriggerListener, ...) by their kind's name.
  for (std::size_t i = 0; i < o.componentCount(); ++i) {
    Component& c = o.component(i);
    // Components waiting for destruction are still listed until the frame ends, and skipping them
    // keeps a script from being handed one that is about to vanish. The first live match is
    // returned.
    if (!c.destroyPending() && c.typeName() == type) return Value::host(&c);
  }
  return {};
}

// The position, scale and rotation getters return copies, so changing x on the returned vector
// does not move the object. A script changes its copy and assigns the whole value back.
void bindSceneObject(luabind::Interpreter& lua) {
  Class<SceneObject>(lua, "Engine.SceneObject")
      .method("AddComponent", &addByName)
      .doc(
          "Adds a component of the named kind (\"Image\", \"Button\", or a host UI component such "
          "as \"ClickPointer\") and returns it")
      .method("GetComponent", &getByName)
      .doc("The object's component of the named kind (engine or host), or nil")
      .property(
          "localPosition", [](SceneObject& o) { return o.localPosition; },
          [](SceneObject& o, Vec3 v) { o.localPosition = v; })
      .doc("Position relative to the parent")
      .property(
          "localScale", [](SceneObject& o) { return o.localScale; },
          [](SceneObject& o, Vec3 v) { o.localScale = v; })
      .doc("Scale relative to the parent")
      .property(
          "localRotation", [](SceneObject& o) { return o.localRotation; },
          [](SceneObject& o, Quat q) { o.localRotation = q; })
      .doc("Rotation relative to the parent");
}

}  // namespace

// Gives the object a fresh component of an engine kind and drops the old ones, so no earlier
// settings carry over. Host kinds are not accepted: they are not in the table, and the result is
// then nil.
luabind::Value replaceComponentByName(SceneObject* object, const std::string& kind) {
  const ComponentKind* k = findKind(kind);
  // Both checks come before anything is destroyed, so an unknown kind or a null object leaves the
  // existing components alone.
  if (object == nullptr || k == nullptr) return {};
  for (std::size_t i = 0; i < object->componentCount(); ++i) {
    Component& c = object->component(i);
    // Marks every live match, not just the first. Removal waits for the end of the frame, so the
    // list keeps its length and the index stays right while the loop runs.
    if (!c.destroyPending() && c.typeName() == kind) c.destroy();
  }
  // The replacement joins the list while the old components are still waiting to be removed. Code
  // that walks the components later in the same frame should test destroyPending to tell them
  // apart.
  return k->add(*object);
}

// Entry point that fills the Engine table for one interpreter; run it before scripts that use
// these classes.
void bindEngineUiClasses(luabind::Interpreter& lua) {
  // Bases before the classes that derive from them.
  bindComponent(lua);
  bindSceneObject(lua);
  // This and the next two calls bind bases that have no row in kComponentKinds. LinearLayoutGroup
  // itself derives from LayoutGroup, which fixes the order of the first two.
  bindLayoutGroup(lua);
  bindLinearLayoutGroup(lua);
  bindGraphic(lua);
  // Table order is binding order, so moving a row can place a derived class ahead of its base.
  for (const ComponentKind& k : kComponentKinds) k.bind(lua);
  bindInput(lua);
  bindTween(lua);
  // Sequence names Tween as its base, so it has to come after bindTween.
  bindSequence(lua);
  bindTweens(lua);
  bindSnapshot(lua);
}

}  // namespace morvane
