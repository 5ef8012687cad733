/*
 * Adapts host functions to the Callable interface, with the parameter layout worked out at compile
 * time. makeCallable() separates self from the parameters, converts the defaults and creates a
 * FunctionCallable. When Lua calls it, invoke() checks self, then the argument count and types;
 * call() reads the arguments into a tuple, doCall() runs the function and pushReturn() hands back
 * the result. score() rates the same arguments without calling, for choosing between overloads.
 */
#pragma once

// Turning a host function (member function, free function, function object) into a Callable:
// argument count and type checks, trailing defaults, self handling, result pushing.

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "luabind/callable.h"
#include "luabind/detail/function_traits.h"
#include "luabind/stack.h"

namespace morvane::luabind {

// Values for trailing parameters that scripts may leave out: defaults(10, "x").
template <class... D>
struct Defaults {
  std::tuple<D...> values;
};

// Decay makes the values storable: defaults(10, "x") holds an int and a const char*. defaultsFor()
// builds the final tuple from them.
template <class... D>
Defaults<std::decay_t<D>...> defaults(D&&... values) {
  return {std::tuple<std::decay_t<D>...>(std::forward<D>(values)...)};
}

// As the last parameter of a bound function: every remaining Lua argument (value.h).
struct VarArgs;

namespace detail {

template <class T>
inline constexpr bool kIsVarArgs = std::is_same_v<Bare<T>, VarArgs>;

// Pushes a host function's result. References to bound objects and to mutable host lists stay
// references (the script sees the host's object); everything else is pushed as a value. A tuple
// becomes several results.
template <class Ret, class V>
int pushReturn(lua_State* L, V&& value) {
  using B = Bare<Ret>;
  // Ret is passed explicitly because it still tells whether the host function returned a
  // reference, which decides between sharing the object and pushing a value.
  if constexpr (std::is_lvalue_reference_v<Ret> && BoundClass<B>) {
    pushObject(L, &value);
    return 1;
  } else if constexpr (std::is_lvalue_reference_v<Ret> &&
                       !std::is_const_v<std::remove_reference_t<Ret>> && IsList<B>::value) {
    pushListView(L, &value);
    return 1;
  } else if constexpr (IsTuple<B>::value) {
    // The fold pushes from left to right, so the first tuple element is the first Lua result. A
    // pair of values returns 2, an empty tuple 0.
    std::apply([L](auto&&... items) { (luabind::push(L, items), ...); }, value);
    return static_cast<int>(std::tuple_size_v<B>);
  } else {
    Stack<B>::push(L, std::forward<V>(value));
    return 1;
  }
}

[[noreturn]] void selfError(lua_State* L, const ClassInfo* cls, const std::string& name);

// Comparing class pointers settles the common case of an object of exactly this class. An object
// of another class, such as a derived one, goes through castTo(), which may adjust the pointer. A
// non-object, a dead object or a failed cast ends in selfError(), so the returned pointer is never
// null for a live box.
template <class T>
[[gnu::always_inline]] inline T* checkSelf(lua_State* L, const ClassInfo* cls,
                                           const std::string& name) {
  ObjectBox* box = toBox(L, 1);
  if (box != nullptr && box->alive()) [[likely]] {
    if (box->cls == cls) return static_cast<T*>(box->ptr);
    if (void* self = castTo(*box, cls)) return static_cast<T*>(self);
  }
  selfError(L, cls, name);
}

// Gives the function object self in the form its first parameter declares: a pointer, a reference,
// or a copy when it is taken by value.
template <class S, class T>
decltype(auto) selfAs(T* self) {
  if constexpr (std::is_pointer_v<S>) {
    return static_cast<S>(self);
  } else {
    return static_cast<S>(*self);
  }
}

template <class T, class F, bool Instance, class Defs>
class FunctionCallable final : public Callable {
  using Sig = Signature<F>;
  using Owner = typename Sig::Owner;
  using Ret = typename Sig::Ret;
  static constexpr bool kMember = !std::is_void_v<Owner>;
  // A function object lists the object as its first parameter, while a member function does not.
  // Only the former has it cut from Params, so N counts just what follows self.
  static constexpr bool kSelfParam = Instance && !kMember;
  using Params =
      std::conditional_t<kSelfParam, typename Tail<typename Sig::Args>::type, typename Sig::Args>;
  using SelfParam = typename Head<typename Sig::Args>::type;
  static constexpr int N = static_cast<int>(Params::size);
  static constexpr int K = static_cast<int>(std::tuple_size_v<Defs>);
  static constexpr int kFirst = Instance ? 2 : 1;
  static_assert(K <= N, "more defaults than parameters");

  template <std::size_t I>
  using P = typename At<I, Params>::type;
  static constexpr bool kVariadic = [] {
    if constexpr (N > 0) {
      return kIsVarArgs<P<N - 1>>;
    } else {
      return false;
    }
  }();
  static_assert(!kVariadic || K == 0, "defaults cannot be combined with VarArgs");
  static constexpr int kFixed = kVariadic ? N - 1 : N;
  template <std::size_t I>
  using B = Bare<P<I>>;
  // What reading a parameter yields, a value or a reference, as kept in the argument tuple during
  // the call.
  template <std::size_t I>
  using Holder = decltype(Stack<B<I>>::get(std::declval<lua_State*>(), 0));
  // Every parameter checks and reads in one step: arguments are then read in order, each
  // checked as it is read, with the same errors in the same order as checking all first.
  static constexpr bool kReadAll = []<std::size_t... I>(std::index_sequence<I...>) {
    return (CheckedRead<B<I>> && ...);
  }
  (std::make_index_sequence<N>{});

 public:
  FunctionCallable(std::string name, const ClassInfo* cls, F fn, Defs defs)
      : Callable(std::move(name)), cls_(cls), fn_(std::move(fn)), defs_(std::move(defs)) {}

  // An instance method with two parameters and two defaults accepts 1 - 0 + 1 + 2 - 2 = 1 + 0 to 1
  // + 2 arguments, that is 1 to 3 with self. A VarArgs tail is not required, so it is left out of
  // kFixed.
  int minArgs() const override { return kFirst - 1 + kFixed - K; }
  int maxArgs() const override { return kVariadic ? (1 << 20) : kFirst - 1 + N; }

  // nargs is not compared with minArgs() or maxArgs() here; missing arguments simply add nothing
  // to the score.
  int score(lua_State* L, int nargs) const override {
    if constexpr (Instance) {
      if (objectAt<T>(L, 1, cls_) == nullptr) return kNoMatch;
    }
    return scoreArgs(L, nargs, std::make_index_sequence<N>{});
  }

  int invoke(lua_State* L) const override {
    int top = lua_gettop(L);
    T* self = nullptr;
    // Self comes before the count, so a method called without its object reports the wrong self
    // rather than a wrong number of arguments.
    if constexpr (Instance) self = checkSelf<T>(L, cls_, name());
    if (top < minArgs() || top > maxArgs()) countError(L, top);
    if constexpr (!kReadAll) checkArgs(L, top, std::make_index_sequence<N>{});
    return call(L, self, top, std::make_index_sequence<N>{});
  }

  std::string signature(lua_State* L) const override {
    return signatureOf(L, std::make_index_sequence<N>{});
  }

  // Parameters that are not callbacks are skipped, so an entry's position is not its parameter's
  // position.
  std::vector<std::string> callbackKinds(lua_State* L) const override {
    std::vector<std::string> kinds;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            if constexpr (kHasKind<B<I>>) kinds.push_back(Stack<B<I>>::kind(L));
          }(),
          ...);
    }
    (std::make_index_sequence<N>{});
    return kinds;
  }

  lua_CFunction entry() const override { return &enter<FunctionCallable>; }

 private:
  template <std::size_t... I>
  int scoreArgs([[maybe_unused]] lua_State* L, [[maybe_unused]] int nargs,
                std::index_sequence<I...>) const {
    // Starting at 1 keeps a call without arguments apart from a mismatch. Matches of 2 and 3 give
    // 1 + 2 + 3 = 6.
    int total = 1;
    bool fits = true;
    (
        [&] {
          if (kFirst + static_cast<int>(I) > nargs || static_cast<int>(I) >= kFixed) return;
          int s = Stack<B<I>>::match(L, kFirst + static_cast<int>(I));
          if (s == kNoMatch) fits = false;
          total += s;
        }(),
        ...);
    // The flag is needed because one mismatch among good matches would still leave a positive
    // total.
    return fits ? total : kNoMatch;
  }

  template <std::size_t... I>
  void checkArgs([[maybe_unused]] lua_State* L, [[maybe_unused]] int top,
                 std::index_sequence<I...>) const {
    (checkArg<I>(L, top), ...);
  }

  template <std::size_t I>
  void checkArg(lua_State* L, int top) const {
    int idx = kFirst + static_cast<int>(I);
    // Left-out arguments will come from the defaults, and a VarArgs tail takes any type.
    if (idx > top || static_cast<int>(I) >= kFixed) return;
    if (Stack<B<I>>::match(L, idx) == kNoMatch) {
      // The error gets both the stack index and the parameter number without self: a method's
      // first parameter is at index 2 but is number 1.
      argError(L, idx, static_cast<int>(I) + 1, name(), Stack<B<I>>::expected(L));
    }
  }

  template <class V>
  static constexpr bool kHasKind = requires(lua_State* L) {
    Stack<V>::kind(L);
  };

  template <class V>
  static std::string shownParameter(lua_State* L) {
    if constexpr (kHasKind<V>) {
      return Stack<V>::kind(L);
    } else {
      return Stack<V>::expected(L);
    }
  }

  template <std::size_t... I>
  std::string signatureOf([[maybe_unused]] lua_State* L, std::index_sequence<I...>) const {
    std::string text = "(";
    ((text += (I == 0 ? "" : ", ") + shownParameter<B<I>>(L)), ...);
    return text + ")";
  }

  // Counts are shown without self. A method taking 0 to 2 arguments, called with three, has top 4
  // and reports "expected 0 to 2, got 3".
  [[noreturn]] void countError(lua_State* L, int top) const {
    int self = kFirst - 1;
    std::string expected;
    if (kVariadic) {
      expected = "at least " + std::to_string(minArgs() - self);
    } else if (minArgs() == maxArgs()) {
      expected = std::to_string(maxArgs() - self);
    } else {
      expected = std::to_string(minArgs() - self) + " to " + std::to_string(maxArgs() - self);
    }
    raise(L, "wrong number of arguments to '" + name() + "' (expected " + expected + ", got " +
                 std::to_string(top - self) + ")");
  }

  template <std::size_t I>
  Holder<I> fetch(lua_State* L, int top) const {
    constexpr int idx = kFirst + static_cast<int>(I);
    if constexpr (kVariadic && static_cast<int>(I) == N - 1) {
      // With no arguments left, top is idx - 1 and the range is empty.
      return Stack<B<I>>::collect(L, idx, top);
    } else {
      if constexpr (static_cast<int>(I) >= N - K) {
        // Defaults cover the last K parameters: with N = 3 and K = 1, parameter 2 uses entry 0.
        // Only an absent argument takes its default; an explicit nil counts as given and is read
        // as the parameter's type.
        if (idx > top) return static_cast<Holder<I>>(std::get<I - (N - K)>(defs_));
      }
      if constexpr (kReadAll) {
        Holder<I> value{};
        if (!Stack<B<I>>::read(L, idx, value)) {
          argError(L, idx, static_cast<int>(I) + 1, name(), Stack<B<I>>::expected(L));
        }
        return value;
      } else {
        return Stack<B<I>>::get(L, idx);
      }
    }
  }

  template <std::size_t... I>
  int call(lua_State* L, T* self, [[maybe_unused]] int top, std::index_sequence<I...>) const {
    // The braces guarantee that arguments are read from left to right, which a parenthesized call
    // would not. The tuple also keeps them alive until the result has been pushed.
    std::tuple<Holder<I>...> args{fetch<I>(L, top)...};
    if constexpr (std::is_void_v<Ret>) {
      doCall(self, static_cast<Holder<I>&&>(std::get<I>(args))...);
      return 0;
    } else {
      // The cast moves held values into the call but leaves held lvalue references as lvalues.
      return pushReturn<Ret>(L, doCall(self, static_cast<Holder<I>&&>(std::get<I>(args))...));
    }
  }

  // decltype(auto) keeps a returned reference a reference; plain auto would copy the object before
  // pushReturn() sees it.
  template <class... A>
  decltype(auto) doCall([[maybe_unused]] T* self, A&&... args) const {
    if constexpr (kMember) {
      // The function may be inherited, so self is converted to the class that its pointer type
      // names.
      return (static_cast<Owner*>(self)->*fn_)(std::forward<A>(args)...);
    } else if constexpr (kSelfParam) {
      return fn_(selfAs<SelfParam>(self), std::forward<A>(args)...);
    } else {
      return fn_(std::forward<A>(args)...);
    }
  }

  // Read only by instance callables; a std::function pushed to Lua passes null.
  const ClassInfo* cls_;
  // Mutable because invoke() is const while a function object's call operator need not be. State
  // it changes lasts into the next call.
  mutable F fn_;
  mutable Defs defs_;
};

template <class Params, class... D>
auto defaultsFor(const Defaults<D...>& given) {
  using Tuple = typename LastAsTuple<sizeof...(D), Params>::type;
  // The values are copied, so one Defaults can serve several callables, as sharedMethod() needs.
  return std::apply([](const auto&... values) { return Tuple(values...); }, given.values);
}

// Builds the callable for fn. Instance callables take self as Lua argument 1 (member functions,
// or function objects whose first parameter is the object).
template <class T, bool Instance, class F, class... D>
std::unique_ptr<Callable> makeCallable(std::string name, const ClassInfo* cls, F fn,
                                       const Defaults<D...>& given) {
  using Sig = Signature<F>;
  // Must split off self just as FunctionCallable does, or the defaults would be matched against
  // the wrong parameters.
  constexpr bool selfParam = Instance && std::is_void_v<typename Sig::Owner>;
  using Params =
      std::conditional_t<selfParam, typename Tail<typename Sig::Args>::type, typename Sig::Args>;
  auto defs = defaultsFor<Params>(given);
  return std::make_unique<FunctionCallable<T, F, Instance, decltype(defs)>>(
      std::move(name), cls, std::move(fn), std::move(defs));
}

}  // namespace detail
}  // namespace morvane::luabind
