#pragma once

// Host callbacks made from Lua functions. One template serves every callback kind: a kind is a
// signature, e.g. `using UabAction = luabind::Callback<void(Uab*)>;`.
//
// Callback<Sig> is a stored callback: the Lua function is kept until the callback (every copy)
// is destroyed, replaced, or release()d. OneShot<Sig> releases the function after its one call.
// Calling a callback that holds no function (never set, or released) throws
// ReleasedReferenceError; test with `if (callback)` to skip an absent one. A Lua error inside
// the call throws LuaError with the traceback.
//
// std::function<Sig> parameters accept Lua functions too (stored semantics); a host
// std::function pushed to Lua becomes a callable Lua function.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "luabind/detail/function_callable.h"
#include "luabind/ref.h"

namespace morvane::luabind {

template <class Sig>
class Callback;

template <class R, class... A>
class Callback<R(A...)> {
 public:
  using Signature = R(A...);
  Callback() = default;
  // An optional self table is passed first (a table method registered with its table).
  explicit Callback(LuaFunction function, LuaRef self = {})
      : function_(std::move(function)), self_(std::move(self)) {}

  explicit operator bool() const { return !function_.isNil(); }
  bool released() const { return function_.released(); }
  void release() const {
    function_.release();
    self_.release();
  }
  const LuaFunction& function() const { return function_; }
  const LuaRef& self() const { return self_; }

  R operator()(A... args) const {
    if (self_.isNil()) return function_.template call<R>(std::forward<A>(args)...);
    return function_.template call<R>(self_, std::forward<A>(args)...);
  }

 protected:
  LuaFunction function_;
  LuaRef self_;
};

template <class Sig>
class OneShot;

template <class R, class... A>
class OneShot<R(A...)> : public Callback<R(A...)> {
 public:
  using Callback<R(A...)>::Callback;

  R operator()(A... args) const {
    // The reference goes whether or not the call succeeds: the callback has had its one call.
    struct Release {
      const OneShot* self;
      ~Release() { self->release(); }
    };
    Callback<R(A...)> call = *this;
    Release release{this};
    return call(std::forward<A>(args)...);
  }
};

namespace detail {

// How the listing shows a callback parameter: "function(Morvane.Uab)", "function(number) ->
// boolean". A callback the host pushes to Lua is not described (it is a result, not a kind).
template <class V>
std::string typeShown(lua_State* L) {
  if constexpr (requires { Stack<V>::expected(L); }) {
    return Stack<V>::expected(L);
  } else if constexpr (requires { typename V::element_type; }) {  // owned host objects
    return typeShown<typename V::element_type*>(L);
  } else {
    return "value";
  }
}

template <class R, class... A>
std::string callbackKind(lua_State* L) {
  std::string text = "function(";
  std::size_t i = 0;
  ((text += (i++ == 0 ? "" : ", ") + typeShown<Bare<A>>(L)), ...);
  text += ")";
  if constexpr (!std::is_void_v<R>) text += " -> " + typeShown<Bare<R>>(L);
  return text;
}

}  // namespace detail

template <class R, class... A>
struct Stack<Callback<R(A...)>> {
  static std::string kind(lua_State* L) { return detail::callbackKind<R, A...>(L); }
  static void push(lua_State* L, const Callback<R(A...)>& value) { value.function().push(L); }
  static Callback<R(A...)> get(lua_State* L, int idx) {
    return Callback<R(A...)>(LuaFunction::fromStack(L, idx));
  }
  static int match(lua_State* L, int idx) { return Stack<LuaFunction>::match(L, idx); }
  static std::string expected(lua_State*) { return "function"; }
};

template <class R, class... A>
struct Stack<OneShot<R(A...)>> {
  static std::string kind(lua_State* L) { return detail::callbackKind<R, A...>(L); }
  static void push(lua_State* L, const OneShot<R(A...)>& value) { value.function().push(L); }
  static OneShot<R(A...)> get(lua_State* L, int idx) {
    return OneShot<R(A...)>(LuaFunction::fromStack(L, idx));
  }
  static int match(lua_State* L, int idx) { return Stack<LuaFunction>::match(L, idx); }
  static std::string expected(lua_State*) { return "function"; }
};

// A callback kind with a name the listing shows beside its arguments, for kinds that share a
// shape but not a purpose (a UI action and a tween callback are both `function()`):
//   using UiAction = luabind::Kind<"UI action", void()>;
// NameOf::name(L) gives the name; KindName<"..."> is the fixed one. Base is Callback (stored)
// or OneShot.
template <std::size_t N>
struct KindText {
  char text[N]{};
  constexpr KindText(const char (&s)[N]) {  // NOLINT: implicit, for template arguments
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <KindText Name>
struct KindName {
  static std::string name(lua_State*) { return Name.text; }
};

template <class NameOf, class Sig, template <class> class Base = Callback>
class NamedKind : public Base<Sig> {
 public:
  using Base<Sig>::Base;
};

template <KindText Name, class Sig>
using Kind = NamedKind<KindName<Name>, Sig, Callback>;
template <KindText Name, class Sig>
using OneShotKind = NamedKind<KindName<Name>, Sig, OneShot>;

// The callback as a host function object, empty when it holds no function (a script passed nil),
// so host code that tests `if (fn)` skips it as it would an absent one.
template <class K>
std::function<typename K::Signature> hostFunction(K callback) {
  if (!callback) return {};
  return std::function<typename K::Signature>(std::move(callback));
}

namespace detail {

// "name: function(...)"; the listing splits a named kind there.
inline constexpr std::string_view kKindNameEnd = ": ";

}  // namespace detail

template <class NameOf, class R, class... A, template <class> class Base>
struct Stack<NamedKind<NameOf, R(A...), Base>> {
  using K = NamedKind<NameOf, R(A...), Base>;
  static std::string kind(lua_State* L) {
    return NameOf::name(L) + std::string(detail::kKindNameEnd) + detail::callbackKind<R, A...>(L);
  }
  static void push(lua_State* L, const K& value) { value.function().push(L); }
  static K get(lua_State* L, int idx) { return K(LuaFunction::fromStack(L, idx)); }
  static int match(lua_State* L, int idx) { return Stack<LuaFunction>::match(L, idx); }
  static std::string expected(lua_State*) { return "function"; }
};

namespace detail {

// Pushes a Lua function that owns a host callable (collected with the function).
void pushOwnedCallable(lua_State* L, std::unique_ptr<Callable> callable);

}  // namespace detail

template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  static std::string kind(lua_State* L) { return detail::callbackKind<R, A...>(L); }
  static void push(lua_State* L, std::function<R(A...)> value) {
    if (!value) {
      lua_pushnil(L);
      return;
    }
    detail::pushOwnedCallable(L, detail::makeCallable<void, false>("host function", nullptr,
                                                                   std::move(value), Defaults<>{}));
  }
  static std::function<R(A...)> get(lua_State* L, int idx) {
    if (detail::isNil(L, idx)) return {};
    return Callback<R(A...)>(LuaFunction::fromStack(L, idx));
  }
  static int match(lua_State* L, int idx) { return Stack<LuaFunction>::match(L, idx); }
  static std::string expected(lua_State*) { return "function"; }
};

}  // namespace morvane::luabind
