#pragma once

// Members of a host list type that take Lua functions, as scripts know them from C# lists:
// Find, FindIndex, FindAll, Exists, RemoveAll (predicates), Sort (a comparison returning a
// negative, zero or positive number), ForEach (an action per element) and, for number lists,
// ConvertAll (a function from element to element). The list type gets a class table at a dotted
// path ("Morvane.UabList") with New() for an empty list, so scripts can make one and the listing
// shows it with the kinds its members take.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "luabind/callback.h"
#include "luabind/class.h"
#include "luabind/interpreter.h"

namespace morvane::luabind {

namespace detail {

// How a kind's name shows a list element: "integer", "number", or a class's own name ("Uab").
template <class E>
std::string elementShown(lua_State* L) {
  if constexpr (std::is_integral_v<E> && !std::is_same_v<E, bool>) {
    return "integer";
  } else if constexpr (std::is_arithmetic_v<E>) {
    return "number";
  } else {
    std::string name = Stack<E>::expected(L);
    return name.substr(name.rfind('.') + 1);
  }
}

template <KindText Word, class E>
struct ElementKindName {
  static std::string name(lua_State* L) {
    return std::string(Word.text) + "(" + elementShown<E>(L) + ")";
  }
};

// "func(integer) -> integer": a function from an element to another.
template <class E>
struct ConverterKindName {
  static std::string name(lua_State* L) {
    return "func(" + elementShown<E>(L) + ") -> " + elementShown<E>(L);
  }
};

}  // namespace detail

// A host list the host and a Lua function both hold for a call: what the function writes into it
// (list[i] = v) the host reads back afterwards (a sample block an audio reader fills).
template <class E>
struct SharedList {
  std::shared_ptr<std::vector<E>> items;
};

template <class E>
struct Stack<SharedList<E>> {
  static void push(lua_State* L, const SharedList<E>& value) {
    std::vector<E>* raw = value.items.get();
    detail::pushOwned(L, &detail::ensureListClass<E>(L), raw, value.items, {});
  }
  static std::string expected(lua_State* L) { return detail::ensureListClass<E>(L).name; }
};

template <class E>
using ListPredicate = NamedKind<detail::ElementKindName<"predicate", E>, bool(const E&)>;
template <class E>
using ListComparison = NamedKind<detail::ElementKindName<"comparison", E>, int(const E&, const E&)>;
template <class E>
using ListAction = NamedKind<detail::ElementKindName<"action", E>, void(const E&)>;
template <class E>
using ListConverter = NamedKind<detail::ConverterKindName<E>, E(const E&)>;

template <class E>
void bindListCallbacks(Interpreter& lua, std::string path) {
  lua_State* L = lua.state();
  using List = std::vector<E>;
  bindList<E>(lua, path);
  detail::ClassInfo& cls = detail::ensureListClass<E>(L);
  auto method = [&](const char* member, auto fn, const char* description) {
    detail::OverloadSet* set = detail::overloadSlot(L, cls, false, member);
    set->add(L, detail::Registry::of(L).keep(detail::makeCallable<List, true>(
                    cls.name + ":" + member, &cls, std::move(fn), Defaults<>{})));
    cls.descriptions[member] = description;
  };
  method(
      "Find",
      [](List& list, ListPredicate<E> match) -> std::optional<E> {
        for (const E& item : list)
          if (match(item)) return item;
        return std::nullopt;
      },
      "The first element the predicate holds for, or nil");
  method(
      "FindIndex",
      [](List& list, ListPredicate<E> match) {
        for (std::size_t i = 0; i < list.size(); ++i)
          if (match(list[i])) return static_cast<int>(i);
        return -1;
      },
      "The 0-based index of the first element the predicate holds for, or -1");
  method(
      "FindAll",
      [](List& list, ListPredicate<E> match) {
        List found;
        for (const E& item : list)
          if (match(item)) found.push_back(item);
        return found;
      },
      "A new list of the elements the predicate holds for, in order");
  method(
      "Exists",
      [](List& list, ListPredicate<E> match) {
        return std::any_of(list.begin(), list.end(), [&](const E& item) { return match(item); });
      },
      "True when the predicate holds for an element");
  method(
      "RemoveAll",
      [](List& list, ListPredicate<E> match) {
        // Decided first, so an error in the predicate leaves the list as it was.
        std::vector<bool> drop;
        for (const E& item : list) drop.push_back(match(item));
        List kept;
        for (std::size_t i = 0; i < list.size(); ++i)
          if (!drop[i]) kept.push_back(list[i]);
        const int removed = static_cast<int>(list.size() - kept.size());
        list = std::move(kept);
        return removed;
      },
      "Removes the elements the predicate holds for; returns how many");
  method(
      "Sort",
      [](List& list, ListComparison<E> compare) {
        // A copy is sorted, so an error in the comparison leaves the list as it was.
        List sorted = list;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const E& a, const E& b) { return compare(a, b) < 0; });
        list = std::move(sorted);
      },
      "Sorts by the comparison (negative: first before second); equal elements keep their order");
  method(
      "ForEach",
      [](List& list, ListAction<E> action) {
        const List items = list;  // the action may change the list
        for (const E& item : items) action(item);
      },
      "Calls the action with each element in order");
  if constexpr (std::is_arithmetic_v<E>) {
    method(
        "ConvertAll",
        [](List& list, ListConverter<E> convert) {
          List out;
          for (const E& item : list) out.push_back(convert(item));
          return out;
        },
        "A new list of the function's result for each element");
  }
}

}  // namespace morvane::luabind
