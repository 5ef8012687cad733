// Binding of the utility classes the scripts call.
#include "src/util/util_bindings.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "luabind/luabind.h"
#include "src/scripting/callback_kinds.h"
#include "src/scripting/loose_value_stack.h"
#include "src/scripting/script_numbers.h"
#include "src/util/common_utils.h"
#include "src/util/coroutine_agent.h"
#include "src/util/event_processor.h"
#include "src/util/prime_random.h"
#include "src/util/string_parser.h"

namespace morvane {
namespace {

using luabind::Class;
using luabind::defaults;

// Registers the generator, the numeral and markup helpers and the loose conversions. Most entries
// are thin lambdas that adapt script types to the C++ signatures; where a C++ function returns a
// Result, its error is thrown as std::invalid_argument, so a script gets a value or an error and
// no half-made answer.
void bindValueHelpers(luabind::Interpreter& lua) {
  // The two seeds differ in access: rr_seed can be read and written, so a script can store the
  // running state and put it back later, while raw_seed has no setter.
  Class<PrimeRandom>(lua, "PrimeRandom")
      .constructor<ScriptInt32>()
      .doc("A generator seeded with an integer; the same sequence on every device")
      .constant("C_RR_AMP", PrimeRandom::C_RR_AMP)
      .doc("The state multiplier modulus, 1073676287")
      .constant("C_RS_MOD", PrimeRandom::C_RS_MOD)
      .doc("The state multiplier, 76801")
      .constant("C_RR_MOD", PrimeRandom::C_RR_MOD)
      .doc("The modulus of the drawn value, 100501")
      .method("RFloat", [](PrimeRandom& r) { return ScriptFloat{r.RFloat()}; })
      .doc("The next float in [0, 1)")
      .method("RInt",
              [](PrimeRandom& r, ScriptInt32 low, ScriptInt32 high) { return r.RInt(low, high); })
      .doc("The next integer between the two bounds, both included, in either order")
      .property(
          "rr_seed", [](PrimeRandom& r) { return ScriptInt64{r.rr_seed}; },
          [](PrimeRandom& r, ScriptInt64 v) { r.rr_seed = v; })
      .doc("The running state (64-bit)")
      .readonlyField("raw_seed", &PrimeRandom::raw_seed)
      .doc("The seed the generator was made with");

  // An explicit nil alphabet is the empty one, which the conversions refuse.
  using Code = std::optional<std::string>;
  // Kept in the optional type so that an omitted argument and an explicit nil stay apart: the
  // first receives this filled optional, the second arrives empty and is turned into the empty
  // alphabet by value_or below.
  const Code defaultCode = std::string(CommonUtils::DefaultCode);
  Class<CommonUtils>(lua, "CommonUtils")
      .constant("DefaultCode", std::string(CommonUtils::DefaultCode))
      .doc("The default digit alphabet, base 36: 0-9 then A-Z")
      .staticMethod(
          "ToCustomNumeric",
          [](ScriptInt64 i, const Code& code) {
            // value_or makes a temporary string that lives until the end of this statement, so the
            // result must not keep a view into it.
            auto digits = CommonUtils::ToCustomNumeric(i, code.value_or(""));
            if (!digits) throw std::invalid_argument(digits.error());
            return std::move(digits).value();
          },
          defaults(defaultCode))
      .doc("An integer as text in the alphabet's base (a negative one plus 2^32)")
      .staticMethod(
          "FromCustomNumeric",
          [](std::string_view text, const Code& code) {
            // Unknown characters are not failures here; the error branch is for input the
            // conversion refuses outright, such as an empty alphabet.
            auto value = CommonUtils::FromCustomNumeric(text, code.value_or(""));
            if (!value) throw std::invalid_argument(value.error());
            return ScriptInt64{value.value()};
          },
          defaults(defaultCode))
      .doc("Text in the alphabet's base as an integer; unknown characters add nothing")
      .staticMethod("trim_rich_string",
                    [](std::string_view text) { return CommonUtils::trim_rich_string(text); })
      .doc(
          "The text without its size and lower-case colour tags (unchanged when a closing tag "
          "has no opening one)")
      .staticMethod("_trim_rich_string",
                    [](std::string_view text, std::string_view pattern, std::string_view prefix,
                       std::string_view closing) {
                      // Unlike trim_rich_string, which returns its text directly, this form takes
                      // the tag's pattern, prefix and closing text from the script and returns a
                      // Result, so it needs the error branch.
                      auto out = CommonUtils::_trim_rich_string(text, pattern, prefix, closing);
                      if (!out) throw std::invalid_argument(out.error());
                      return std::move(out).value();
                    })
      .doc("Strips one kind of tag: (text, opening pattern, opening prefix, closing tag)");
  using Rich = CommonUtils::rich_setting;
  // Zero can stand for "unmatched" in sIdx because a closing tag comes after its opening one, so a
  // real end position is above zero. Counting from 0, "<b>x</b>" has its opening tag at 0 with
  // length 3 and ends at 8.
  Class<Rich>(lua, "CommonUtils.rich_setting")
      .constructor<>()
      .doc("An opening tag found by the markup stripper")
      .field("pIdx", &Rich::pIdx)
      .doc("Position of the opening tag")
      .field("pLength", &Rich::pLength)
      .doc("Length of the opening tag")
      .field("sIdx", &Rich::sIdx)
      .doc("Position just after the matching closing tag, 0 while unmatched")
      .field("sLength", &Rich::sLength)
      .doc("Not used (1)")
      .field("settingParam", &Rich::settingParam)
      .doc("The tag's parameter");

  using S = StringParser;
  using L = const LooseValue&;
  // Format is bound raw because it takes a varying number of arguments; the rest have fixed
  // signatures with typed defaults, so a script may leave out the last argument of a conversion
  // and get empty text, 0 or false. Inside the raw function L is the Lua state and hides the alias
  // L used by the other lambdas.
  Class<StringParser>(lua, "StringParser")
      .rawStaticMethod("Format",
                       [](lua_State* L) -> int {
                         // Format(format, a, b, ...) or Format(format, {a, b, ...}).
                         std::string format;
                         // The type is checked first because lua_tostring gives null for other
                         // types, and a std::string must not be assigned from null. A number is
                         // accepted and turned into text in its stack slot; anything else leaves
                         // the format empty.
                         if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
                           format = lua_tostring(L, 1);
                         std::vector<LooseValue> args;
                         // C++ exceptions must not travel through Lua's C frames, so conversion
                         // and formatting run inside this block and a failure is turned into a Lua
                         // error.
                         try {
                           // A table is spread only when it is the sole argument after the format:
                           // Format("{0}-{1}", {"a", "b"}) equals Format("{0}-{1}", "a", "b").
                           // With two or more arguments each table stays a single value.
                           if (lua_gettop(L) == 2 && lua_istable(L, 2)) {
                             LooseValue list = toLooseValue(L, 2);
                             if (list.is_array()) {
                               args.assign(list.begin(), list.end());
                             } else {
                               // A table that converts to something other than a list is not
                               // spread; the whole value becomes argument {0}.
                               args.push_back(std::move(list));
                             }
                           } else {
                             // Stack slot 2 is placeholder {0}, slot 3 is {1}, and so on. The loop
                             // goes by lua_gettop rather than stopping at the first nil, so a nil
                             // between two arguments keeps its place and the later ones keep their
                             // numbers.
                             for (int i = 2; i <= lua_gettop(L); ++i)
                               args.push_back(toLooseValue(L, i));
                           }
                           std::string text = S::Format(format, args);
                           // Pushed with its length, so a zero byte inside the text does not cut
                           // it short.
                           lua_pushlstring(L, text.data(), text.size());
                           return 1;
                         } catch (const std::exception& e) {
                           // Lua copies the message, so it remains valid after the temporary
                           // string and the exception are gone.
                           lua_pushstring(
                               L, (std::string("StringParser.Format: ") + e.what()).c_str());
                         }
                         return lua_error(L);
                       })
      .doc("Numbered placeholders ({0}, {1}, ...) filled from the arguments or one list")
      .staticMethod(
          "Object2String", [](L d, std::string def) { return S::Object2String(d, def); },
          defaults(std::string()))
      .doc("The value as text; the default (and a warning) for nil")
      .staticMethod(
          "Object2Int", [](L d, ScriptInt32 def) { return S::Object2Int(d, def); },
          defaults(ScriptInt32{}))
      .doc("The value (number or numeric text) as a 32-bit integer, else the default")
      .staticMethod(
          "Object2Long", [](L d, ScriptInt64 def) { return ScriptInt64{S::Object2Long(d, def)}; },
          defaults(ScriptInt64{}))
      .doc("The value as a 64-bit integer, else the default")
      .staticMethod(
          "Object2Float",
          [](L d, double def) { return ScriptFloat{S::Object2Float(d, static_cast<float>(def))}; },
          defaults(0.0))
      .doc("The value as a float, else the default")
      .staticMethod(
          "Object2Double", [](L d, double def) { return S::Object2Double(d, def); }, defaults(0.0))
      .doc("The value as a double, else the default")
      .staticMethod(
          "Object2Bool", [](L d, bool def) { return S::Object2Bool(d, def); }, defaults(false))
      .doc("The value (boolean or its text) as a boolean, else the default")
      .staticMethod(
          "ListItem2String",
          [](L l, ScriptInt32 i, std::string def) { return S::ListItem2String(l, i, def); },
          defaults(std::string()))
      .doc("The list item at a 0-based index as text; the default outside the list")
      .staticMethod(
          "ListItem2Int",
          [](L l, ScriptInt32 i, ScriptInt32 def) { return S::ListItem2Int(l, i, def); },
          defaults(ScriptInt32{}))
      .doc("The list item at a 0-based index as an integer; the default outside the list")
      .staticMethod(
          "ListItem2Long",
          [](L l, ScriptInt32 i, ScriptInt64 def) {
            // The caller's default covers only a bad index or a value that is no list. An item
            // that is present but cannot be converted gives 0: for the list {"x"} and default 7,
            // index 3 gives 7 but index 0 gives 0. The text and boolean forms follow the same rule
            // with empty text and false.
            return ScriptInt64{S::ListItem2Long(l, i, def)};
          },
          defaults(ScriptInt64{}))
      .doc("The list item at a 0-based index as a 64-bit integer; the default outside the list")
      .staticMethod(
          "ListItem2Bool", [](L l, ScriptInt32 i, bool def) { return S::ListItem2Bool(l, i, def); },
          defaults(false))
      .doc("The list item at a 0-based index as a boolean; the default outside the list")
      .staticMethod(
          "DicItem2Int",
          [](L m, const std::string& k, ScriptInt32 def) { return S::DicItem2Int(m, k, def); },
          defaults(ScriptInt32{}))
      .doc("The value under a key as an integer; the default for a missing key")
      .staticMethod(
          "DicItem2Long",
          [](L m, const std::string& k, ScriptInt64 def) {
            // The integer forms convert the stored value itself, whereas the boolean, float and
            // string forms go through its text first.
            return ScriptInt64{S::DicItem2Long(m, k, def)};
          },
          defaults(ScriptInt64{}))
      .doc("The value under a key as a 64-bit integer; the default for a missing key")
      .staticMethod(
          "DicItem2Bool",
          [](L m, const std::string& k, bool def) { return S::DicItem2Bool(m, k, def); },
          defaults(false))
      .doc("The value's text under a key as a boolean; the default for a missing key")
      .staticMethod(
          "DicItem2Float",
          [](L m, const std::string& k, double def) {
            // The script's default arrives as a double and is narrowed before the call, so even
            // when it is handed back it has only float precision.
            return ScriptFloat{S::DicItem2Float(m, k, static_cast<float>(def))};
          },
          defaults(0.0))
      .doc("The value's text under a key as a float; the default for a missing key")
      .staticMethod(
          "DicItem2String",
          [](L m, const std::string& k, std::string def) { return S::DicItem2String(m, k, def); },
          defaults(std::string()))
      .doc("The value's text under a key; the default for a missing key")
      .staticMethod("DicItem2Dic", [](L m, const std::string& k) { return S::DicItem2Dic(m, k); })
      .doc("The map under a key, or nil")
      .staticMethod("DicItem2List", [](L m, const std::string& k) { return S::DicItem2List(m, k); })
      .doc("The list under a key, or nil")
      .staticMethod("String2List", [](std::string_view text) { return S::String2List(text); })
      .doc("JSON text parsed as a list, or nil")
      .staticMethod("String2Dict", [](std::string_view text) { return S::String2Dict(text); })
      .doc("JSON text parsed as a map, or nil")
      .staticMethod("ListItem2Dic", [](L l, ScriptInt32 i) { return S::ListItem2Dic(l, i); })
      .doc("The list's text at a 0-based index parsed as a JSON map, or nil")
      .staticMethod("Dict2String", [](L m) { return S::Dict2String(m); })
      .doc("A map written as JSON text");
}

// Turns the handle of a task that did not start into an empty optional, so the bindings that start
// tasks return a handle only when there is a running task to stop.
std::optional<CoroutineHandle> started(CoroutineHandle handle) {
  if (!handle.Started()) return std::nullopt;
  return handle;
}

// Registers the waits, handles and pairs ahead of CoroutineAgent, whose functions take and return
// them, and Component ahead of EventProcessor, which names it as its base.
void bindDeferredActions(luabind::Interpreter& lua) {
  using Action = kinds::Action;
  using engine::Component;
  using A = CoroutineAgent;
  // A typed null, so that the default has the owner parameter's own type; a bare nullptr would be
  // deduced as nullptr_t. A script that omits the owner passes this null on to the agent.
  Component* const none = nullptr;

  Class<DeferredWait>(lua, "Engine.Wait")
      .staticMethod("Seconds", [](double s) { return DeferredWait::Seconds(s); })
      .doc("A wait of game-time seconds")
      .staticMethod("RealSeconds", [](double s) { return DeferredWait::RealSeconds(s); })
      .doc("A wait of real-time seconds")
      .staticMethod("EndOfFrame", [] { return DeferredWait::EndOfFrame(); })
      .doc("A wait for the end of the current frame")
      .staticMethod("NextFrame", [] { return DeferredWait::NextFrame(); })
      .doc("A wait for the next frame");

  // Scripts receive these from the agent's starting functions and can end a task through the
  // handle itself or through a component's StopCoroutine.
  Class<CoroutineHandle>(lua, "CoroutineAgent.Handle")
      .property("Started", [](CoroutineHandle& h) { return h.Started(); })
      .doc("True when the task was started")
      .method("Stop", [](CoroutineHandle& h) { h.Stop(); })
      .doc("Stops the task; its remaining actions never run");
  // The handle alone selects the task to stop; the component argument is not consulted.
  Class<Component>(lua, "Engine.Component")
      .method("StopCoroutine", [](Component&, const CoroutineHandle& h) { h.Stop(); })
      .doc("Stops a deferred-action task this component owns");

  // Registered without members, so it is opaque to scripts: PackCoroutine makes one and the list
  // form of DelayAction takes it back.
  Class<CoroutineAgent::Pair>(lua, "CoroutineAgent.Pair");
  // The three DelayAction forms differ in their first argument: a number of seconds, an
  // Engine.Wait, or the owner. The owner is last and optional in the first two, but first and
  // required in the list form.
  Class<CoroutineAgent>(lua, "CoroutineAgent")
      .staticMethod(
          "DelayAction",
          [](double delay, Action op, Component* owner) {
            // The action runs after this call has returned, so it is moved into the task instead
            // of being referred to through the parameter. The other bindings below pass their
            // callbacks the same way.
            return started(A::DelayAction(delay, luabind::hostFunction(std::move(op)), owner));
          },
          defaults(none))
      .staticMethod(
          "DelayAction",
          [](const DeferredWait& wait, Action op, Component* owner) {
            return started(A::DelayAction(wait, luabind::hostFunction(std::move(op)), owner));
          },
          defaults(none))
      .staticMethod("DelayAction",
                    [](Component* owner, std::vector<CoroutineAgent::Pair> operations) {
                      // The pairs form one sequence: with (1 s, a) and (2 s, b), a runs after
                      // about one second and b about two seconds after that.
                      return started(A::DelayAction(owner, std::move(operations)));
                    })
      .doc("Runs fn after a delay in seconds or a wait; or (owner, pairs) waits and runs each pair")
      .staticMethod(
          "WaitForEndOfFrame",
          [](Action op, Component* owner) {
            return started(A::WaitForEndOfFrame(luabind::hostFunction(std::move(op)), owner));
          },
          defaults(none))
      .doc("Runs fn at the end of the current frame")
      .staticMethod(
          "PackCoroutine",
          [](double delay, Action op) {
            // Only builds the pair. Nothing waits or runs until it is handed to DelayAction, which
            // is why the result does not go through started().
            return A::PackCoroutine(delay, luabind::hostFunction(std::move(op)));
          },
          defaults(Action()))
      .staticMethod(
          "PackCoroutine",
          [](const DeferredWait& wait, Action op) {
            return A::PackCoroutine(wait, luabind::hostFunction(std::move(op)));
          },
          defaults(Action()))
      .doc("A (wait, action) pair for the sequence form of DelayAction")
      .staticMethod(
          "WaitUntil",
          [](kinds::BoolFunc condition, Action op, Component* owner) {
            // The condition says whether to go on waiting: one that answers true, true, false
            // holds the action back through two checks and releases it at the third.
            return started(A::WaitUntil(luabind::hostFunction(std::move(condition)),
                                        luabind::hostFunction(std::move(op)), owner));
          },
          defaults(none))
      .doc("Runs fn once the condition answers false (at once when there is no condition)");

  Class<EventProcessor>(lua, "EventProcessor")
      .base<Component>()
      .staticMethod("QueueEvent",
                    [](Action action) {
                      // No handle comes back, so a queued action cannot be withdrawn by the script
                      // that queued it.
                      EventProcessor::QueueEvent(luabind::hostFunction(std::move(action)));
                    })
      .doc("Hands an action to the main thread, which runs it on the next frame; any thread");
}

}  // namespace

// Binds everything into the one interpreter passed in; the two helper functions share no types, so
// neither relies on the other having run.
void bindUtilClasses(luabind::Interpreter& lua) {
  // Integer lists (sizes, indexes) with their predicate, comparison and converter members.
  luabind::bindListCallbacks<int>(lua, "Morvane.IntList");
  bindValueHelpers(lua);
  bindDeferredActions(lua);
}

}  // namespace morvane
