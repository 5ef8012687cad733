#pragma once

// Binding host classes into an interpreter, one member per line:
//
//   luabind::Class<GameManager>(lua, "Morvane.GameManager")
//       .base<Manager>()
//       .constructor<std::string>()
//       .method("VerifyResource", &GameManager::verifyResource)
//       .method("Load", &GameManager::load, luabind::defaults(0, true))
//       .staticMethod("Instance", &GameManager::instance)
//       .property("FileName", &GameManager::fileName, &GameManager::setFileName)
//       .field("m_count", &GameManager::count)
//       .enumeration<GameManager::State>("State", {{"Idle", State::Idle}, {"Busy", State::Busy}})
//       .sharedMethod("DexVersion", &GameManager::DexVersion)   // Class.X(...) and obj:X(...)
//       .sharedProperty("platformName", &GameManager::platformName);
//
// The path names the class's table from the globals; missing namespace tables are created.
// Scripts call class-level members with '.', instance members with ':', read and write
// properties and fields as fields, and construct with Class.New(...) or Class(...).
// Binding a name twice adds an overload; the best fit by count and Lua types is called.
// Reading a member a class does not have raises "<class> has no member '<name>'", except for
// names marked optional(), which read as nil on objects.

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "luabind/detail/function_callable.h"
#include "luabind/interpreter.h"
#include "luabind/lua_error.h"
#include "luabind/stack.h"

namespace morvane::luabind {

namespace detail {

void setMetaIndex(lua_State* L, int tableRef, int baseTableRef);
void rebuildClassTable(lua_State* L, ClassInfo& cls);
// Finds or creates the table at path and records it as the class table of cls.
void attachClassTable(lua_State* L, ClassInfo& cls, std::string_view path);
void setTableField(lua_State* L, int tableRef, std::string_view name);  // pops the value
// Adds callable under name to the overload set of the table (methods or class table).
OverloadSet* overloadSlot(lua_State* L, ClassInfo& cls, bool statics, std::string_view name);
void enableConstruction(lua_State* L, ClassInfo& cls, OverloadSet* constructors);

// fn as a function object that takes the object first and ignores it: the instance form of a
// class-level member.
template <class T, class F, class Args = typename Signature<F>::Args>
struct IgnoringSelf;
template <class T, class F, class... A>
struct IgnoringSelf<T, F, TypeList<A...>> {
  F fn;
  decltype(auto) operator()(T& /*self*/, A... args) const { return fn(std::forward<A>(args)...); }
};

}  // namespace detail

template <class E>
class Enum {
  static_assert(std::is_enum_v<E>);

 public:
  // An enumeration table at a dotted path: `Morvane.PublishMode` or `WrapScroll.AnimType`.
  Enum(lua_State* L, std::string_view path) : L_(L) {
    detail::pushTablePath(L_, path);
    table_ = luaL_ref(L_, LUA_REGISTRYINDEX);
  }
  Enum(Interpreter& lua, std::string_view path) : Enum(lua.state(), path) {}
  ~Enum() { luaL_unref(L_, LUA_REGISTRYINDEX, table_); }
  Enum(const Enum&) = delete;
  Enum& operator=(const Enum&) = delete;

  Enum& value(std::string_view name, E value) {
    Stack<E>::push(L_, value);
    detail::setTableField(L_, table_, name);
    return *this;
  }

 private:
  lua_State* L_;
  int table_ = LUA_NOREF;
};

template <class T>
class Class {
 public:
  Class(lua_State* L, std::string_view path) : L_(detail::Registry::of(L).mainState()) {
    detail::Registry& registry = detail::Registry::of(L_);
    cls_ = registry.findClass(typeid(T));
    if (cls_ == nullptr) cls_ = &registry.addClass(typeid(T), std::string(path));
    detail::attachClassTable(L_, *cls_, path);
  }
  Class(Interpreter& lua, std::string_view path) : Class(lua.state(), path) {}

  detail::ClassInfo& info() const { return *cls_; }

  // A one-line description of the member bound last, shown by the API listing.
  Class& doc(std::string_view text) {
    cls_->descriptions[last_] = std::string(text);
    return *this;
  }

  // The base must be bound first; its members, static members included, answer on T.
  template <class B>
  Class& base() {
    static_assert(std::is_base_of_v<B, T>, "base<B>() needs B to be a base of the class");
    detail::ClassInfo* base = detail::Registry::of(L_).findClass(typeid(B));
    if (base == nullptr) {
      throw BindingError("binding " + cls_->name + ": base class " + typeid(B).name() +
                         " is not bound yet");
    }
    cls_->base = base;
    cls_->toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    detail::setMetaIndex(L_, cls_->methods, base->methods);
    detail::setMetaIndex(L_, cls_->getters, base->getters);
    detail::setMetaIndex(L_, cls_->setters, base->setters);
    detail::setMetaIndex(L_, cls_->staticGetters, base->staticGetters);
    detail::setMetaIndex(L_, cls_->staticSetters, base->staticSetters);
    detail::rebuildClassTable(L_, *cls_);
    detail::Registry::of(L_).refreshIndex(*cls_);
    return *this;
  }

  // Class.New(args) and Class(args); the object belongs to Lua.
  template <class... A, class... D>
  Class& constructor(const Defaults<D...>& given = {}) {
    last_ = "New";
    auto make = [](A... args) {
      // An aggregate (Vec2 and the like) is made from braces: clang before 16 cannot build one
      // from parentheses.
      if constexpr (std::is_constructible_v<T, A...>) {
        return std::make_shared<T>(std::forward<A>(args)...);
      } else {
        return std::make_shared<T>(T{std::forward<A>(args)...});
      }
    };
    if (constructors_ == nullptr) {
      constructors_ = detail::overloadSlot(L_, *cls_, true, "New");
      detail::enableConstruction(L_, *cls_, constructors_);
    }
    add(constructors_,
        detail::makeCallable<T, false>(cls_->name + ".New", cls_, std::move(make), given));
    return *this;
  }

  // An instance member: a member function, or a function object taking the object first.
  template <class F, class... D>
  Class& method(std::string_view name, F fn, const Defaults<D...>& given = {}) {
    last_ = std::string(name);
    add(detail::overloadSlot(L_, *cls_, false, name),
        detail::makeCallable<T, true>(cls_->name + ":" + std::string(name), cls_, std::move(fn),
                                      given));
    return *this;
  }

  template <class F, class... D>
  Class& staticMethod(std::string_view name, F fn, const Defaults<D...>& given = {}) {
    last_ = std::string(name);
    add(detail::overloadSlot(L_, *cls_, true, name),
        detail::makeCallable<T, false>(cls_->name + "." + std::string(name), cls_, std::move(fn),
                                       given));
    return *this;
  }

  // A class-level function that answers on objects too: Class.Name(...) and obj:Name(...), for
  // members that scripts reach both ways.
  template <class F, class... D>
  Class& sharedMethod(std::string_view name, F fn, const Defaults<D...>& given = {}) {
    staticMethod(name, fn, given);
    return method(name, detail::IgnoringSelf<T, F>{std::move(fn)}, given);
  }

  // A class-level read-only value that objects answer as a property too.
  template <class G>
  Class& sharedProperty(std::string_view name, G getter) {
    staticProperty(name, getter);
    return property(name, detail::IgnoringSelf<T, G>{std::move(getter)});
  }

  // A member scripts may test for: reading it from an object that lacks it gives nil.
  Class& optional(std::string_view name) {
    cls_->optional.emplace(name);
    return *this;
  }

  // A raw Lua C function as an instance or class-level member (argument 1 is self for the
  // former); for the rare member that needs the Lua stack itself.
  Class& rawMethod(std::string_view name, lua_CFunction fn) {
    last_ = std::string(name);
    lua_pushcfunction(L_, fn);
    detail::setTableField(L_, cls_->methods, name);
    return *this;
  }
  Class& rawStaticMethod(std::string_view name, lua_CFunction fn) {
    last_ = std::string(name);
    lua_pushcfunction(L_, fn);
    detail::setTableField(L_, cls_->classTable, name);
    return *this;
  }

  template <class G>
  Class& property(std::string_view name, G getter) {
    last_ = std::string(name);
    accessor(cls_->getters, name,
             detail::makeCallable<T, true>(qualified(name), cls_, std::move(getter), Defaults<>{}));
    return *this;
  }

  template <class G, class S>
  Class& property(std::string_view name, G getter, S setter) {
    property(name, std::move(getter));
    accessor(cls_->setters, name,
             detail::makeCallable<T, true>(qualified(name), cls_, std::move(setter), Defaults<>{}));
    return *this;
  }

  template <class G>
  Class& staticProperty(std::string_view name, G getter) {
    last_ = std::string(name);
    accessor(cls_->staticGetters, name,
             detail::makeCallable<T, false>(cls_->name + "." + std::string(name), cls_,
                                            std::move(getter), Defaults<>{}));
    return *this;
  }

  template <class G, class S>
  Class& staticProperty(std::string_view name, G getter, S setter) {
    staticProperty(name, std::move(getter));
    accessor(cls_->staticSetters, name,
             detail::makeCallable<T, false>(cls_->name + "." + std::string(name), cls_,
                                            std::move(setter), Defaults<>{}));
    return *this;
  }

  // A public data member, read and written as a field. Members of bound class type are seen by
  // reference, except small trivially copyable values (vectors, colours, rectangles), which are
  // copied; host lists are seen by reference.
  template <class M, class C>
  Class& field(std::string_view name, M C::*member) {
    readonlyField(name, member);
    auto set = [member](T& self, const M& value) { static_cast<C&>(self).*member = value; };
    accessor(cls_->setters, name,
             detail::makeCallable<T, true>(qualified(name), cls_, std::move(set), Defaults<>{}));
    return *this;
  }

  template <class M, class C>
  Class& readonlyField(std::string_view name, M C::*member) {
    if constexpr (byReference<M>()) {
      auto get = [member](T& self) -> M& { return static_cast<C&>(self).*member; };
      property(name, std::move(get));
    } else {
      auto get = [member](T& self) -> M { return static_cast<C&>(self).*member; };
      property(name, std::move(get));
    }
    return *this;
  }

  // A process-wide variable, read and written as a field of the class table.
  template <class M>
  Class& staticField(std::string_view name, M* variable) {
    if constexpr (byReference<M>()) {
      staticProperty(
          name, [variable]() -> M& { return *variable; },
          [variable](const M& value) { *variable = value; });
    } else {
      staticProperty(
          name, [variable]() -> M { return *variable; },
          [variable](const M& value) { *variable = value; });
    }
    return *this;
  }

  template <class V>
  Class& constant(std::string_view name, const V& value) {
    last_ = std::string(name);
    luabind::push(L_, value);
    detail::setTableField(L_, cls_->classTable, name);
    return *this;
  }

  // An enumeration nested in the class: `Class.Name.Value`.
  template <class E>
  Class& enumeration(std::string_view name,
                     std::initializer_list<std::pair<const char*, E>> values) {
    last_ = std::string(name);
    Enum<E> table(L_, cls_->name + "." + std::string(name));
    for (const auto& [key, value] : values) table.value(key, value);
    return *this;
  }

 private:
  template <class M>
  static constexpr bool byReference() {
    if constexpr (BoundClass<M>) {
      return !std::is_trivially_copyable_v<M>;
    } else {
      return detail::IsList<M>::value;
    }
  }

  std::string qualified(std::string_view name) const {
    return cls_->name + "." + std::string(name);
  }

  void add(detail::OverloadSet* slot, std::unique_ptr<Callable> callable) {
    slot->add(L_, detail::Registry::of(L_).keep(std::move(callable)));
  }

  void accessor(int table, std::string_view name, std::unique_ptr<Callable> callable) {
    detail::pushCallable(L_, detail::Registry::of(L_).keep(std::move(callable)));
    detail::setTableField(L_, table, name);
  }

  lua_State* L_;
  detail::ClassInfo* cls_;
  detail::OverloadSet* constructors_ = nullptr;
  std::string last_;  // the member doc() describes
};

// Names the list class of std::vector<E> at a path (otherwise it is made, unnamed, when a first
// list is pushed), so scripts can make one with New() and listings show it.
template <class E>
void bindList(Interpreter& lua, std::string_view path) {
  detail::ClassInfo& info = detail::ensureListClass<E>(lua.state());
  if (info.classTable == LUA_NOREF) info.name = std::string(path);
  Class<std::vector<E>>(lua, path).constructor().doc("An empty list");
  info.descriptions["Count"] = "How many items the list holds";
  info.descriptions["Length"] = "The same as Count";
  info.descriptions["Add"] = "Appends an item";
  info.descriptions["Insert"] = "Inserts an item at a 0-based index (Count appends)";
  info.descriptions["RemoveAt"] = "Removes the item at a 0-based index";
  info.descriptions["Clear"] = "Removes every item";
  info.descriptions["ToTable"] = "The items as a 1-based Lua table";
}

}  // namespace morvane::luabind
