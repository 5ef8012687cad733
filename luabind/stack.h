/*
 * Converts between host values and Lua stack slots, choosing a Stack specialization at compile
 * time from the bare host type. The free push() at the end is the general way in; object pushes go
 * on through pushObject or pushShared, which pick the class to show and hand over a raw or an
 * owning pointer. Reading takes two steps, match() and then get(), and get() relies on the match
 * having succeeded; numbers can do both at once with read(). Bound classes are looked up through
 * Registry::of(L), so a class must be bound there before its objects can be pushed.
 */
#pragma once

// Moving host values onto and off the Lua stack. Stack<T> says, for one host type, how to push a
// value, how to read one (after match() said it fits) and how well a Lua value fits (for overload
// choice). Bound classes use the primary template; every other supported type has its own.

#include <lua.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/tracked.h"
#include "luabind/detail/registry.h"

namespace morvane::luabind {

// Byte arrays travel as Lua strings.
using Bytes = std::vector<std::uint8_t>;

template <class T, class Enable = void>
struct Stack;

template <class P>
using Bare = std::remove_cvref_t<P>;

// A host class bound through Class<T> (everything without a Stack of its own).
template <class T>
concept BoundClass = std::is_class_v<T> && requires {
  typename Stack<T>::Primary;
};

// Parameter types whose Stack can check and read an argument in one step:
// `static bool read(lua_State*, int idx, T& out)`, false where match() would give kNoMatch.
template <class T>
concept CheckedRead = requires(lua_State* L, T& out) {
  { Stack<T>::read(L, 1, out) } -> std::same_as<bool>;
};

// Match scores: how closely a Lua value fits a parameter.
inline constexpr int kNoMatch = 0;
inline constexpr int kLooseMatch = 1;
inline constexpr int kGoodMatch = 2;
inline constexpr int kExactMatch = 3;

namespace detail {

// Counts an absent argument as nil, so trailing arguments may be left out wherever nil is
// accepted.
inline bool isNil(lua_State* L, int idx) {
  return lua_isnoneornil(L, idx);
}

template <class T>
ClassInfo* classOf(lua_State* L) {
  return Registry::of(L).findClass(typeid(T));
}

template <class T>
ClassInfo& requireClass(lua_State* L) {
  ClassInfo* cls = classOf<T>(L);
  if (cls == nullptr) raise(L, std::string("host class not bound: ") + typeid(T).name());
  return *cls;
}

template <class T>
std::string className(lua_State* L) {
  ClassInfo* cls = classOf<T>(L);
  return cls ? cls->name : std::string(typeid(T).name());
}

template <class T>
const std::shared_ptr<bool>& lifeOf(T* object) {
  if constexpr (std::is_base_of_v<engine::Tracked, T>) {
    return object->lifeCell();
  } else {
    (void)object;
    // Tracked types hand out the cell that tells whether the object still exists. Others share
    // this empty pointer, static because the function returns a reference.
    static const std::shared_ptr<bool> untracked;
    return untracked;
  }
}

// The class to show an object as: its most derived bound class when the type is polymorphic.
template <class T>
ClassInfo* dynamicClass(lua_State* L, Registry& registry, T* object, void** raw) {
  *raw = object;
  // typeid sees the run-time type only for polymorphic classes. With T = Base and a Derived
  // object, a bound Derived wins; if Derived is not bound the object is shown as Base, without
  // trying classes in between.
  if constexpr (std::is_polymorphic_v<T>) {
    const std::type_info& type = typeid(*object);
    if (type != typeid(T)) {
      if (ClassInfo* cls = registry.findClass(type)) {
        *raw = dynamic_cast<void*>(object);
        return cls;
      }
    }
  }
  ClassInfo* cls = registry.findClass(typeid(T));
  if (cls == nullptr) raise(L, std::string("host class not bound: ") + typeid(T).name());
  return cls;
}

template <class T>
void pushObject(lua_State* L, T* pointer) {
  using U = std::remove_const_t<T>;
  if (pointer == nullptr) {
    lua_pushnil(L);
    return;
  }
  // Constness is dropped here because Lua has no notion of it: an object pushed as const T* is
  // boxed as a plain T.
  U* object = const_cast<U*>(pointer);
  void* raw = nullptr;
  Registry& registry = Registry::of(L);
  ClassInfo* cls = dynamicClass(L, registry, object, &raw);
  pushReference(L, registry, cls, raw, lifeOf(object));
}

template <class T>
void pushShared(lua_State* L, std::shared_ptr<T> pointer) {
  using U = std::remove_const_t<T>;
  if (!pointer) {
    lua_pushnil(L);
    return;
  }
  U* object = const_cast<U*>(pointer.get());
  void* raw = nullptr;
  ClassInfo* cls = dynamicClass(L, Registry::of(L), object, &raw);
  auto life = lifeOf(object);
  // The aliasing constructor shares the caller's control block while storing the non-const
  // pointer, so the original deleter still runs once the last owner, host or Lua, is gone.
  pushOwned(L, cls, raw, std::shared_ptr<void>(std::move(pointer), object), std::move(life));
}

// The live object of class T (or a class derived from it) at idx, or null.
template <class T>
T* objectAt(lua_State* L, int idx, const ClassInfo* cls) {
  ObjectBox* box = toBox(L, idx);
  if (box == nullptr || !box->alive() || cls == nullptr) return nullptr;
  // A void pointer may be cast straight to T only when the box holds exactly this class; for
  // another class castTo has to convert, since a base can lie at another address.
  if (box->cls == cls) return static_cast<T*>(box->ptr);
  return static_cast<T*>(castTo(*box, cls));
}

template <class T>
T* objectAt(lua_State* L, int idx) {
  if (toBox(L, idx) == nullptr) return nullptr;
  return objectAt<T>(L, idx, classOf<T>(L));
}

template <class T>
T toInteger(lua_Number n) {
  // NaN does not equal itself and becomes 0. The rest is clamped, then cut toward zero: for
  // uint8_t, 300 gives 255, -5 gives 0 and 3.9 gives 3.
  if (!(n == n)) return 0;
  constexpr auto lo = static_cast<lua_Number>(std::numeric_limits<T>::min());
  // For 64-bit types max() rounds up as a double, to 2^63 for int64_t, so the test below must be
  // >=: 2^63 itself would overflow the cast.
  constexpr auto hi = static_cast<lua_Number>(std::numeric_limits<T>::max());
  if (n <= lo) return std::numeric_limits<T>::min();
  if (n >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(n);
}

inline int matchNumber(lua_State* L, int idx, bool integral) {
  int type = lua_type(L, idx);
  if (type == LUA_TNUMBER) {
    if (!integral) return kGoodMatch;
    lua_Number n = lua_tonumber(L, idx);
    // Ranks an integer parameter above a floating-point one for whole numbers and below it for
    // fractions: 3 scores 3 as an integer and 2 as a double, while 3.5 scores 1 and 2. A string
    // such as "12" fits either loosely.
    return std::floor(n) == n ? kExactMatch : kLooseMatch;
  }
  return type == LUA_TSTRING && lua_isnumber(L, idx) ? kLooseMatch : kNoMatch;
}

// Checks and reads a number parameter with one look-up in the common case: only a 0 result
// needs a second, to tell a zero from a value that is no number (as match() would).
template <class T>
bool readNumber(lua_State* L, int idx, T& out) {
  lua_Number n = lua_tonumber(L, idx);
  if (n == 0 && !lua_isnumber(L, idx)) return false;
  if constexpr (std::is_floating_point_v<T>) {
    out = static_cast<T>(n);
  } else if constexpr (std::is_enum_v<T>) {
    out = static_cast<T>(toInteger<std::underlying_type_t<T>>(n));
  } else {
    out = toInteger<T>(n);
  }
  return true;
}

inline int matchString(lua_State* L, int idx) {
  int type = lua_type(L, idx);
  return type == LUA_TSTRING ? kExactMatch : type == LUA_TNUMBER ? kLooseMatch : kNoMatch;
}

// Reads element `i` of a list-like table into a host value, raising on a misfit.
template <class E>
auto elementAt(lua_State* L, int idx, const char* what, int position) {
  if (Stack<E>::match(L, idx) == kNoMatch) {
    raise(L, std::string(what) + " element " + std::to_string(position) + ": " +
                 Stack<E>::expected(L) + " expected, got " + typeName(L, idx));
  }
  // The auto return type copies a bound class out of the reference Stack gives, so the result
  // stays valid after the element is popped.
  return Stack<E>::get(L, idx);
}

template <class E>
ClassInfo& ensureListClass(lua_State* L);

template <class E>
void pushListView(lua_State* L, std::vector<E>* list) {
  // Boxes the host's own vector with no life cell, so the caller must keep the list in place as
  // long as Lua can reach it.
  pushReference(L, &ensureListClass<E>(L), list, {});
}

}  // namespace detail

// Bound classes: pushed by value they become objects Lua owns (a copy); read, they are the object
// itself (a reference into the userdata), so `const T&` and `T&` parameters see it directly.
template <class T, class Enable>
struct Stack {
  using Primary = void;
  static void push(lua_State* L, const T& value) {
    detail::pushShared(L, std::make_shared<T>(value));
  }
  static void push(lua_State* L, T&& value) {
    detail::pushShared(L, std::make_shared<T>(std::move(value)));
  }
  // Dereferences without a test, so match() must have accepted the value first; a misfit would
  // give a null pointer here.
  static T& get(lua_State* L, int idx) { return *detail::objectAt<T>(L, idx); }
  static int match(lua_State* L, int idx) {
    return detail::objectAt<T>(L, idx) ? kExactMatch : kNoMatch;
  }
  static std::string expected(lua_State* L) { return detail::className<T>(L); }
};

template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
  using U = std::remove_const_t<T>;
  static void push(lua_State* L, T* value) { detail::pushObject(L, value); }
  static T* get(lua_State* L, int idx) {
    return detail::isNil(L, idx) ? nullptr : detail::objectAt<U>(L, idx);
  }
  static int match(lua_State* L, int idx) {
    // nil scores below an object yet above the loose nil of a bool or const char*, so a pointer
    // parameter is the closer fit for nil.
    if (detail::isNil(L, idx)) return kGoodMatch;
    return detail::objectAt<U>(L, idx) ? kExactMatch : kNoMatch;
  }
  static std::string expected(lua_State* L) { return detail::className<U>(L); }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
  using U = std::remove_const_t<T>;
  static void push(lua_State* L, std::shared_ptr<T> value) {
    detail::pushShared(L, std::move(value));
  }
  static std::shared_ptr<T> get(lua_State* L, int idx) {
    detail::ObjectBox* box = detail::toBox(L, idx);
    U* object = box ? detail::objectAt<U>(L, idx) : nullptr;
    if (object == nullptr) return {};
    // After a cast to a base class, object may differ from box->ptr, so the aliasing constructor
    // pairs it with the box's owner.
    return std::shared_ptr<T>(box->keep, object);  // no owner when the host owns the object
  }
  static int match(lua_State* L, int idx) { return Stack<T*>::match(L, idx); }
  static std::string expected(lua_State* L) { return detail::className<U>(L); }
};

template <class T>
struct Stack<std::unique_ptr<T>> {
  static void push(lua_State* L, std::unique_ptr<T> value) {
    // Ownership passes to Lua. There is no get() or match(), so a unique_ptr can be handed to Lua
    // but not taken as a parameter.
    detail::pushShared(L, std::shared_ptr<T>(std::move(value)));
  }
};

template <class T>
struct Stack<engine::Ref<T>> {
  static void push(lua_State* L, const engine::Ref<T>& value) {
    detail::pushObject(L, value.get());
  }
  static engine::Ref<T> get(lua_State* L, int idx) {
    return engine::Ref<T>(Stack<T*>::get(L, idx));
  }
  static int match(lua_State* L, int idx) { return Stack<T*>::match(L, idx); }
  static std::string expected(lua_State* L) { return detail::className<T>(L); }
};

template <>
struct Stack<bool> {
  static void push(lua_State* L, bool value) { lua_pushboolean(L, value ? 1 : 0); }
  static bool get(lua_State* L, int idx) { return lua_toboolean(L, idx) != 0; }
  static int match(lua_State* L, int idx) {
    int type = lua_type(L, idx);
    if (type == LUA_TBOOLEAN) return kExactMatch;
    // A missing or nil argument reads as false; other values are refused although get() would call
    // them true, the number 0 included.
    return type == LUA_TNIL || type == LUA_TNONE ? kLooseMatch : kNoMatch;
  }
  static std::string expected(lua_State*) { return "boolean"; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  // Integers travel as lua_Number. With the usual double, values beyond 2^53 can lose their last
  // digits: 9007199254740993 arrives as 9007199254740992.
  static void push(lua_State* L, T value) { lua_pushnumber(L, static_cast<lua_Number>(value)); }
  static T get(lua_State* L, int idx) { return detail::toInteger<T>(lua_tonumber(L, idx)); }
  static int match(lua_State* L, int idx) { return detail::matchNumber(L, idx, true); }
  static std::string expected(lua_State*) { return "number"; }
  static bool read(lua_State* L, int idx, T& out) { return detail::readNumber(L, idx, out); }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void push(lua_State* L, T value) { lua_pushnumber(L, static_cast<lua_Number>(value)); }
  static T get(lua_State* L, int idx) { return static_cast<T>(lua_tonumber(L, idx)); }
  static int match(lua_State* L, int idx) { return detail::matchNumber(L, idx, false); }
  static std::string expected(lua_State*) { return "number"; }
  static bool read(lua_State* L, int idx, T& out) { return detail::readNumber(L, idx, out); }
};

// Enumerations are their numbers in Lua (the enumeration tables hold them by name).
template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
  using Under = std::underlying_type_t<T>;
  static void push(lua_State* L, T value) {
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<Under>(value)));
  }
  static T get(lua_State* L, int idx) {
    // Clamps to the underlying type's range but does not check that the number names an
    // enumerator.
    return static_cast<T>(detail::toInteger<Under>(lua_tonumber(L, idx)));
  }
  static int match(lua_State* L, int idx) { return detail::matchNumber(L, idx, true); }
  static std::string expected(lua_State*) { return "number (enumeration)"; }
  static bool read(lua_State* L, int idx, T& out) { return detail::readNumber(L, idx, out); }
};

template <>
struct Stack<std::string> {
  static void push(lua_State* L, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
  }
  static std::string get(lua_State* L, int idx) {
    std::size_t size = 0;
    // The length keeps embedded zero bytes. A number at idx is turned into a string in place,
    // which is why a key in a lua_next traversal must be copied before it gets here.
    const char* text = lua_tolstring(L, idx, &size);
    return text ? std::string(text, size) : std::string();
  }
  static int match(lua_State* L, int idx) { return detail::matchString(L, idx); }
  static std::string expected(lua_State*) { return "string"; }
};

template <>
struct Stack<std::string_view> {
  static void push(lua_State* L, std::string_view value) {
    lua_pushlstring(L, value.data(), value.size());
  }
  // Valid while the value stays on the stack (the call's arguments do).
  static std::string_view get(lua_State* L, int idx) {
    std::size_t size = 0;
    const char* text = lua_tolstring(L, idx, &size);
    return text ? std::string_view(text, size) : std::string_view();
  }
  static int match(lua_State* L, int idx) { return detail::matchString(L, idx); }
  static std::string expected(lua_State*) { return "string"; }
};

template <>
struct Stack<const char*> {
  static void push(lua_State* L, const char* value) {
    if (value == nullptr) {
      lua_pushnil(L);
    } else {
      lua_pushstring(L, value);
    }
  }
  static const char* get(lua_State* L, int idx) { return lua_tostring(L, idx); }
  static int match(lua_State* L, int idx) {
    return detail::isNil(L, idx) ? kLooseMatch : detail::matchString(L, idx);
  }
  static std::string expected(lua_State*) { return "string"; }
};

template <std::size_t N>
struct Stack<char[N]> {
  static void push(lua_State* L, const char* value) { lua_pushstring(L, value); }
};

template <>
struct Stack<Bytes> {
  static void push(lua_State* L, const Bytes& value) {
    lua_pushlstring(L, reinterpret_cast<const char*>(value.data()), value.size());
  }
  static Bytes get(lua_State* L, int idx) {
    std::size_t size = 0;
    const char* text = lua_tolstring(L, idx, &size);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    return text ? Bytes(bytes, bytes + size) : Bytes();
  }
  static int match(lua_State* L, int idx) {
    // Numbers are refused, unlike for std::string, so no number is silently turned into its
    // decimal digits.
    return lua_type(L, idx) == LUA_TSTRING ? kExactMatch : kNoMatch;
  }
  static std::string expected(lua_State*) { return "string (bytes)"; }
};

template <>
struct Stack<std::nullptr_t> {
  static void push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
};

template <class T>
struct Stack<std::optional<T>> {
  static void push(lua_State* L, const std::optional<T>& value) {
    if (value) {
      Stack<T>::push(L, *value);
    } else {
      lua_pushnil(L);
    }
  }
  static std::optional<T> get(lua_State* L, int idx) {
    // Tested before T sees the value, so for a pointer type nil becomes an empty optional, not one
    // holding null.
    if (detail::isNil(L, idx)) return std::nullopt;
    return std::optional<T>(Stack<T>::get(L, idx));
  }
  static int match(lua_State* L, int idx) {
    return detail::isNil(L, idx) ? kGoodMatch : Stack<T>::match(L, idx);
  }
  static std::string expected(lua_State* L) { return Stack<T>::expected(L) + " or nil"; }
};

// Host lists are bound objects (Count, 0-based indexing, Add, ToTable); a Lua array is accepted
// wherever the host takes one.
template <class E>
struct Stack<std::vector<E>, std::enable_if_t<!std::is_same_v<E, std::uint8_t>>> {
  static void push(lua_State* L, const std::vector<E>& value) { push(L, std::vector<E>(value)); }
  static void push(lua_State* L, std::vector<E>&& value) {
    auto list = std::make_shared<std::vector<E>>(std::move(value));
    std::vector<E>* raw = list.get();
    detail::pushOwned(L, &detail::ensureListClass<E>(L), raw, std::move(list), {});
  }
  static std::vector<E> get(lua_State* L, int idx) {
    if (detail::ObjectBox* box = detail::toBox(L, idx)) {
      // Only the exact list class is read, since the void pointer is cast directly; a list of
      // another element type gives an empty result. The liveness test is left to match().
      if (detail::ClassInfo* cls = listClass(L); cls != nullptr && box->cls == cls) {
        return *static_cast<std::vector<E>*>(box->ptr);
      }
      return {};
    }
    std::vector<E> result;
    int size = static_cast<int>(lua_objlen(L, idx));
    result.reserve(size);
    // Pushing elements shifts what negative indices mean, so the table's is made absolute: -1 with
    // four slots in use becomes 4.
    int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
    for (int i = 1; i <= size; ++i) {
      lua_rawgeti(L, abs, i);
      result.push_back(detail::elementAt<E>(L, -1, "list", i));
      lua_pop(L, 1);
    }
    return result;
  }
  static int match(lua_State* L, int idx) {
    // Any table scores, whatever it holds; a wrong element is found only in get(), which raises.
    if (lua_istable(L, idx)) return kGoodMatch;
    detail::ObjectBox* box = detail::toBox(L, idx);
    detail::ClassInfo* cls = listClass(L);
    return box != nullptr && box->alive() && cls != nullptr && box->cls == cls ? kExactMatch
                                                                               : kNoMatch;
  }
  static std::string expected(lua_State*) { return "list or table"; }

 private:
  static detail::ClassInfo* listClass(lua_State* L) {
    return detail::Registry::of(L).findClass(typeid(std::vector<E>));
  }
};

template <class Map>
struct MapStack {
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  static void push(lua_State* L, const Map& value) {
    lua_createtable(L, 0, static_cast<int>(value.size()));
    for (const auto& [key, item] : value) {
      Stack<K>::push(L, key);
      Stack<V>::push(L, item);
      // Pops the key and the value. A value that pushes nil, such as an empty optional, leaves no
      // entry.
      lua_rawset(L, -3);
    }
  }
  static Map get(lua_State* L, int idx) {
    Map result;
    int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
    lua_pushnil(L);
    while (lua_next(L, abs) != 0) {
      lua_pushvalue(L, -2);  // a copy, so string conversion leaves the traversal key alone
      // The stack is now key, value, key copy, so the copy is at -1 and the value at -2. Popping
      // two leaves the original key for lua_next.
      K key = detail::elementAt<K>(L, -1, "map key", 0);
      V item = detail::elementAt<V>(L, -2, "map value", 0);
      // emplace keeps the first of two keys that convert alike: with string keys, 1 and "1"
      // collide and the one lua_next meets first stays, an order Lua does not fix.
      result.emplace(std::move(key), std::move(item));
      lua_pop(L, 2);
    }
    return result;
  }
  static int match(lua_State* L, int idx) { return lua_istable(L, idx) ? kExactMatch : kNoMatch; }
  static std::string expected(lua_State*) { return "table"; }
};

template <class K, class V>
struct Stack<std::map<K, V>> : MapStack<std::map<K, V>> {};
template <class K, class V>
struct Stack<std::unordered_map<K, V>> : MapStack<std::unordered_map<K, V>> {};

// Pushes any supported host value.
template <class T>
void push(lua_State* L, T&& value) {
  using B = Bare<T>;
  // A string literal arrives as a char array; as an argument it decays to the pointer that
  // Stack<const char*> takes.
  if constexpr (std::is_array_v<B>) {
    Stack<const char*>::push(L, value);
  } else {
    // Forwarding keeps rvalues movable, so a temporary of a bound class is moved into the object
    // Lua owns, while an lvalue is copied.
    Stack<B>::push(L, std::forward<T>(value));
  }
}

}  // namespace morvane::luabind

#include "luabind/detail/list.h"
