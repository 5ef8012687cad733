/*
 * Takes callable types apart at compile time into a return type, a TypeList of parameters and an
 * owning class. Signature matches function pointers and member function pointers directly; for a
 * function object it goes through CallOperator, which reads the type of its operator(). The
 * resulting TypeList can then be indexed, split into head and tail, or cut down to its trailing
 * types.
 */
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvane::luabind::detail {

template <class... A>
struct TypeList {
  static constexpr std::size_t size = sizeof...(A);
};

template <std::size_t I, class List>
struct At;
template <std::size_t I, class... A>
struct At<I, TypeList<A...>> {
  using type = std::tuple_element_t<I, std::tuple<A...>>;
};

template <class List>
struct Tail {
  using type = TypeList<>;
};
template <class H, class... R>
struct Tail<TypeList<H, R...>> {
  using type = TypeList<R...>;
};

template <class List>
struct Head {
  using type = void;
};
template <class H, class... R>
struct Head<TypeList<H, R...>> {
  using type = H;
};

// The last K types of a list, decayed, as a tuple: the storage of trailing default arguments.
template <std::size_t K, class List, class = std::make_index_sequence<K>>
struct LastAsTuple;
template <std::size_t K, class... A, std::size_t... I>
struct LastAsTuple<K, TypeList<A...>, std::index_sequence<I...>> {
  using type = std::tuple<
      std::remove_cvref_t<std::tuple_element_t<sizeof...(A) - K + I, std::tuple<A...>>>...>;
};

// Return type, parameters and owning class (void for free functions and function objects).
template <class F, class = void>
struct Signature;

template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Ret = R;
  using Args = TypeList<A...>;
  using Owner = void;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};

template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
  using Ret = R;
  using Args = TypeList<A...>;
  using Owner = C;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (C::*)(A...)> {};

// Owner is void although operator() is a member, so a lambda looks like a free function and its
// closure type is not taken for a bound class.
template <class M>
struct CallOperator;
template <class R, class C, class... A>
struct CallOperator<R (C::*)(A...)> {
  using Ret = R;
  using Args = TypeList<A...>;
  using Owner = void;
};
template <class R, class C, class... A>
struct CallOperator<R (C::*)(A...) const> : CallOperator<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct CallOperator<R (C::*)(A...) noexcept> : CallOperator<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct CallOperator<R (C::*)(A...) const noexcept> : CallOperator<R (C::*)(A...)> {};

// Needs exactly one operator(): when it is overloaded or a template its address is ambiguous, this
// specialization drops out, and Signature stays incomplete.
template <class F>
struct Signature<F, std::void_t<decltype(&F::operator())>>
    : CallOperator<decltype(&F::operator())> {};

template <class T>
struct IsTuple : std::false_type {};
template <class... A>
struct IsTuple<std::tuple<A...>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class E>
struct IsList<std::vector<E>> : std::bool_constant<!std::is_same_v<E, unsigned char>> {};

}  // namespace morvane::luabind::detail
