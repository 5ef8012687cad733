/*
 * Registers the UI components with a script interpreter, so that scripts can read and set their
 * fields, call their methods and hand in callbacks. Each component has one function that builds
 * its class table, and bindUiComponentClasses at the end runs them in order, with a base class
 * ahead of the classes derived from it. The helpers at the top do the conversions the tables
 * share: parts found by path, script functions turned into C++ callables, and assets parsed into
 * templates. A binding keeps no state of its own; it acts on the component it is given. The quoted
 * names are what scripts look up, so changing one breaks the scripts that use it, while a C++
 * member can be renamed freely.
 */
#include "src/ui/ui_bindings.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "engine/assets/asset.h"
#include "engine/engine_log.h"
#include "engine/template/scene_template.h"
#include "engine/ui/ui_element.h"
#include "luabind/luabind.h"
#include "src/ui/layout_display_bindings.h"
#include "src/ui/lite_scroll.h"
#include "src/ui/lite_scroll_slider.h"
#include "src/ui/page_snapping.h"
#include "src/ui/page_view.h"
#include "src/ui/pointer_bindings.h"
#include "src/ui/recur_wrap_scroll.h"
#include "src/ui/recur_wrap_scroll_better.h"
#include "src/ui/wrap_scroll.h"

namespace morvane {

namespace {
using engine::UIElement;
using engine::Vec2;
using luabind::Class;
using luabind::defaults;
using luabind::LuaFunction;

// A part a component names by path (templates give paths; the parts are found on first use) as
// a read-write property: reading finds the paths first.
template <class C, class Owner, class Handle>
auto partGetter(Handle Owner::*part) {
  // The class C is named by the caller, while Owner and Handle are deduced from the member
  // pointer. They are separate because a pointer to an inherited member has the base class as its
  // owner, and C may then be the derived class. The lambda captures just the member pointer, so
  // one getter serves every instance of C.
  return [part](C& c) {
    // This has to come before the read: a part that is known only by its path has no element in
    // its handle until the paths are resolved. It runs at each read, so a script can ask for a
    // part before the component has used it.
    c.resolvePaths();
    // Scripts get the plain pointer and the component keeps its handle. The pointer is null if the
    // handle is still empty after the paths were resolved, which is a normal result for an
    // optional part such as btnPrev.
    return (c.*part).get();
  };
}

// The counterpart of partGetter. The parameter type is taken from what the handle's get() returns,
// so the property reads and writes the same pointer type whatever kind of element the handle
// refers to.
template <class C, class Owner, class Handle>
auto partSetter(Handle Owner::*part) {
  using Pointer = decltype(std::declval<Handle&>().get());
  // Assigns straight to the handle without resolving paths and without measuring or placing
  // anything. A script that swaps a part and needs new sizes has to call the component's own
  // method for that, such as LiteScroll's Init.
  return [part](C& c, Pointer to) { c.*part = to; };
}

// A parameterless script action as the components hold them.
LiteScroll::Action actionOf(LuaFunction fn) {
  // Anything that is not a function, nil included, becomes an empty action. Assigning nil to one
  // of the action properties therefore clears it, and the component can test the action for
  // emptiness before it calls it.
  if (!fn.isFunction()) return {};
  // The closure holds its own copy of the function handle, so the action does not depend on the fn
  // parameter, which is gone once this returns. Whatever the script function returns is dropped.
  return [fn] { fn.call(); };
}

// Turns a template asset into a shared, immutable template, or null when there is no asset or its
// text does not parse. Nothing is cached: two calls with the same asset parse it twice and give
// two separate templates, so scripts do best to register an element once and let the list make its
// views from it.
std::shared_ptr<const engine::SceneTemplate> templateOf(const engine::Asset* asset) {
  // A missing asset gives null without a log entry; only a parse error is logged. Callers receive
  // the same null in both cases.
  if (!asset) return nullptr;
  auto parsed = engine::SceneTemplate::parse(asset->text(), asset->name());
  if (!parsed.ok()) {
    // The failure goes to the engine log and is not raised as a script error, so the calling
    // script carries on with a null template.
    engine::EngineLog::instance().error(parsed.error());
    return nullptr;
  }
  // Reached only after the ok() check, since there is no value to take from a failed parse. Moving
  // from parsed lets the template be taken over instead of copied, and parsed is not used again.
  return std::make_shared<const engine::SceneTemplate>(std::move(parsed).value());
}

// Binds the base of the scrolling lists, whose members the list classes bound below inherit. The
// four release and hint actions are write-only because the component stores a C++ wrapper made by
// actionOf, from which the script function can't be handed back; reading one gives an empty value.
// The sliderBar property returns its handle as it stands, without the path lookup that viewport
// and content go through.
void bindLiteScroll(luabind::Interpreter& lua) {
  using L = LiteScroll;
  // The values in defaults() belong to the last parameters of a method. ScrollToPosition has one
  // default for three parameters, so target and duration must be given and only forceUpdate may be
  // left out. UpdateItemPos and syncContentPosition are virtual, so a call made through this table
  // on a derived list runs that list's override.
  Class<L>(lua, "LiteScroll")
      .base<engine::Component>()
      .property("viewport", partGetter<L>(&L::viewport), partSetter<L>(&L::viewport))
      .doc("The visible window")
      .property("content", partGetter<L>(&L::content), partSetter<L>(&L::content))
      .doc("The moved rectangle, placed from the normalised position")
      .property(
          "sliderBar", [](L& s) { return s.sliderBar.get(); },
          [](L& s, LiteScrollSlider* b) { s.sliderBar = b; })
      .doc("The optional scroll bar")
      .field("vertical", &L::vertical)
      .doc("Scroll axis: true vertical, false horizontal")
      .field("decelerationRate", &L::decelerationRate)
      .doc("Share of the release speed carried into inertia")
      .field("decelerationDelta", &L::decelerationDelta)
      .doc("Growth per second of the inertia curve's variable")
      .field("decelerationStart", &L::decelerationStart)
      .doc("Start divisor of the inertia curve")
      .field("decelerationTarget", &L::decelerationTarget)
      .doc("Value of the inertia curve's variable at which inertia ends")
      .field("decelerationSummit", &L::decelerationSummit)
      .doc("Kept for scripts; no behaviour reads it")
      .field("elasticRate", &L::elasticRate)
      .doc("How fast inertia is braked past an end")
      .field("decelerationSpeedThreshold", &L::decelerationSpeedThreshold)
      .doc("Release speeds (normalised units per second) at or below this start no inertia")
      .property("normalizedPosition", &L::normalizedPosition, &L::setNormalizedPosition)
      .doc("The position: vertical 1 top, 0 bottom; horizontal 0 left, 1 right")
      .property(
          "UpLeftReleaseAction", [](L&) { return luabind::Value(); },
          [](L& s, LuaFunction f) { s.upLeftReleaseAction = actionOf(std::move(f)); })
      .doc("Called at release after the content was pulled past the top or left end (write-only)")
      .property(
          "DownRightReleaseAction", [](L&) { return luabind::Value(); },
          [](L& s, LuaFunction f) { s.downRightReleaseAction = actionOf(std::move(f)); })
      .doc("Called at release after a pull past the bottom or right end (write-only)")
      .property(
          "UpLeftHintAction", [](L&) { return luabind::Value(); },
          [](L& s, LuaFunction f) { s.upLeftHintAction = actionOf(std::move(f)); })
      .doc("Called once while held when a pull past the top or left end arms (write-only)")
      .property(
          "DownRightHintAction", [](L&) { return luabind::Value(); },
          [](L& s, LuaFunction f) { s.downRightHintAction = actionOf(std::move(f)); })
      .doc("Called once while held when a pull past the bottom or right end arms (write-only)")
      .field("ReleaseHintThreshold", &L::releaseHintThreshold)
      .doc("Content units past an end that arm a release state")
      .field("releaseState", &L::releaseState)
      .doc("LiteScroll.ReleaseState armed during the hold")
      .field("lastNomalization", &L::lastNomalization)
      .doc("The position at the last end-of-frame item update")
      .field("viewportSize", &L::viewportSize)
      .doc("The viewport's size when measured")
      .field("normalizedArea", &L::normalizedArea)
      .doc("The scrollable distance on the axis (content minus viewport)")
      .field("holding", &L::holding)
      .doc("The pointer is down on the view")
      .field("exceeding", &L::exceeding)
      .doc("The position went past an end since inertia or the hold began")
      .field("lastSpeed", &L::lastSpeed)
      .doc("Pointer speed while dragging; inertia velocity after release")
      .field("decelerationRatio", &L::decelerationRatio)
      .doc("Current multiplier of the inertia velocity")
      .field("decelerating", &L::decelerating)
      .doc("Inertia is running")
      .field("decelerationGrow", &L::decelerationGrow)
      .doc("The inertia curve's variable")
      .field("needScroll", &L::needScroll)
      .doc("The content is longer than the viewport on the axis")
      .field("needLateUpdate", &L::needLateUpdate)
      .doc("Init is deferred to the next frame")
      .method("Init", &L::Init, defaults(false))
      .doc("Measures viewport and content (with true: on the next frame)")
      .method("ScrollToPosition", &L::ScrollToPosition, defaults(false))
      .doc("Timed scroll (target, duration, forceUpdate) with a cubic ease-out; 0 s is at once")
      .method(
          "UpdateItemPos",
          [](L& s, bool init, bool force, bool onlyPos) { s.UpdateItemPos(init, force, onlyPos); },
          defaults(false, false, false))
      .doc("Places item views (lists); called at the end of frames in which the position changed")
      .method("OnInitializePotentialDrag", &L::onInitializePotentialDrag)
      .doc("Pointer press handler")
      .method("OnDrag", &L::onDrag)
      .doc("Pointer drag handler")
      .method("OnEndDrag", &L::onEndDrag)
      .doc("Pointer release handler")
      .method("moveScrollManually", &L::moveScrollManually)
      .doc("Moves the content by a delta in content units, then eases back within the ends")
      .method("syncContentPosition", [](L& s, float x, float y) { s.syncContentPosition(x, y); })
      .doc("Applies a normalised position (with resistance while held or in inertia)")
      .enumeration<L::ReleaseState>("ReleaseState", {{"None", L::ReleaseState::None},
                                                     {"Up", L::ReleaseState::Up},
                                                     {"Down", L::ReleaseState::Down},
                                                     {"Left", L::ReleaseState::Left},
                                                     {"Right", L::ReleaseState::Right}})
      .doc("None, Up, Down, Left, Right");
}

// Adds no members of its own: it gives scripts the type name and places it between LiteScroll and
// RecurWrapScrollBetter in the chain of bases. It has to stay registered even though its table is
// empty, because RecurWrapScrollBetter names it as its base.
void bindLiteScrollBetter(luabind::Interpreter& lua) {
  Class<LiteScrollBetter>(lua, "LiteScrollBetter").base<LiteScroll>();
}

// Binds the scroll bar. Its two elements are read from their handles directly, with no path
// lookup, so they are null until something has set them. Init needs a wrapper because the slider
// takes a C++ callable where scripts pass a script function.
void bindLiteScrollSlider(luabind::Interpreter& lua) {
  using S = LiteScrollSlider;
  Class<S>(lua, "LiteScrollSlider")
      .base<engine::Component>()
      .property(
          "slidingArea", [](S& s) { return s.slidingArea.get(); },
          [](S& s, UIElement* e) { s.slidingArea = e; })
      .doc("The bar's track")
      .property(
          "slidingBar", [](S& s) { return s.slidingBar.get(); },
          [](S& s, UIElement* e) { s.slidingBar = e; })
      .doc("The thumb")
      .field("vertical", &S::vertical)
      .doc("The bar's axis")
      .field("needSliding", &S::needSliding)
      .doc("The content is longer than the viewport, so the bar shows")
      .field("slidingSize", &S::slidingSize)
      .doc("The track's size")
      .field("normalizedArea", &S::normalizedArea)
      .doc("The thumb's travel")
      .field("baseBarScale", &S::baseBarScale)
      .doc("Thumb length as a share of the track")
      .field("holding", &S::holding)
      .doc("The thumb is held")
      .method("Init",
              [](S& s, bool vertical, Vec2 v, Vec2 c, LuaFunction fn) {
                // Starts out empty and stays so when the script passes no function, so the slider
                // can tell that there is nothing to call. Wrapping fn regardless would give it a
                // callable that fails on first use.
                S::SlidingFunc func;
                // The slider needs an answer from this callback, so the script's result is
                // converted to bool, unlike the actions made by actionOf, which ignore it. The
                // script function therefore has to return a value that can be read as a bool.
                if (fn.isFunction()) func = [fn](Vec2 p) { return fn.call<bool>(p); };
                s.Init(vertical, v, c, std::move(func));
              })
      .doc("Sets the bar up (vertical, viewport size, content size, sliding function)")
      .method("OnNormalizationChanged", &S::OnNormalizationChanged)
      .doc("Follows the view's normalised position")
      .method("OnInitializePotentialDrag", &S::onInitializePotentialDrag)
      .doc("Pointer press handler")
      .method("OnDrag", &S::onDrag)
      .doc("Pointer drag handler: moves the thumb and the view")
      .method("OnEndDrag", &S::onEndDrag)
      .doc("Pointer release handler");
}

// Binds the view component of the single-kind list. ListParam is a plain field, so writing it
// changes the stored index without filling the view. UpdateInList is the way to show another
// entry, and ExeUpdate the way to refill the same one after its data changed.
void bindRecurWrapScrollItem(luabind::Interpreter& lua) {
  using I = RecurWrapScrollItem;
  Class<I>(lua, "RecurWrapScrollItem")
      .base<engine::Component>()
      .field("ListParam", &I::listparam)
      .doc("The entry index the view shows, -1 before its first")
      .method("SetUpdateFunc", &I::SetUpdateFunc)
      .doc("Replaces the fill function, called with (view object, entry index)")
      .method("UpdateInList", &I::UpdateInList)
      .doc("Shows an entry, calling the fill function when it changes")
      .method("ExeUpdate", &I::ExeUpdate)
      .doc("Calls the fill function again for the entry shown");
}

// Binds the single-kind list. ScrollCount is a writable field here, whereas RecurWrapScrollBetter
// computes it from its entries and offers it for reading only. The two lists also differ in
// ResetNormalArea: a lone true means extend here, with force as the second argument, but means
// force there. Scripts moved from one list to the other have to be adapted in both places.
void bindRecurWrapScroll(luabind::Interpreter& lua) {
  using R = RecurWrapScroll;
  // ScrollToIndex accepts fractions: 2.5 puts the point halfway through the entry with index 2 at
  // the start of the viewport. Leaving out the duration gives 0, which scrolls at once.
  Class<R>(lua, "RecurWrapScroll")
      .base<LiteScroll>()
      .field("ScrollCount", &R::scrollcount)
      .doc("Number of entries")
      .field("Spacing", &R::fSpacing)
      .doc("Gap between entries")
      .field("LeftOffset", &R::fLeftOffset)
      .doc("Margin before the first entry (horizontal)")
      .field("RightOffset", &R::fRightOffset)
      .doc("Margin after the last entry (horizontal)")
      .field("TopOffset", &R::fTopOffset)
      .doc("Margin before the first entry (vertical)")
      .field("BottomOffset", &R::fBottomOffset)
      .doc("Margin after the last entry (vertical)")
      .property("RecurCount", &R::RecurCount)
      .doc("Number of item views")
      .method(
          "InitWithElt",
          [](R& r, engine::Asset* elt, int count) { r.InitWithElt(templateOf(elt), count); },
          defaults(-1))
      .doc(
          "Sets the entry template (a UI template asset) and count, sizes the content, makes views")
      .method("ResetNormalArea", &R::ResetNormalArea, defaults(true, false))
      .doc("Sizes the content and makes missing views (extend, force)")
      .method("ScrollToIndex", &R::ScrollToIndex, defaults(0.0f, false))
      .doc("Scrolls so that a fractional entry index is at the start (index, duration, force)")
      .method("AttachElt",
              [](R& r, engine::Asset* elt) -> engine::SceneObject* {
                // This local pointer is the template's only owner, so the template is destroyed
                // when the lambda returns. It serves for making one object, in contrast to
                // InitWithElt, which hands the shared pointer to the list so that further views
                // can be made later.
                auto made = templateOf(elt);
                // The check is needed because AttachElt takes the template itself and not a
                // pointer; dereferencing a null result would be undefined. A missing or unparsable
                // asset thus gives the script a null object and leaves the list as it was.
                return made ? r.AttachElt(*made) : nullptr;
              })
      .doc("Adds one extra object after the last entry and returns it")
      .method(
          "UpdateItemPos",
          [](R& r, bool init, bool force, bool onlyPos) { r.UpdateItemPos(init, force, onlyPos); },
          defaults(false, false, false))
      .doc("Places and refills the views for the visible entries (init, forceUpdate, onlyPos)")
      .method("SetMaxIndexChangeFunc", &R::SetMaxIndexChangeFunc)
      .doc("Sets the range listener, called with the last visible index")
      .method("StartReachIndexChangeMonitor", &R::StartReachIndexChangeMonitor)
      .doc("Calls func once when the viewport's centre passes entry tIndex's end (symbol 1 or -1)");
}

// Binds the view component of the multi-kind list. The kind key goes to the fill function as a
// third argument, so one function can serve views of several kinds and branch on the key. A fill
// function written for RecurWrapScrollItem also works, since Lua ignores surplus arguments.
void bindRecurWrapScrollItemBetter(luabind::Interpreter& lua) {
  using I = RecurWrapScrollItemBetter;
  Class<I>(lua, "RecurWrapScrollItemBetter")
      .base<engine::Component>()
      .field("ListParam", &I::listparam)
      .doc("The entry index the view shows, -1 before its first and after the list restarts")
      .field("ListParamStr", &I::listparam_str)
      .doc("The view's kind key")
      .field("FitView", &I::fitView)
      .doc("The view's kind fills the viewport")
      .method("SetUpdateFunc", &I::SetUpdateFunc)
      .doc("Replaces the fill function, called with (view object, entry index, kind key)")
      .method("UpdateInList", &I::UpdateInList)
      .doc("Shows the view for an entry, calling the fill function when it changes")
      .method("ExeUpdate", &I::ExeUpdate)
      .doc("Calls the fill function again for the entry shown");
}

// Binds the multi-kind list. Kinds come first, through AddRecurElt, and then the entries that name
// them by key. Three entries are added with start on the first call, no flags on the second and
// finish on the third; a list of one entry passes true for both. Restarting with start replaces
// the entries and keeps the kinds, while Clear forgets the kinds, so they must be registered again
// afterwards.
void bindRecurWrapScrollBetter(luabind::Interpreter& lua) {
  using R = RecurWrapScrollBetter;
  // NeedScroll and the inherited needScroll reach the same bool, so writing either changes both.
  // The range listener gets the last visible index first and the first visible one second: with
  // entries 4 to 9 in view it is called with (9, 4).
  Class<R>(lua, "RecurWrapScrollBetter")
      .base<LiteScrollBetter>()
      .field("Spacing", &R::fSpacing)
      .doc("Gap before each entry")
      .field("LeftOffset", &R::fLeftOffset)
      .doc("Margin before the first entry (horizontal)")
      .field("RightOffset", &R::fRightOffset)
      .doc("Margin after the last entry (horizontal)")
      .field("TopOffset", &R::fTopOffset)
      .doc("Margin before the first entry (vertical)")
      .field("BottomOffset", &R::fBottomOffset)
      .doc("Margin after the last entry (vertical)")
      .property("ScrollCount", &R::ScrollCount)
      .doc("Number of entries")
      .property("RecurCount", &R::RecurCount)
      .doc("Number of item views of all kinds")
      .property(
          "NeedScroll", [](R& r) { return r.needScroll; }, [](R& r, bool v) { r.needScroll = v; })
      .doc("The content is longer than the viewport")
      .method(
          "AddRecurElt",
          [](R& r, engine::Asset* elt, const std::string& key, bool fitView, int cacheCount) {
            // A null template is passed on as it is, after templateOf has logged any parse error.
            // The shared pointer is given to the list, which keeps it with the kind so that it can
            // make more views of that kind later.
            r.AddRecurElt(templateOf(elt), key, fitView, cacheCount);
          },
          defaults(true, 1))
      .doc("Registers a kind (template asset, key, fitView, cacheCount) and makes its views")
      .method("AddListElt", &R::AddListElt, defaults(false, false))
      .doc("Appends an entry of a kind (key, start, finish); start restarts the list")
      .method("AddListEltCustom", &R::AddListEltCustom, defaults(false, false))
      .doc("Appends an entry with its own size (key, size, start, finish)")
      .method("Clear", &R::Clear)
      .doc("Forgets the kinds and views (their objects stay)")
      .method("RecurItem", &R::RecurItem)
      .doc("The view at an index in creation order, or nil")
      .method("ResetNormalArea", &R::ResetNormalArea, defaults(false))
      .doc("Tops up the kinds that fill the viewport and resizes the content (force)")
      .method("ScrollToIndex", &R::ScrollToIndex, defaults(0.0f, false))
      .doc("Scrolls so that a fractional entry index is at the start (index, duration)")
      .method(
          "UpdateItemPos",
          [](R& r, bool init, bool force, bool onlyPos) { r.UpdateItemPos(init, force, onlyPos); },
          defaults(false, false, false))
      .doc("Places and refills the views for the visible entries (only when forced)")
      .method("SetMaxIndexChangeFunc", &R::SetMaxIndexChangeFunc)
      .doc("Sets the range listener, called with (last visible index, first visible index)")
      .method("StartReachIndexChangeMonitor", &R::StartReachIndexChangeMonitor)
      .doc("Calls func once when the viewport's centre passes entry tIndex's end (symbol 1 or -1)");
}

// Binds the carousel. RemoveItem, ReserveItem and ScrollToItem are each registered several times
// under one name, and the type of the argument picks the overload: a string is an item's name and
// an element is the item itself, while RemoveItem also accepts an index. The doc text stands on
// the first overload and speaks for all of them.
void bindWrapScroll(luabind::Interpreter& lua) {
  using W = WrapScroll;
  using A = WrapScrollAnimateType;
  // Both lists feed the global table and the nested enumeration, so the two sets of names can't
  // drift apart. An initializer_list does not own its elements; they live as long as this
  // variable, which covers the uses below. Don't return or store one of these lists beyond this
  // function.
  const std::initializer_list<std::pair<const char*, WrapScrollType>> scrollTypes = {
      {"Vertival", WrapScrollType::Vertival}, {"Horizontal", WrapScrollType::Horizontal}};
  const std::initializer_list<std::pair<const char*, A>> animateTypes = {
      {"None", A::None},
      {"Golf", A::Golf},
      {"LinearLeft", A::LinearLeft},
      {"LinerRight", A::LinerRight}};
  // Global names as the scripts use them, and fields of the class as nested enumerations.
  luabind::Enum<WrapScrollType> scrollTypeTable(lua, "WrapScrollType");
  // The global tables are filled here, ahead of the class, whose enumeration calls further down
  // add the same names as WrapScroll.WrapScrollType and WrapScroll.WrapScrollAnimateType.
  for (const auto& [name, value] : scrollTypes) scrollTypeTable.value(name, value);
  luabind::Enum<A> animateTypeTable(lua, "WrapScrollAnimateType");
  for (const auto& [name, value] : animateTypes) animateTypeTable.value(name, value);
  // Shared by the two ScrollToItem overloads so that they behave alike. ScrollToItem(item) alone
  // means not instant, animation None, duration 2 and two empty functions. The order must match
  // the parameters after the item. ScrollToIndex spells out its own list because it takes two
  // speeds more, both 0 by default; a changed default has to be changed there too.
  const auto scrollDefaults = defaults(false, A::None, 2.0f, LuaFunction(), LuaFunction());
  Class<W>(lua, "WrapScroll")
      .base<engine::Component>()
      .property("content", partGetter<W>(&W::content), partSetter<W>(&W::content))
      .doc("The strip holding the items; scrolling moves its local position")
      .property("viewport", partGetter<W>(&W::viewport), partSetter<W>(&W::viewport))
      .doc("The visible window, measured when the carousel starts")
      .field("scrollType", &W::scrollType)
      .doc("WrapScrollType: Vertival or Horizontal")
      .property("m_listElts",
                [](W& w) {
                  // Builds a new list at each read, so a script's changes to it don't reach the
                  // carousel; AddListItem, InsertItem and RemoveItem do that. A loop should read
                  // the property once and keep the result.
                  std::vector<UIElement*> items;
                  // Empty references are skipped, which closes the gaps: a strip of a, an empty
                  // reference and c gives a, c, with c in second place instead of third. Positions
                  // in the copy therefore match the strip's indices only when no reference is
                  // empty.
                  for (const auto& e : w.m_listElts)
                    if (e) items.push_back(e.get());
                  return items;
                })
      .doc("The items in strip order (a copy)")
      .field("enableDrag", &W::enableDrag)
      .doc("Drags move the strip")
      .field("enableWrap", &W::enableWrap)
      .doc("The strip is endless")
      .field("sliderRatio", &W::sliderRatio)
      .doc("Share of the viewport a drag must exceed to turn an item")
      .field("restrainedMoveRatio", &W::restrainedMoveRatio)
      .doc("Largest movement of one drag step, as a share of the viewport")
      .field("baseSpeed", &W::baseSpeed)
      .doc("Seconds per item of distance for the settle animation")
      .field("scrollSpeedRevise", &W::scrollSpeedRevise)
      .doc("Multiplier of the speed ratio at the end of a drag")
      .field("Speed_Peak", &W::Speed_Peak)
      .doc("Release speed (units per second) above which a release is a flick")
      .field("TimeDesendRatio", &W::m_timeDescendRatio)
      .doc("Duration factor of the next settle animation")
      .property("HighLighting", [](W& w) { return w.m_bHighlighting; })
      .doc("The pointer is down on the carousel")
      .property("Dragging", [](W& w) { return w.m_bDragging; })
      .doc("The strip moved by a drag since the last release")
      .property("DragDelta", &W::DragDelta)
      .doc("The strip's movement along the axis since the drag began")
      .method("AddListItem", &W::AddListItem)
      .doc("Makes an element an item (a child of content, kept in place on screen)")
      .method("InsertItem", &W::InsertItem)
      .doc("Inserts an element at an index of the strip")
      .method("RemoveItem", [](W& w, int index) { w.RemoveItem(index); })
      .doc("Removes an item by index, element or name (the element stays)")
      .method("RemoveItem", [](W& w, const std::string& name) { w.RemoveItem(name); })
      .method("RemoveItem", [](W& w, UIElement* item) { w.RemoveItem(item); })
      .method("ArrangeItems", &W::ArrangeItems)
      .doc("Lays the items out end to end")
      .method("resortList", &W::resortList)
      .doc("Restores the insertion order")
      .method("ClearItems", &W::ClearItems, defaults(false))
      .doc("Forgets the items (destroying their objects with true)")
      .method("ResetState", &W::ResetState)
      .doc("No current item, index 0, strip at its start")
      .method("EltIndex", &W::EltIndex, defaults(false))
      .doc("Index of an item in strip order (-1, or 0 with forCurrent, when absent)")
      .method("ReserveItem", [](W& w, UIElement* item, bool on) { w.ReserveItem(item, on); })
      .doc("Keeps an item active though not current (by element or name)")
      .method("ReserveItem",
              [](W& w, const std::string& name, bool on) { w.ReserveItem(name, on); })
      .method("SetItemsChangeListener", &W::SetItemsChangeListener)
      .doc("Sets the listener called with the item's object at the start of each scroll")
      .method(
          "ScrollToIndex",
          [](W& w, int index, bool instant, A type, float duration, LuaFunction mid,
             LuaFunction end, float xSpeed, float ySpeed) {
            // The functions are the lambda's own by-value parameters, so moving them takes nothing
            // away from the defaults stored with the binding, which the next call needs again.
            w.ScrollToIndex(index, instant, type, duration, std::move(mid), std::move(end), xSpeed,
                            ySpeed);
          },
          defaults(false, A::None, 2.0f, LuaFunction(), LuaFunction(), 0.0f, 0.0f))
      .doc("Scrolls to an item (index, instant, animateType, duration, midFunc, endFunc, speeds)")
      .method(
          "ScrollToItem",
          [](W& w, UIElement* item, bool instant, A type, float duration, LuaFunction mid,
             LuaFunction end) {
            w.ScrollToItem(item, instant, type, duration, std::move(mid), std::move(end));
          },
          scrollDefaults)
      .doc("Scrolls to an item given by element or name")
      .method(
          "ScrollToItem",
          [](W& w, const std::string& name, bool instant, A type, float duration, LuaFunction mid,
             LuaFunction end) {
            w.ScrollToItem(name, instant, type, duration, std::move(mid), std::move(end));
          },
          scrollDefaults)
      .method("OnBeginDrag", &W::onBeginDrag)
      .doc("Pointer begin-drag handler")
      .method("OnDrag", &W::onDrag)
      .doc("Pointer drag handler")
      .method("OnEndDrag", &W::onEndDrag)
      .doc("Pointer end-drag handler")
      .method("OnPropagateEndDrag", &W::OnPropagateEndDrag)
      .doc("End of a drag forwarded by another component, with its release speed")
      .enumeration<WrapScrollType>("WrapScrollType", scrollTypes)
      .doc("The scroll axis: Vertival or Horizontal")
      .enumeration<A>("WrapScrollAnimateType", animateTypes)
      .doc("How ScrollToIndex moves: None, Golf, LinearLeft, LinerRight");
}

// Binds a scroll view that divides its range into three zones by two thresholds. With thresholds
// of 0.3 and 0.7, a position of 0.29 is in the left zone, 0.3 in the middle and 0.7 in the right.
// Writing the LeftThreshold or RightThreshold field stores the number as given, while the Set
// methods ignore values outside 0 to 1.
void bindValChangedWrapScroll(luabind::Interpreter& lua) {
  using V = ValChangedWrapScroll;
  Class<V>(lua, "ValChangedWrapScroll")
      .base<engine::ScrollView>()
      .property(
          "ValChanged", [](V& v) { return v.valChanged; }, &V::SetValChanged)
      .doc("The last normalised position; writing it recomputes the zone without a call")
      .field("LeftThreshold", &V::LeftThreshold)
      .doc("Below it the position is in the left zone")
      .field("RightThreshold", &V::RightThreshold)
      .doc("At or above it the position is in the right zone")
      .method("SetLeftThreshold", &V::SetLeftThreshold)
      .doc("Sets the left bound (ignored outside 0 to 1)")
      .method("SetRightThreshold", &V::SetRightThreshold)
      .doc("Sets the right bound (ignored outside 0 to 1)")
      .method("SetLeftFunction", &V::SetLeftFunction)
      .doc("Called on each change while in the left zone")
      .method("SetMidFunction", &V::SetMidFunction)
      .doc("Called on each change while in the middle zone")
      .method("SetRightFunction", &V::SetRightFunction)
      .doc("Called on each change while in the right zone");
}

// Copies the live elements out of a list of references in their order, leaving out the empty ones,
// so an empty list or one with only empty references gives an empty result. The pointers don't own
// anything: a script that keeps the list must not count on it to keep the elements alive.
std::vector<UIElement*> elementsOf(const std::vector<engine::Ref<UIElement>>& list) {
  std::vector<UIElement*> items;
  for (const auto& e : list)
    if (e) items.push_back(e.get());
  return items;
}

// Binds the paged strip. Two orders are in play: m_listElts follows the strip, while PageIndex and
// ScrollToIndex count pages in the order they were added, so a position found in the first is not
// a valid argument for the second in general. ClearItems destroys the pages here, where
// WrapScroll's method of the same name does so only when given true.
void bindPageView(luabind::Interpreter& lua) {
  using P = PageView;
  // The default time for ScrollToIndex is read from the class constant, so scripts that leave it
  // out follow any change to that constant. The scrollType values come from the WrapScrollType
  // table that bindWrapScroll registers.
  Class<P>(lua, "PageView")
      .base<engine::Component>()
      .property("content", partGetter<P>(&P::content), partSetter<P>(&P::content))
      .doc("The strip of pages")
      .property("viewport", partGetter<P>(&P::viewport), partSetter<P>(&P::viewport))
      .doc("The visible window")
      .field("scrollType", &P::scrollType)
      .doc("WrapScrollType: Vertival or Horizontal")
      .property("m_listElts", [](P& p) { return elementsOf(p.m_listElts); })
      .doc("The pages in strip order (a copy)")
      .field("enableDrag", &P::enableDrag)
      .doc("Drags move the strip")
      .field("enableWrap", &P::enableWrap)
      .doc("The strip is endless")
      .property("Scrolling", [](P& p) { return p.isScrolling; })
      .doc("A drag or page animation is under way")
      .property("PageIndex", &P::PageIndex)
      .doc("Index, in the order added, of the current page")
      .property("PageCount", &P::PageCount)
      .doc("Number of pages")
      .method("AddListItem", &P::AddListItem)
      .doc("Adds a page (made a child of the strip, its local values kept)")
      .method("SetItemsChangeListener", &P::SetItemsChangeListener)
      .doc("Sets the listener called with the page's object when a page animation starts")
      .method("ScrollToIndex", &P::ScrollToIndex, defaults(PageView::fAutoScrollTime))
      .doc("Animates to a page by its index in the order added (index, seconds)")
      .method("ClearItems", &P::ClearItems)
      .doc("Destroys every page and resets the strip")
      .method("ArrageItems", &P::ArrageItems)
      .doc("Lays the pages out end to end")
      .method("OnBeginDrag", &P::onBeginDrag)
      .doc("Pointer begin-drag handler")
      .method("OnDrag", &P::onDrag)
      .doc("Pointer drag handler")
      .method("OnEndDrag", &P::onEndDrag)
      .doc("Pointer end-drag handler: flick or settle");
}

// Binds the book that shows many pages with two page elements, one shown and one spare. Pages are
// numbered from 1, so the last page of a book of 5 is 5. The handler and sync function are plain
// fields, so they can be read back and replaced after InitPageScroll, unlike the write-only
// callbacks of LiteScroll and ScrollPage.
void bindRecurPageScroll(luabind::Interpreter& lua) {
  using R = RecurPageScroll;
  Class<R>(lua, "RecurPageScroll")
      .base<engine::Component>()
      .property("PageIndex", [](R& r) { return r.pageIndex; })
      .doc("The page shown, from 1")
      .property("frontPage", partGetter<R>(&R::frontPage), partSetter<R>(&R::frontPage))
      .doc("The page element shown")
      .property("backPage", partGetter<R>(&R::backPage), partSetter<R>(&R::backPage))
      .doc("The spare page element")
      .property("btnPrev", partGetter<R>(&R::btnPrev), partSetter<R>(&R::btnPrev))
      .doc("The optional previous-page button")
      .property("btnNext", partGetter<R>(&R::btnNext), partSetter<R>(&R::btnNext))
      .doc("The optional next-page button")
      .field("pageHandler", &R::pageHandler)
      .doc("Fills a page element: called with (element's object, page number)")
      .field("UISyncFunc", &R::UISyncFunc)
      .doc("Told the page number after each change")
      .method("InitPageScroll", &R::InitPageScroll)
      .doc("Starts the book (handler, page count of at least 2, sync function)")
      .method("ScrollToPage", &R::ScrollToPage)
      .doc("Goes to a page (number, animated)")
      .method("ScrollPage", &R::ScrollPage)
      .doc("Turns one page (-1 or 1) over 0.3 s")
      .method("OnDrag", &R::onDrag)
      .doc("Pointer drag handler")
      .method("OnEndDrag", &R::onEndDrag)
      .doc("Pointer end-drag handler: turn or snap back");
}

// Binds the page snapping components. ScrollPage has its own Movement enumeration for the axis, so
// WrapScrollType values don't belong in moveMent. MoveNext and MovePrevious only set the page the
// view then eases towards, whereas LocatePage jumps.
void bindScrollPage(luabind::Interpreter& lua) {
  using S = ScrollPage;
  // Acts on its own; bound so that scripts can find it by type.
  Class<PageAdsorbScrollview>(lua, "PageAdsorbScrollview").base<engine::Component>();
  Class<S>(lua, "ScrollPage")
      .base<engine::Component>()
      .field("moveMent", &S::moveMent)
      .doc("ScrollPage.Movement: Horizontal or Vertical")
      .field("currentPageIndex", &S::currentPageIndex)
      .doc("The page the view eases towards")
      .field("smooting", &S::smooting)
      .doc("Share of the way to the page covered per second of fixed steps")
      .property(
          "OnPageChanged", [](S&) { return luabind::Value(); },
          [](S& s, LuaFunction f) {
            // Clearing first means that nil, or anything else that is not a function, removes the
            // previous callback instead of leaving it in place. A function is then wrapped with
            // its own copy of the handle, and its result is ignored.
            s.OnPageChanged = {};
            if (f.isFunction())
              s.OnPageChanged = [f](int count, int index) { f.call(count, index); };
          })
      .doc("Called with (page count, new page index) when a drag changes the page (write-only)")
      .method("OnBeginDrag", &S::onBeginDrag)
      .doc("Pointer begin-drag handler")
      .method("OnEndDrag", &S::onEndDrag)
      .doc("Pointer end-drag handler: picks the page, turning one on a flick")
      .method("UpdatePages", &S::UpdatePages)
      .doc("Spreads the pages over the content's active children")
      .method("MoveNext", &S::MoveNext)
      .doc("Targets the next page; returns its index (-1 without a scroll view)")
      .method("MovePrevious", &S::MovePrevious)
      .doc("Targets the previous page; returns its index (-1 without a scroll view)")
      .method("LocatePage", &S::LocatePage)
      .doc("Jumps to a page at the end of the frame; returns the index used")
      .enumeration<S::Movement>("Movement", {{"Horizontal", S::Movement::Horizontal},
                                             {"Vertical", S::Movement::Vertical}})
      .doc("Horizontal, Vertical");
}

}  // namespace

// The entry point: registers everything with the given interpreter, which must happen before a
// script uses these classes. When adding a class, place its call after that of its base.
void bindUiComponentClasses(luabind::Interpreter& lua) {
  bindLiteScroll(lua);
  // Has to stay between LiteScroll, its base, and RecurWrapScrollBetter, which derives from it.
  bindLiteScrollBetter(lua);
  bindLiteScrollSlider(lua);
  bindRecurWrapScrollItem(lua);
  bindRecurWrapScroll(lua);
  bindRecurWrapScrollItemBetter(lua);
  bindRecurWrapScrollBetter(lua);
  // Comes before bindPageView, as this call also makes the global WrapScrollType table that
  // scripts use for PageView's scrollType.
  bindWrapScroll(lua);
  bindValChangedWrapScroll(lua);
  bindPageView(lua);
  bindRecurPageScroll(lua);
  bindScrollPage(lua);
  // The pointer and layout classes have binding functions of their own, declared in separate
  // headers; calling them here lets one call to this function cover those as well.
  bindPointerComponentClasses(lua);
  bindLayoutDisplayClasses(lua);
}

}  // namespace morvane
