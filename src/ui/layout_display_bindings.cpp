/*
 * Exposes the layout, drag, zoom and display components to Lua, one binder function per component
 * or small group. A field gives direct access to a member, so writing it runs no component code,
 * while a property or method goes through a function that may convert the value or lay things out.
 * Object references are handed to scripts as plain pointers and turned back into tracked
 * references on assignment. In each chain a doc text describes the member registered just before
 * it, so the two have to be moved together.
 */
#include "src/ui/layout_display_bindings.h"

#include <vector>

#include "engine/scene_object.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_element.h"
#include "luabind/luabind.h"
#include "src/ui/display_state.h"
#include "src/ui/drag_zoom.h"
#include "src/ui/layout_helpers.h"

namespace morvane {

namespace {
using engine::Image;
using engine::SceneObject;
using engine::UIElement;
using engine::Vec2;
using luabind::Class;
using luabind::LuaFunction;

// Drops references whose object is gone, so the result can be shorter than the stored list: three
// entries with a dead one in the middle come out as two, and positions after the gap shift.
// Scripts should not use a position in this copy as an index into the component's own list.
template <class T>
std::vector<T*> livePointersOf(const std::vector<engine::Ref<T>>& list) {
  std::vector<T*> out;
  for (const auto& r : list)
    if (r) out.push_back(r.get());
  return out;
}
// Builds one tracked reference per pointer through the vector's iterator-range constructor,
// keeping order and duplicates. The setters that use it replace the whole list.
template <class T>
std::vector<engine::Ref<T>> refsToPointers(const std::vector<T*>& list) {
  return {list.begin(), list.end()};
}

// Assigning childElts only swaps the list, whereas AddElt also restarts measuring. The same goes
// for the margins and spacing, which are plain fields: a script that changes them can call
// SetDirty to measure again from the initial size. m_rectTrans has a getter and no setter, so
// scripts can read it but not assign it.
void bindEnPreferredLayout(luabind::Interpreter& lua) {
  using E = EnPreferredLayout;
  Class<E>(lua, "EnPreferredLayout")
      .base<engine::Component>()
      .property(
          "childElts", [](E& e) { return livePointersOf(e.childElts); },
          [](E& e, std::vector<UIElement*> l) { e.childElts = refsToPointers(l); })
      .doc("The measured children (a copy; assign a list to replace them)")
      .field("is_reduce", &E::is_reduce)
      .doc("Follow the content exactly, shrinking too")
      .field("layoutType", &E::layoutType)
      .doc("Measured axis: 0 horizontal, 1 vertical")
      .field("spacing", &E::spacing)
      .doc("Gap between children")
      .field("left", &E::left)
      .doc("Left margin")
      .field("right", &E::right)
      .doc("Right margin")
      .field("upper", &E::upper)
      .doc("Top margin")
      .field("lower", &E::lower)
      .doc("Bottom margin")
      .field("setOnce", &E::setOnce)
      .doc("Kept for scripts; no behaviour reads it")
      .field("setted", &E::setted)
      .doc("Measuring has settled")
      .field("dirtyCount", &E::dirtyCount)
      .doc("Measurements since the last restart")
      .field("oriWidth", &E::oriWidth)
      .doc("Own width when created")
      .field("oriHeight", &E::oriHeight)
      .doc("Own height when created")
      .field("preferredWidth", &E::preferredWidth)
      .doc("The width last applied")
      .field("preferredHeight", &E::preferredHeight)
      .doc("The height last applied")
      .property("m_rectTrans", [](E& e) { return e.m_rectTrans.get(); })
      .doc("Own rectangle")
      .method("SetDirty", &E::SetDirty)
      .doc("Restarts measuring from the initial size")
      .method("AddElt", &E::AddElt)
      .doc("Restarts measuring and lists an element (once)")
      .method("RemoveElt", &E::RemoveElt)
      .doc("Unlists an element")
      .method("Flush", &E::Flush)
      .doc("Measures now (manual: restart the count of measurements)");
}

// The first five classes add no members of their own; registering them gives scripts the type
// together with what it inherits from Component. Only Following has settings to change at run
// time.
void bindFollowing(luabind::Interpreter& lua) {
  using F = Following;
  Class<TextPlacementFitter>(lua, "TextPlacementFitter").base<engine::Component>();
  Class<RectRatioFitter>(lua, "RectRatioFitter").base<engine::Component>();
  Class<IndependentControl>(lua, "IndependentControl").base<engine::Component>();
  Class<AnchorPos>(lua, "AnchorPos").base<engine::Component>();
  Class<UIDeviceOrientation>(lua, "UIDeviceOrientation").base<engine::Component>();
  Class<F>(lua, "Following")
      .base<engine::Component>()
      .property(
          "Target", [](F& f) { return f.target.get(); }, [](F& f, SceneObject* o) { f.target = o; })
      .doc("The object followed (nil: stay put)")
      .field("LerpRate", &F::lerpRate)
      .doc("Growth per second of the share of the gap covered");
}

// A script that supplies Viewport should do so before the component starts: onStart looks up the
// template path only when Viewport is still empty, and it derives the minimum scale from the
// viewport's size there and nowhere else. StartPos is likewise read only at that point, while
// MaxScale is read again on each scaling step. SetPivot works on the rectangle passed in and uses
// nothing of the dragger itself.
void bindBorderDragger(luabind::Interpreter& lua) {
  using B = BorderDragger;
  Class<B>(lua, "BorderDragger")
      .base<engine::Component>()
      .field("StartPos", &B::StartPos)
      .doc("Initial anchored position of the content (used when x is at most 0)")
      .property(
          "Viewport", [](B& b) { return b.Viewport.get(); },
          [](B& b, UIElement* e) { b.Viewport = e; })
      .doc("The visible area the content is kept inside")
      .field("MaxScale", &B::MaxScale)
      .doc("Largest pinch scale")
      .method("OnDrag", &B::onDrag)
      .doc("Pointer drag handler: pans within the borders")
      .method("SetPivot", &B::SetPivot)
      .doc("Moves a rectangle's pivot without moving it (rect, pivot)");
}

// LateUpdate is bound to the public endOfFrame because onLateUpdate is protected. During a pinch
// an extra call in the same frame arrives at the same scale, since that comes from the stored
// start values, but it calls the sync function again. Setting contentRect to nil makes the next
// step look contentPath up again if a template gave one.
void bindZoomer(luabind::Interpreter& lua) {
  using Z = Zoomer;
  Class<Z>(lua, "Zoomer")
      .base<engine::Component>()
      .property(
          "contentRect", [](Z& z) { return z.contentRect.get(); },
          [](Z& z, UIElement* e) { z.contentRect = e; })
      .doc("The rectangle scaled")
      .field("MAX_SCALE", &Z::MAX_SCALE)
      .doc("Largest scale")
      .field("MIN_SCALE", &Z::MIN_SCALE)
      .doc("Smallest scale")
      .method("SetSyncFunc",
              [](Z& z, LuaFunction f) {
                // Clearing first means that nil, or anything else that is not a function, removes
                // the callback.
                z.syncFunc = {};
                // The Lua function is captured by value, so the stored callback holds its own
                // handle after this call returns.
                if (f.isFunction()) z.syncFunc = [f] { f.call(); };
              })
      .doc("Called with no arguments after each scale change")
      .method("SetPivot", &Z::SetPivot)
      .doc("Moves a rectangle's pivot without moving it (rect, pivot)")
      .method("LateUpdate", &Z::endOfFrame)
      .doc("The end-of-frame pinch step (runs by itself each frame)");
  // Derives from ScrollView here as in C++, so scripts reach the scrolling members through the
  // base class.
  Class<ZoomScrollRect>(lua, "ZoomScrollRect").base<engine::ScrollView>();
}

// m_Value and Value read the same number but differ on writing: the field only stores it, while
// the property goes through setValue. The three rectangles are read-only to scripts because the
// component takes them from its elements in prepare.
void bindProgressBar(luabind::Interpreter& lua) {
  using P = ProgressBar;
  Class<P>(lua, "ProgressBar")
      .base<engine::Component>()
      .property(
          "FillArea", [](P& p) { return p.FillArea.get(); },
          [](P& p, UIElement* e) { p.FillArea = e; })
      .doc("The full extent of the bar")
      .property(
          "Bar", [](P& p) { return p.Bar.get(); }, [](P& p, Image* i) { p.Bar = i; })
      .doc("The bar image")
      .property(
          "Blink", [](P& p) { return p.Blink.get(); }, [](P& p, Image* i) { p.Blink = i; })
      .doc("Optional image placed at the bar's end")
      .property(
          "Mask", [](P& p) { return p.Mask.get(); }, [](P& p, Image* i) { p.Mask = i; })
      .doc("The mask image of MaskClip and InMaskClip")
      .field("minValue", &P::minValue)
      .doc("Shown share at Value 0")
      .field("maxValue", &P::maxValue)
      .doc("Shown share at Value 1")
      .field("progressType", &P::progressType)
      .doc("ProgressType: Horizontal or Vertical (no behaviour depends on it)")
      .field("barType", &P::barType)
      .doc("ProgressBarType: UVClip, MaskClip, InMaskClip or Extend")
      .property("m_rtBar", [](P& p) { return p.m_rtBar.get(); })
      .doc("The bar's rectangle")
      .property("m_rtBlink", [](P& p) { return p.m_rtBlink.get(); })
      .doc("The blink's rectangle")
      .property("m_rtMask", [](P& p) { return p.m_rtMask.get(); })
      .doc("The mask's rectangle")
      .field("m_Value", &P::m_Value)
      .doc("The value last written (writing it does not lay out)")
      .property("Value", &P::value, &P::setValue)
      .doc("The value, 0 to 1: writing lays the bar out")
      .field("cdStart", &P::cdStart)
      .doc("Kept for scripts; no behaviour reads it")
      .field("editor", &P::editor)
      .doc("Kept for scripts; no behaviour reads it")
      .field("cd", &P::cd)
      .doc("Kept for scripts; no behaviour reads it");
  luabind::Enum<ProgressType>(lua, "ProgressType")
      .value("Horizontal", ProgressType::Horizontal)
      .value("Vertical", ProgressType::Vertical);
  // These names are also the strings that templates accept for barType, so a new mode has to be
  // added to the C++ enum, to this list and to the template's choices.
  luabind::Enum<ProgressBarType>(lua, "ProgressBarType")
      .value("UVClip", ProgressBarType::UVClip)
      .value("MaskClip", ProgressBarType::MaskClip)
      .value("InMaskClip", ProgressBarType::InMaskClip)
      .value("Extend", ProgressBarType::Extend);
}

// Steps count from 0 although Lua lists start at 1: with settings {0.2, 0.6, 1}, SetProgress(1)
// fills to 0.6, the second entry.
void bindProgressSetting(luabind::Interpreter& lua) {
  using P = ProgressSetting;
  Class<P>(lua, "ProgressSetting")
      .base<engine::Component>()
      .field("settings", &P::settings)
      .doc("Fill amounts, one per step")
      .method("SetProgress", &P::SetProgress)
      .doc("Fills the image to the amount of a step (0-based; others are ignored)");
}

// m_bEnabled is not bound, so scripts change the look through DOBatch or Batch and cannot set the
// flag without recolouring. Batch is static and takes the object first, which spares the script
// from looking up the component.
void bindEnableBatch(luabind::Interpreter& lua) {
  using E = EnableBatch;
  Class<E>(lua, "EnableBatch")
      .base<engine::Component>()
      .method("DOBatch", &E::DOBatch)
      .doc("Shows the subtree enabled (recorded colours) or disabled (greyed)")
      .staticMethod("Batch", &E::Batch)
      .doc("DOBatch on an object's component; a disabling adds one when missing (obj, enabled)");
}

// Because a fade starts from the alpha last set, SetAlpha chooses its starting point: SetAlpha(0)
// followed by Fade(1, 0.5) fades in over half a second.
void bindUIAlphaGroup(luabind::Interpreter& lua) {
  using U = UIAlphaGroup;
  Class<U>(lua, "UIAlphaGroup")
      .base<engine::Component>()
      .method("SetAlpha", &U::SetAlpha)
      .doc("Sets the alpha of every active graphic below")
      .method("Fade", &U::Fade)
      .doc("Fades from the alpha last set to a target over seconds (target, duration)");
}

// Writing Value lays the selector out at once with whatever is assigned by then, so a script
// building one sets the segments, marker, plate and colours first and Value last.
// plateColorToggles runs parallel to listToggles, with the same index for a segment and its
// colour.
void bindToggleSilder(luabind::Interpreter& lua) {
  using T = ToggleSilder;
  Class<T>(lua, "ToggleSilder")
      .base<engine::Component>()
      .property(
          "listToggles", [](T& t) { return livePointersOf(t.listToggles); },
          [](T& t, std::vector<SceneObject*> l) { t.listToggles = refsToPointers(l); })
      .doc("The segments (a copy; assign a list to replace them)")
      .property(
          "toggleMark", [](T& t) { return t.toggleMark.get(); },
          [](T& t, SceneObject* o) { t.toggleMark = o; })
      .doc("The marker moved onto the selected segment")
      .property(
          "imgPlate", [](T& t) { return t.imgPlate.get(); }, [](T& t, Image* i) { t.imgPlate = i; })
      .doc("The background plate, coloured per segment")
      .field("toggleValue", &T::toggleValue)
      .doc("The selected segment (writing it does not lay out)")
      .property("Value", &T::value, &T::setValue)
      .doc("The selected segment: writing lays the selector out (out of range: ignored)")
      .field("plateColorToggles", &T::plateColorToggles)
      .doc("Plate colour per segment");
}

// With the default mono_2_shader of 20, SetTimer(5) in manual mode gives the shader 0.25.
void bindUITimerAdditive(luabind::Interpreter& lua) {
  using U = UITimerAdditive;
  Class<U>(lua, "UITimerAdditive")
      .base<engine::Component>()
      .field("mono_2_shader", &U::mono_2_shader)
      .doc("Seconds mapped to 1 in _InputTimer")
      .field("manual", &U::manual)
      .doc("Time is set by SetTimer instead of running")
      .method("SetTimer", &U::SetTimer)
      .doc("In manual mode: _InputTimer = seconds / mono_2_shader");
}
}  // namespace

// No binder here registers a class that another one names as its base, so inheritance does not
// dictate the order of these calls. A new component needs its binder added to this list to be
// visible to scripts.
void bindLayoutDisplayClasses(luabind::Interpreter& lua) {
  bindEnPreferredLayout(lua);
  bindFollowing(lua);
  bindBorderDragger(lua);
  bindZoomer(lua);
  bindProgressBar(lua);
  bindProgressSetting(lua);
  bindEnableBatch(lua);
  bindUIAlphaGroup(lua);
  bindToggleSilder(lua);
  bindUITimerAdditive(lua);
}

}  // namespace morvane
