/*
 * Describes the pointer components to the Lua interpreter so that scripts can read their state,
 * change their settings, hand them functions and call their pointer handlers. Lambdas stand
 * between where a Lua function is moved in, a setter has a follow-up step or a value is read-only.
 * Click listeners stay in the component, and scripts reach them through a small event value that
 * refers back to it. Alpha data goes from a Lua table through a temporary map into the image, so a
 * bad table changes nothing. bindPointerComponentClasses runs the bind functions in order, with a
 * base class before the class derived from it.
 */
#include "src/ui/pointer_bindings.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene_object.h"
#include "luabind/luabind.h"
#include "src/diagnostics/log_writer.h"
#include "src/scripting/lua_behaviour.h"
#include "src/ui/click_pointer.h"
#include "src/ui/pointer_feedback.h"
#include "src/ui/press_components.h"
#include "src/ui/wrap_scroll.h"

namespace morvane {

namespace {
using engine::PointerEventData;
using engine::SceneObject;
using luabind::Class;
using luabind::defaults;
using luabind::LuaFunction;
using luabind::LuaTable;

// What scripts see as a click pointer's onClick: its listeners, held through the component.
struct ClickPointerEvent {
  // A script may keep this value longer than the component lives, so the bound methods fetch the
  // pointer anew and test it for null before use.
  engine::Ref<ClickPointerRaw> owner;
};

// Binds the event as a thin front for the component's onClick. Once the component is gone, adding
// returns 0, counting returns 0, and the other methods do nothing.
void bindClickPointerEvent(luabind::Interpreter& lua) {
  using E = ClickPointerEvent;
  Class<E>(lua, "ClickPointerRaw.ClickEvent")
      .method("AddListener",
              [](E& e, std::function<void()> fn) {
                ClickPointerRaw* c = e.owner.get();
                // The id goes out as a double, the number type of Lua, and RemoveListener casts it
                // back. Zero is the value a script can test for when there was no component to add
                // to.
                return c ? static_cast<double>(c->onClick.addListener(std::move(fn))) : 0.0;
              })
      .doc("Adds a click listener; returns its id (0 when the component is gone)")
      .method("RemoveListener",
              [](E& e, double id) {
                // The id must be one that AddListener returned; the cast only undoes the
                // conversion to double made there.
                if (ClickPointerRaw* c = e.owner.get())
                  c->onClick.removeListener(static_cast<engine::UIEvent<>::Id>(id));
              })
      .doc("Removes a listener by id")
      .method("RemoveAllListeners",
              [](E& e) {
                if (ClickPointerRaw* c = e.owner.get()) c->onClick.removeAllListeners();
              })
      .doc("Removes every listener")
      .method("Invoke",
              [](E& e) {
                // Goes through the component's fireClick instead of invoking onClick here, so a
                // scripted click takes the path the component itself defines.
                if (ClickPointerRaw* c = e.owner.get()) c->fireClick();
              })
      .doc("Calls every listener, as a click does")
      .property("listenerCount",
                [](E& e) {
                  ClickPointerRaw* c = e.owner.get();
                  // The typed zero gives a missing component the same kind of result as an event
                  // without listeners.
                  return c ? c->onClick.listenerCount() : std::size_t{0};
                })
      .doc("How many listeners are attached");
}

// Binds the base click pointer. State that the component keeps for itself (slideSize,
// pointerStamp, pressed, invoked) has a getter and no setter, while the plain settings are open
// fields. Reading onClick builds a fresh ClickPointerEvent, so two reads give separate values that
// act on the same listeners.
void bindClickPointerRaw(luabind::Interpreter& lua) {
  using C = ClickPointerRaw;
  Class<C>(lua, "ClickPointerRaw")
      .base<engine::Component>()
      .property("onClick", [](C& c) { return ClickPointerEvent{engine::Ref<C>(&c)}; })
      .doc("The click event: AddListener, RemoveListener, RemoveAllListeners, Invoke")
      .field("restrict", &C::restrict)
      .doc("Screen pixels a moving finger may travel and still click")
      .field("blockmove", &C::blockmove)
      .doc("When true a drag is not handed to the carousel")
      .property(
          "slideRatio", [](C& c) { return c.slideRatio; },
          [](C& c, engine::Vec2 r) {
            // The ratio is stored before measure runs, so that the measuring can use the new
            // value. This is why slideRatio is a property and not a plain field: a bare write
            // would leave out the second step.
            c.slideRatio = r;
            c.measure();
          })
      .doc("Share of the size, per axis, of the middle a release must land in to click")
      .property("slideSize", [](C& c) { return c.slideSize; })
      .doc("The middle's half-extent: size times slideRatio")
      .property("pointerStamp", [](C& c) { return c.pointerStamp; })
      .doc("Real time of the last press")
      .property("pressed", [](C& c) { return c.pressed; })
      .doc("Whether a press is on")
      .property("invoked", [](C& c) { return c.invoked; })
      .doc("Whether this press has clicked or been cancelled")
      .method("SetWrapScroll", &C::SetWrapScroll)
      .doc("The carousel that takes over drags past the item's middle")
      .method("SetRectScroll", &C::SetRectScroll)
      .doc("Stores a scroll view; the first one in the process logs its moves")
      .method("OnPointerDown", &C::onPointerDown)
      .doc("Pointer down handler")
      .method("OnPointerUp", &C::onPointerUp)
      .doc("Pointer up handler: clicks when the release is within the tolerance");
}

// Adds the drag state and drag handlers on top of the ClickPointerRaw binding. The down and up
// handlers are bound again under the same names, this time with the member functions named through
// ClickPointer.
void bindClickPointer(luabind::Interpreter& lua) {
  using C = ClickPointer;
  Class<C>(lua, "ClickPointer")
      .base<ClickPointerRaw>()
      .property("dragging", [](C& c) { return c.dragging; })
      .doc("Whether a drag of this press is on")
      .property("startPos", [](C& c) { return c.startPos; })
      .doc("The press point relative to the rectangle's centre")
      .method("OnPointerDown", &C::onPointerDown)
      .doc("Pointer down handler")
      .method("OnPointerUp", &C::onPointerUp)
      .doc("Pointer up handler: the click or hand-over comes on the next update")
      .method("OnBeginDrag", &C::onBeginDrag)
      .doc("Begin-drag handler")
      .method("OnDrag", &C::onDrag)
      .doc("Drag handler: hands the movement past the middle to the carousel")
      .method("OnEndDrag", &C::onEndDrag)
      .doc("End-drag handler")
      .method("OnPointerExit", &C::onPointerExit)
      .doc("Pointer exit handler (does nothing)");
}

// Binds the hold-to-repeat component. TriggerInterval and IsEnable go through setters because
// writing them touches the press too: the first resets the repeat timer and the second can end the
// press. autoPressing is read-only, since leaving that mode must also call the end function, which
// StopAuto does.
void bindContinuallyPress(luabind::Interpreter& lua) {
  using C = ContinuallyPress;
  Class<C>(lua, "ContinuallyPress")
      .base<engine::Component>()
      .property("TriggerInterval", &C::TriggerInterval, &C::SetTriggerInterval)
      .doc("Seconds between repeats while held")
      .field("OnlyAuto", &C::onlyAuto)
      .doc("When true only the automatic mode repeats")
      .property("IsEnable", &C::IsEnable, &C::SetIsEnable)
      .doc("Whether holding repeats; false also ends the press")
      .property("autoPressing", [](C& c) { return c.autoPressing; })
      .doc("Whether the automatic mode is on")
      .method("SetTrigger", [](C& c, LuaFunction f) { c.SetTrigger(std::move(f)); })
      .doc("The function called on each repeat and on a click")
      .method(
          "SetAutoPress",
          [](C& c, float start, LuaFunction s, LuaFunction e) {
            // Omitted start and end functions arrive as empty LuaFunctions and overwrite the
            // stored ones. Calling this again with just a time therefore drops the functions of an
            // earlier call.
            c.SetAutoPress(start, std::move(s), std::move(e));
          },
          defaults(LuaFunction(), LuaFunction()))
      .doc("Held this many seconds, switch to automatic mode, calling start and later end")
      .method("StopAuto", &C::StopAuto)
      .doc("Ends the automatic mode, calling its end function")
      .method("OnPointerDown", &C::onPointerDown)
      .doc("Pointer down handler: starts the press")
      .method("OnPointerUp", &C::onPointerUp)
      .doc("Pointer up handler: ends the press")
      .method("OnPointerExit", &C::onPointerExit)
      .doc("Pointer exit handler: ends the press")
      .method("OnPointerClick", &C::onPointerClick)
      .doc("Click handler: one call of the trigger function");
}

// Binds the single long-press component. Get is static, so a script calls it on the class with an
// object; it returns null for a null object and otherwise finds or adds the component. Writing
// onLongPress replaces the previous function, as there is one slot and no listener list.
void bindLongPress(luabind::Interpreter& lua) {
  using C = LongPress;
  Class<C>(lua, "LongPress")
      .base<engine::Component>()
      .staticMethod("Get", &C::Get)
      .doc("The object's LongPress, added when it has none")
      .field("durationThreshold", &C::durationThreshold)
      .doc("Seconds a press lasts before it is long")
      .property(
          "onLongPress", [](C& c) { return c.onLongPress; },
          [](C& c, LuaFunction f) { c.onLongPress = std::move(f); })
      .doc("Called with the element's object once a press is long")
      .method("OnPointerDown", &C::onPointerDown)
      .doc("Pointer down handler")
      .method("OnPointerUp", &C::onPointerUp)
      .doc("Pointer up handler")
      .method("OnPointerEnter", &C::onPointerEnter)
      .doc("Pointer enter handler (does nothing)")
      .method("OnPointerExit", &C::onPointerExit)
      .doc("Pointer exit handler (does nothing)");
}

// Binds the click-to-toggle repeat. autoPressing has no setter because StartAuto and StopAuto also
// prime the timer and call the start and end functions, which a bare write to the flag would miss.
void bindAutoBtn(luabind::Interpreter& lua) {
  using C = AutoBtn;
  Class<C>(lua, "AutoBtn")
      .base<engine::Component>()
      .property("autoPressing", [](C& c) { return c.autoPressing; })
      .doc("Whether the automatic repeat is on")
      .method(
          "SetAutoPress",
          [](C& c, float interval, LuaFunction f, LuaFunction s, LuaFunction e) {
            // The interval and the repeated function are required; the two defaults stand for the
            // last two parameters, start and end.
            c.SetAutoPress(interval, std::move(f), std::move(s), std::move(e));
          },
          defaults(LuaFunction(), LuaFunction()))
      .doc("Interval, repeated function, and the functions called when it starts and ends")
      .method("StartAuto", &C::StartAuto)
      .doc("Starts the repeat; the first call comes on the next frame")
      .method("StopAuto", &C::StopAuto)
      .doc("Stops the repeat")
      .method("OnPointerClick", &C::onPointerClick)
      .doc("Click handler: toggles the repeat");
}

// Binds the component that tells a click from a long press. pressThreshold is compared on each
// step, so a change made while a press is on already counts for that press.
void bindGestureClick(luabind::Interpreter& lua) {
  using C = GestureClick;
  Class<C>(lua, "GestureClick")
      .base<engine::Component>()
      .field("pressThreshold", &C::pressThreshold)
      .doc("Seconds a press lasts before it is long")
      .method(
          "AddClick",
          [](C& c, LuaFunction click, LuaFunction longPress, LuaFunction hold, LuaFunction exit) {
            // Only the click function is required. All four slots are overwritten, so a second
            // AddClick replaces the first one's functions, and those left out become empty.
            c.AddClick(std::move(click), std::move(longPress), std::move(hold), std::move(exit));
          },
          defaults(LuaFunction(), LuaFunction(), LuaFunction()))
      .doc("Click, long-press, hold (at the press) and exit (at the release) functions")
      .method("OnPointerDown", &C::onPointerDown)
      .doc("Pointer down handler: calls the hold function")
      .method("OnPointerUp", &C::onPointerUp)
      .doc("Pointer up handler: calls the exit function")
      .method("OnPointerExit", &C::onPointerExit)
      .doc("Pointer exit handler: ends a press that is still on")
      .method("OnPointerClick", &C::onPointerClick)
      .doc("Click handler: calls the click function unless the press was long");
}

// Binds the scale highlight. hover, pressed and duration are read when a tween starts, so a change
// shows at the next pointer event and not in a tween already running. Writing nil to tweenTarget
// selects the component's own object.
void bindUIButtonScale(luabind::Interpreter& lua) {
  using C = UIButtonScale;
  Class<C>(lua, "UIButtonScale")
      .base<engine::Component>()
      .property(
          "tweenTarget", [](C& c) { return c.tweenTarget.get(); },
          [](C& c, SceneObject* o) { c.tweenTarget = o ? o : &c.sceneObject(); })
      .doc("The object scaled (the own object by default)")
      .field("hover", &C::hover)
      .doc("Scale factor while hovered")
      .field("pressed", &C::pressed)
      .doc("Scale factor while pressed")
      .field("duration", &C::duration)
      .doc("Seconds each scale tween takes")
      .method("SetPointerLuaFunc", [](C& c, LuaFunction f) { c.SetPointerLuaFunc(std::move(f)); })
      .doc("Called with 1 enter, 2 down, 3 up, 4 exit")
      .method("OnPointerEnter", &C::onPointerEnter)
      .doc("Pointer enter handler: scales to hover")
      .method("OnPointerDown", &C::onPointerDown)
      .doc("Pointer down handler: scales to pressed")
      .method("OnPointerUp", &C::onPointerUp)
      .doc("Pointer up handler: scales back")
      .method("OnPointerExit", &C::onPointerExit)
      .doc("Pointer exit handler: scales back");
}

// Binds the child offset. Downset is a plain field, so writing it moves nothing until the next
// pointer event places the children, whereas SetForcedSet places them at once.
void bindPointDownset(luabind::Interpreter& lua) {
  using C = PointDownset;
  Class<C>(lua, "PointDownset")
      .base<engine::Component>()
      .field("Downset", &C::Downset)
      .doc("Offset of the children while pressed")
      .method("SetForcedSet", &C::SetForcedSet)
      .doc("An offset that holds whatever the press (zero: none), and places with the flag")
      .method("OnPointerDown", &C::onPointerDown)
      .doc("Pointer down handler: offsets the children")
      .method("OnPointerUp", &C::onPointerUp)
      .doc("Pointer up handler: puts them back")
      .method("OnPointerEnter", &C::onPointerEnter)
      .doc("Pointer enter handler: offsets the children")
      .method("OnPointerExit", &C::onPointerExit)
      .doc("Pointer exit handler: puts them back");
}

// SetAlphaData's table: integer keys to lists of an even number of integers; lists of an odd
// count are skipped. A bad key or entry stores nothing and is logged.
std::string readAlphaData(lua_State* L, std::map<int, std::vector<int>>& data) {
  // A nil key starts the traversal. From here the table lies just below the key, which is where
  // lua_next is told to look for it.
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    // Values that are not tables are skipped as silently as lists of odd length. A list of 3 is
    // passed over, one of 4 is read, and an empty one counts as even and is stored empty. The key
    // is checked only for values that get this far.
    if (lua_istable(L, -1) && lua_objlen(L, -1) % 2 == 0) {
      if (!lua_isnumber(L, -2))
        return std::string("a key of type ") + luaL_typename(L, -2) + " is not a number";
      // The cast drops any fraction, so key 2.7 is stored under 2. lua_tonumber leaves the key on
      // the stack unchanged, which matters because lua_next needs the original key to find the
      // next one.
      const int key = static_cast<int>(lua_tonumber(L, -2));
      const int n = static_cast<int>(lua_objlen(L, -1));
      std::vector<int> values;
      // Lua lists start at 1. A hole reads as nil, fails the number test and rejects the whole
      // table.
      for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        if (!lua_isnumber(L, -1))
          return "entry " + std::to_string(key) + "[" + std::to_string(i) + "] is a " +
                 luaL_typename(L, -1) + ", not a number";
        values.push_back(static_cast<int>(lua_tonumber(L, -1)));
        lua_pop(L, 1);
      }
      data[key] = std::move(values);
    }
    // Pops the value and keeps the key, which the next lua_next call consumes. The early error
    // returns skip this and leave their values on the stack; the caller restores it.
    lua_pop(L, 1);
  }
  // An empty message means success, and the caller tests for exactly that.
  return {};
}

// Reads the whole table into a local map first and merges it into the image only when no entry was
// bad, so a failed call leaves CFGAlpha as it was.
void setAlphaData(AlphaBtnImage& image, const LuaTable& table) {
  lua_State* L = table.isTable() ? table.state() : nullptr;
  if (!L) {
    LogWriter::LuaPrint("SetAlphaData went wrong:the argument is not a table");
    return;
  }
  // The height is taken before the table is pushed, so that lua_settop below removes the table and
  // whatever readAlphaData left behind, on success and on error alike.
  const int top = lua_gettop(L);
  table.push(L);
  std::map<int, std::vector<int>> data;
  const std::string error = readAlphaData(L, data);
  lua_settop(L, top);
  if (!error.empty()) {
    LogWriter::LuaPrint("SetAlphaData went wrong:" + error);
    return;
  }
  // Merges by key and does not clear. With keys 1 and 2 stored and a table holding 2 and 3, key 1
  // stays, 2 is replaced and 3 is added.
  for (auto& [k, v] : data) image.CFGAlpha[k] = std::move(v);
}

// Binds the scripted hit test and its data. SetAlphaData and GetAlphaData only keep lists for
// scripts, and the check function decides what to do with them; GetPixelAlpha takes the same pixel
// coordinates that function receives.
void bindAlphaBtnImage(luabind::Interpreter& lua) {
  using C = AlphaBtnImage;
  Class<C>(lua, "AlphaBtnImage")
      .base<engine::Image>()
      .method("SetCheckFunc", [](C& c, LuaFunction f) { c.SetCheckFunc(std::move(f)); })
      .doc("The hit test: called with the sprite's pixel (x, y), returns whether it hits")
      .method("SetAlphaData", &setAlphaData)
      .doc("Stores integer lists (even lengths) by integer key for the scripts")
      .method("GetAlphaData",
              [](C& c, int key) -> std::optional<std::vector<int>> {
                // Uses find, because indexing the map would insert an empty list for an unknown
                // key. The list is returned as a copy, so what a script does with it leaves
                // CFGAlpha alone.
                auto it = c.CFGAlpha.find(key);
                if (it == c.CFGAlpha.end()) return std::nullopt;
                return it->second;
              })
      .doc("The list stored under a key by SetAlphaData, or nil")
      .method("GetPixelAlpha", &C::GetPixelAlpha)
      .doc("Alpha of the sprite's pixel (x, y) from its bottom-left corner; 0 outside it");
}

// Adds click wiring to LuaBehaviour. AddClickP has two overloads, told apart by the trailing table
// and by the callback's signature, and all three bindings end in addClickPointer. The last
// argument is true for AddClickP, which replaces listeners, and false for SpAddClickP, which adds
// one.
void bindClickPointerWiring(luabind::Interpreter& lua) {
  using LB = LuaBehaviour;
  Class<LB>(lua, "Morvane.LuaBehaviour")
      .method("AddClickP",
              [](LB& b, ClickPointerRaw* cp, luabind::Callback<void(LuaTable, ClickPointerRaw*)> f,
                 LuaTable t) { addClickPointer(b, cp, f.function(), std::move(t), true); })
      .method("AddClickP",
              [](LB& b, ClickPointerRaw* cp, luabind::Callback<void(ClickPointerRaw*)> f) {
                // No table was given, so an empty LuaTable takes its place and the function's
                // declared signature has the pointer alone.
                addClickPointer(b, cp, f.function(), {}, true);
              })
      .doc(
          "Wires a click pointer's click to the function (called with the table, if given, and "
          "the pointer), replacing its other listeners; removable with RemoveClick(its object)")
      .method("SpAddClickP",
              [](LB& b, ClickPointerRaw* cp, luabind::Callback<void(ClickPointerRaw*)> f) {
                addClickPointer(b, cp, f.function(), {}, false);
              })
      .doc("Adds the function as one more click listener of a click pointer; not removable");
}
}  // namespace

// The event type comes before ClickPointerRaw, whose onClick returns it, and ClickPointerRaw
// before ClickPointer, which names it as base. Put a new class after those it builds on.
void bindPointerComponentClasses(luabind::Interpreter& lua) {
  bindClickPointerEvent(lua);
  bindClickPointerRaw(lua);
  bindClickPointer(lua);
  bindContinuallyPress(lua);
  bindLongPress(lua);
  bindAutoBtn(lua);
  bindGestureClick(lua);
  bindUIButtonScale(lua);
  bindPointDownset(lua);
  bindAlphaBtnImage(lua);
  bindClickPointerWiring(lua);
}

}  // namespace morvane
