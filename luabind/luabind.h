#pragma once

// The Lua binding runtime: everything a host needs to bind classes and talk to scripts.
//
// Interpreter (interpreter.h): one LuaJIT state with the standard libraries. openNativeModules()
// adds pb, protobuf.c, lpeg, cjson and cjson.safe. doString/doFile/load run chunks; get/function/
// table look values up by dotted path ("PGame.OnEvent"); callFunction/call call in protected
// mode. Every Lua error reaching the host is a LuaError (an engine::ScriptError) with message()
// and traceback().
//
// Binding a class (class.h), one member per line:
//
//   luabind::Class<Uab>(lua, "Morvane.Uab")
//       .constructor<>()
//       .constructor<std::string, int>()                  // overloads by count and Lua type
//       .field("FileName", &Uab::FileName)                // read and written as a field
//       .property("Size", &Uab::size, &Uab::setSize)      // getter [, setter]
//       .method("IsNewer", &Uab::isNewer)                 // obj:IsNewer(other)
//       .method("Load", &Uab::load, luabind::defaults(0, true))  // trailing defaults
//       .method("Describe", [](const Uab& u) { return u.FileName + "!"; })  // object first
//       .staticMethod("Parse", &Uab::parse)               // Morvane.Uab.Parse(line)
//       .staticProperty("Count", &Uab::count)             // Morvane.Uab.Count
//       .constant("MAX_SIZE", 1024)
//       .enumeration<Uab::Kind>("Kind", {{"Lua", Uab::Kind::Lua}, {"Asset", Uab::Kind::Asset}});
//   luabind::Class<SceneBundle>(lua, "Morvane.SceneBundle").base<Uab>();  // bind the base first
//   luabind::Enum<PublishMode>(lua, "Morvane.PublishMode").value("Debug", PublishMode::Debug);
//
// Names are used exactly as given. Scripts call class-level members with '.', instance members
// with ':' (Class.Method(obj, ...) works too), construct with Class.New(...) or Class(...).
// Arguments are checked: wrong types, counts and bad self report what and where.
//
// Host objects in Lua (stack.h): T* and T& results are handles to the host's object (not owned);
// T by value, std::unique_ptr<T> and std::shared_ptr<T> become objects Lua owns. Handles to one
// object are one userdata (rawequal holds) and compare equal with ==. A pointer to a base class
// shows the object's most derived bound class. Handles to engine::Tracked objects turn dead when
// the object is destroyed: any member use raises "object destroyed: Class.Member", and since
// Lua 5.1 cannot make a userdata == nil, dead handles are tested with isnull(obj) (true for nil
// and dead handles) or obj:IsNull(), and tostring(obj) gives "null". Handles to untracked host
// objects must not outlive them (bind process-wide objects, records owned by Lua, or tracked
// engine objects). Fields of bound class type are seen by reference, except trivially copyable
// values (vectors, colours, rectangles: copies); bindEngineValues (engine_values.h) binds the
// engine's value types under Engine.
//
// Values: strings, numbers (exact up to 2^53), booleans, nullptr/std::optional (nil), Bytes (Lua
// strings), enumerations (numbers), std::map/unordered_map (tables), std::vector<E> (bound list
// objects: Count, Length, 0-based list[i], Add, Insert, RemoveAt, Clear, ToTable; a Lua array is
// accepted where a vector is taken; a non-const std::vector<E>& result is a live view), and
// Value (value.h) for dynamically typed arguments and results.
//
// References (ref.h, callback.h): LuaRef/LuaFunction/LuaTable hold Lua values from the host.
// Callback<Sig> is a stored callback kind (kept until destroyed, replaced or released);
// OneShot<Sig> releases itself after its call; std::function<Sig> parameters take Lua functions
// too. Calling a released or unset reference throws ReleasedReferenceError. Kind<"name", Sig>
// (and OneShotKind) is a callback kind the listing shows by name; bindListCallbacks
// (list_callbacks.h) gives a list type Find, Sort, ForEach and the like.
//
// Per frame (looper.h, lua_tasks.h): LuaLooper is the component that runs update, late-update
// and fixed-step lists of Lua functions; installTasks() gives scripts coroutine.start/step/wait/
// waitReal/endOfFrame/waitUntil/waitFor/stop, run as stepwise tasks of a runner component.
#include "luabind/callback.h"
#include "luabind/class.h"
#include "luabind/interpreter.h"
#include "luabind/list_callbacks.h"
#include "luabind/lua_error.h"
#include "luabind/native_modules.h"
#include "luabind/ref.h"
#include "luabind/stack.h"
#include "luabind/value.h"
