/*
 * Registers with the Lua interpreter the pointer event data, the table-driven behaviour, the event
 * listener and the UI child helpers. Most entries are small lambdas that fix one set of parameter
 * types, turn a typed callback into its bare Lua function and pass the call on to the C++ class.
 * The listener's handlers share two templates, one that reads a function field and one that
 * replaces it. Everything happens inside a single call on the interpreter, and no state is kept
 * here between calls.
 */
#include "src/scripting/component_bindings.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/ui/pointer_event_data.h"
#include "luabind/luabind.h"
#include "src/scripting/lua_behaviour.h"
#include "src/scripting/lua_event_trigger_listener.h"
#include "src/scripting/ui_interface.h"

namespace morvane {

namespace {
using engine::SceneObject;
using luabind::Class;
using luabind::defaults;

// The listener's Lua functions, read and written as fields; the setters say what each function is
// called with, for the listing.
using OnObject = luabind::Callback<void(SceneObject*)>;
using OnPress = luabind::Callback<void(SceneObject*, bool)>;
using OnPointer = luabind::Callback<void(engine::PointerEventData*)>;

// The field is a template argument, not a captured value, so each field gets its own getter and
// the lambda carries no state. It serves the press and drag handlers as well as those that take
// only the object, since they are all stored as the same type.
template <luabind::LuaFunction LuaEventTriggerListener::*Field>
auto objectHandler() {
  // The deduced return type is a value, so the caller gets a copy of the stored function, not a
  // reference into the listener.
  return [](LuaEventTriggerListener& l) { return l.*Field; };
}

// Kind cannot be deduced, so each use has to name it. It only shapes the setter's declared
// parameter: OnObject, OnPress and OnPointer all end up in the same type of field.
template <luabind::LuaFunction LuaEventTriggerListener::*Field, class Kind>
auto setHandler() {
  // Assigning replaces the function held before, so a listener has at most one Lua function for
  // each event.
  return [](LuaEventTriggerListener& l, Kind f) { l.*Field = f.function(); };
}

// Each class is one chained registration, with a doc text following the member it describes. Where
// a name has several overloads, one text speaks for them all, as with FindChild, so a new overload
// may mean rewording it.
void bindComponents(luabind::Interpreter& lua) {
  // This is the argument type of the listener's three drag functions, onDrag, onBeginDrag and
  // onEndDrag. The fields are bound by member pointer, so no lambda stands between the script and
  // the struct.
  Class<engine::PointerEventData>(lua, "Engine.PointerEventData")
      .field("pointerId", &engine::PointerEventData::pointerId)
      .doc("The finger or pointer id")
      .field("position", &engine::PointerEventData::position)
      .doc("The pointer's screen position")
      .field("delta", &engine::PointerEventData::delta)
      .doc("Screen movement since the last event")
      .field("pressPosition", &engine::PointerEventData::pressPosition)
      .doc("Where the press began")
      .field("clickCount", &engine::PointerEventData::clickCount)
      .doc("Clicks in a row")
      .field("dragging", &engine::PointerEventData::dragging)
      .doc("True while dragging");

  using LB = LuaBehaviour;
  using luabind::LuaFunction;
  using luabind::LuaTable;
  // The two AddClick overloads differ in what the function receives: with a table as third
  // argument it is typed to take the table and the object, without one just the object.
  // RegisterLuaTable's last argument is false when left out. The three properties at the end are
  // given a getter and no setter, as their values are managed by the behaviour itself.
  Class<LB>(lua, "Morvane.LuaBehaviour")
      .base<View>()
      .method("RegisterLuaTable", &LB::RegisterLuaTable, defaults(false))
      .doc("Binds the object to a table: calls its Awake now and its hooks from then on")
      // Typed only for the listing: the functions are stored as they came.
      .method("AddClick",
              [](LB& b, SceneObject* go, luabind::Callback<void(LuaTable, SceneObject*)> f,
                 LuaTable t) { b.AddClick(go, f.function(), std::move(t)); })
      .method("AddClick",
              [](LB& b, SceneObject* go, luabind::Callback<void(SceneObject*)> f) {
                // No table is passed on here, and that is what separates this overload from the
                // one above.
                b.AddClick(go, f.function());
              })
      .doc(
          "Wires the object's button to the function (called with the table, if given, and the "
          "object), replacing its other click listeners; removable")
      .method("SpAddClick",
              [](LB& b, SceneObject* go, luabind::Callback<void(SceneObject*)> f) {
                // This click goes to a different method from AddClick, so RemoveClick does not
                // undo it.
                b.SpAddClick(go, f.function());
              })
      .doc("Adds the function as one more click listener of the object's button; not removable")
      .method("RemoveClick", &LB::RemoveClick)
      .doc("Unwires a click added with AddClick")
      .method("ClearClick", &LB::ClearClick)
      .doc("Releases every recorded click function")
      .method("RegisterAbName", &LB::RegisterAbName)
      .doc("Counts a bundle the object's content came from, released when it is destroyed")
      .method("UnregisterAbName", &LB::UnregisterAbName)
      .doc("Uncounts a bundle")
      .method("OnClick", &LB::OnClick)
      .doc("Calls the table's OnClick")
      .method("CheckValid", &LB::CheckValid)
      .doc("Whether a table is bound")
      .property("luaTable", [](LB& b) { return b.luaTable; })
      .doc("The bound table, or nil")
      .property("resumeUpdateEnable", [](LB& b) { return b.resumeUpdateEnable; })
      .doc("Whether the update functions follow the enabled state")
      .property("updateRegistered", [](LB& b) { return b.updateRegistered; })
      .doc("Whether the table's Update is registered");

  using EL = LuaEventTriggerListener;
  // Each handler property names its field twice, once for the getter and once for the setter. Both
  // must be the same member: every handler has the same type, so a mismatch would compile and the
  // property would read back another event's function. The callback kind in the setter has to
  // match the arguments the listener really passes.
  Class<EL>(lua, "LuaEventTriggerListener")
      .base<engine::Component>()
      .staticMethod("Get", &EL::Get)
      .doc("The object's listener, attached first when it has none")
      .property("onClick", objectHandler<&EL::luaOnClick>(),
                setHandler<&EL::luaOnClick, OnObject>())
      .doc("Called with the object on a click that was no long press")
      .property("onEnter", objectHandler<&EL::luaOnEnter>(),
                setHandler<&EL::luaOnEnter, OnObject>())
      .doc("Called with the object when the pointer enters it")
      .property("onExit", objectHandler<&EL::luaOnExit>(), setHandler<&EL::luaOnExit, OnObject>())
      .doc("Called with the object when the pointer leaves it")
      .property("onPress", objectHandler<&EL::luaOnPress>(), setHandler<&EL::luaOnPress, OnPress>())
      .doc("Called with the object and true on pointer down, false on pointer up")
      .property("onLongPress", objectHandler<&EL::luaOnLongPress>(),
                setHandler<&EL::luaOnLongPress, OnObject>())
      .doc("Called with the object once a press lasts longer than durationThreshold")
      .property("onSelect", objectHandler<&EL::luaOnSelect>(),
                setHandler<&EL::luaOnSelect, OnObject>())
      .doc("Called with the object when it is selected")
      .property("onUpdateSelect", objectHandler<&EL::luaOnUpdateSelect>(),
                setHandler<&EL::luaOnUpdateSelect, OnObject>())
      .doc("Called with the object on each update while it is selected")
      .property("onDrag", objectHandler<&EL::luaOnDrag>(), setHandler<&EL::luaOnDrag, OnPointer>())
      .doc("Called with the pointer event data while the object is dragged")
      .property("onBeginDrag", objectHandler<&EL::luaOnBeginDrag>(),
                setHandler<&EL::luaOnBeginDrag, OnPointer>())
      .doc("Called with the pointer event data when a drag begins")
      .property("onEndDrag", objectHandler<&EL::luaOnEndDrag>(),
                setHandler<&EL::luaOnEndDrag, OnPointer>())
      .doc("Called with the pointer event data when a drag ends")
      .field("durationThreshold", &EL::durationThreshold)
      .doc("Seconds a press must last to count as a long press (0.35)");

  using UI = UIInterface;
  using engine::Asset;
  using engine::Component;
  // The parent may be a scene object or a component; component overloads first go through objectOf
  // and then share the scene object path. The second argument picks the search: FindChild(p, 2)
  // goes by index, FindChild(p, "a/b") by name path. The template overload exists for a scene
  // object parent and a name only.
  Class<UI>(lua, "UIInterface")
      .staticMethod("FindChild", [](SceneObject* p, int i) { return UI::FindChild(p, i); })
      .doc(
          "The child by index, or the descendant by name path (\"a/b\"), of a scene object or "
          "component; with a template, added when missing; nil and an error line when absent")
      .staticMethod("FindChild",
                    [](SceneObject* p, const std::string& n) { return UI::FindChild(p, n); })
      .staticMethod("FindChild",
                    [](Component* p, int i) { return UI::FindChild(UI::objectOf(p), i); })
      .staticMethod(
          "FindChild",
          [](Component* p, const std::string& n) { return UI::FindChild(UI::objectOf(p), n); })
      .staticMethod("FindChild", [](SceneObject* p, const std::string& n,
                                    Asset* prefab) { return UI::FindChild(p, n, prefab); })
      .staticMethod(
          "AddChild",
          [](SceneObject* p, Asset* prefab, const std::string& n) {
            // The second argument tells the two AddChild overloads apart: an asset object comes
            // here, a string goes to the one below as a resource path. The name may be left out in
            // both.
            return UI::AddChild(p, prefab, n);
          },
          defaults(std::string()))
      .doc("A new object from a template asset or a resource path, named and put under the parent")
      .staticMethod(
          "AddChild",
          [](SceneObject* p, const std::string& path, const std::string& n) {
            // With two strings, the first is the resource path and the second the new object's
            // name.
            return UI::AddChild(p, path, n);
          },
          defaults(std::string()))
      .staticMethod("AddChildMtp",
                    [](SceneObject* p, int i, Asset* prefab, const std::string& n) {
                      // Together with HideSpareChild this refills a list without rebuilding it:
                      // call it for each row's index, which reuses the children already there,
                      // then pass the first unused index to HideSpareChild to switch off the
                      // leftovers.
                      return UI::AddChildMtp(p, i, prefab, n);
                    })
      .doc(
          "The parent's child at an index, or a new one from the template when there are fewer; "
          "activated")
      .staticMethod("HideSpareChild", [](SceneObject* p, int i) { UI::HideSpareChild(p, i); })
      .doc("Deactivates every child from an index on")
      .staticMethod("HideSpareChild",
                    [](Component* p, int i) { UI::HideSpareChild(UI::objectOf(p), i); })
      .staticMethod("GetChild", [](SceneObject* p, const std::string& n,
                                   const std::string& type) { return UI::GetChild(p, n, type); })
      .doc("The component of a kind on the descendant by name, or nil and an error line");
}
}  // namespace

// The one function here that is visible to other source files; the rest sits in the unnamed
// namespace.
void bindComponentClasses(luabind::Interpreter& lua) {
  bindComponents(lua);
}

}  // namespace morvane
