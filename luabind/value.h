#pragma once

// A dynamically typed value crossing between host and Lua, for calls whose arguments and results
// are only known at run time (calling a named Lua function with an argument array).

#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/tracked.h"
#include "luabind/ref.h"
#include "luabind/stack.h"

namespace morvane::luabind {

class Value {
 public:
  enum class Type { Nil, Boolean, Number, String, Reference, Host };

  Value() = default;
  Value(std::nullptr_t) {}                                      // NOLINT
  Value(bool value) : type_(Type::Boolean), boolean_(value) {}  // NOLINT
  template <class N>
  requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>) Value(N value)
      : type_(Type::Number), number_(static_cast<double>(value)) {}  // NOLINT
  Value(const char* text)
      : type_(text ? Type::String : Type::Nil), text_(text ? text : "") {}  // NOLINT
  Value(std::string text) : type_(Type::String), text_(std::move(text)) {}  // NOLINT
  Value(std::string_view text) : type_(Type::String), text_(text) {}        // NOLINT
  Value(LuaRef ref);                                                        // NOLINT
  // Byte arrays become Lua strings holding the bytes.
  static Value bytes(const Bytes& data) {
    return Value(std::string(reinterpret_cast<const char*>(data.data()), data.size()));
  }
  // Any value Stack can push: host objects, lists, maps. Pointers to tracked engine objects are
  // held as handles, so a destroyed object arrives as nil.
  template <class T>
  static Value host(T value) {
    Value result;
    result.type_ = Type::Host;
    if constexpr (std::is_pointer_v<T> &&
                  std::is_base_of_v<engine::Tracked, std::remove_pointer_t<T>>) {
      using U = std::remove_cv_t<std::remove_pointer_t<T>>;
      result.tracked_ = const_cast<U*>(value);
      result.pushTracked_ = [](lua_State* L, engine::Tracked* object) {
        detail::pushObject(L, static_cast<U*>(object));
      };
    } else {
      auto shared = std::make_shared<T>(std::move(value));
      result.pusher_ = [shared](lua_State* L) { luabind::push(L, *shared); };
    }
    return result;
  }

  Type type() const { return type_; }
  bool isNil() const;
  bool asBoolean() const { return type_ == Type::Boolean ? boolean_ : !isNil(); }
  double asNumber() const { return type_ == Type::Number ? number_ : 0.0; }
  const std::string& asString() const { return text_; }
  const LuaRef& asRef() const { return ref_; }
  // The bound host object this value refers to, or null.
  template <class T>
  T* object() const {
    lua_State* L = ref_.state();
    if (type_ != Type::Reference || L == nullptr) return nullptr;
    ref_.push(L);
    T* result = detail::objectAt<T>(L, -1);
    lua_pop(L, 1);
    return result;
  }

  void push(lua_State* L) const;
  static Value fromStack(lua_State* L, int idx);

 private:
  Type type_ = Type::Nil;
  bool boolean_ = false;
  double number_ = 0.0;
  std::string text_;
  LuaRef ref_;
  std::function<void(lua_State*)> pusher_;
  // A tracked engine object is kept as a handle with a plain function that pushes it as its
  // type: no closure to allocate, as scripts fetch components this way in every fill function.
  engine::Ref<engine::Tracked> tracked_;
  void (*pushTracked_)(lua_State*, engine::Tracked*) = nullptr;
};

// Every remaining argument of a call, as the last parameter of a bound function:
//   .staticMethod("CallMethod", [](std::string module, std::string fn, luabind::VarArgs args) ...)
struct VarArgs {
  std::vector<Value> values;
};

template <>
struct Stack<VarArgs> {
  static VarArgs get(lua_State* L, int idx) { return collect(L, idx, lua_gettop(L)); }
  static VarArgs collect(lua_State* L, int from, int top) {
    VarArgs args;
    for (int i = from; i <= top; ++i) args.values.push_back(Value::fromStack(L, i));
    return args;
  }
  static int match(lua_State*, int) { return kLooseMatch; }
  static std::string expected(lua_State*) { return "..."; }
};

template <>
struct Stack<Value> {
  static void push(lua_State* L, const Value& value) { value.push(L); }
  static Value get(lua_State* L, int idx) { return Value::fromStack(L, idx); }
  static int match(lua_State*, int) { return kLooseMatch; }
  static std::string expected(lua_State*) { return "any value"; }
};

}  // namespace morvane::luabind
