#pragma once

// References from the host to Lua values (functions, tables, anything), held in the Lua
// registry. Copies share one reference; release() drops it for every copy, and using a released
// reference is a host error (ReleasedReferenceError). References never outlive the interpreter's
// state: once it is closed they read as released.

#include <lua.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "luabind/lua_error.h"
#include "luabind/stack.h"

namespace morvane::luabind {

class Value;

namespace detail {

// Restores the stack top when the scope ends, however it ends.
struct StackRestore {
  lua_State* L;
  int top;
  ~StackRestore() { lua_settop(L, top); }
};

// Pushes the traceback handler; returns its stack index.
int pushErrorHandler(lua_State* L);
// lua_pcall with the handler at handlerIdx; on failure restores the stack below the handler and
// throws LuaError with the Lua message and traceback. On success the handler stays below the
// results; the caller restores the stack.
[[noreturn]] void throwCallError(lua_State* L, int status, int handlerIdx);
inline void protectedCall(lua_State* L, int nargs, int nresults, int handlerIdx) {
  int status = lua_pcall(L, nargs, nresults, handlerIdx);
  if (status != 0) throwCallError(L, status, handlerIdx);
}

template <class R>
R resultAt(lua_State* L, int idx) {
  using B = Bare<R>;
  if constexpr (std::is_arithmetic_v<B> && !std::is_same_v<B, bool>) {
    lua_Number n = lua_tonumber(L, idx);  // the common case skips the type check
    if (n != 0) {
      if constexpr (std::is_floating_point_v<B>) {
        return static_cast<B>(n);
      } else {
        return detail::toInteger<B>(n);
      }
    }
  }
  if (Stack<B>::match(L, idx) == kNoMatch) {
    throw LuaError("Lua function returned " + typeName(L, idx) + " where the host expects " +
                       Stack<B>::expected(L),
                   "");
  }
  return Stack<B>::get(L, idx);
}

}  // namespace detail

class LuaRef {
 public:
  LuaRef() = default;
  // A reference to the value at idx (nil gives an empty reference).
  static LuaRef fromStack(lua_State* L, int idx);

  // Pushes the value (nil when empty or released) onto L, a thread of the same interpreter.
  void push(lua_State* L) const;
  int type() const;  // LUA_TNIL when empty, released or closed
  bool isNil() const { return type() == LUA_TNIL; }
  bool isFunction() const { return type() == LUA_TFUNCTION; }
  bool isTable() const { return type() == LUA_TTABLE; }
  bool released() const;
  void release() const;
  // The interpreter's main state, or null when empty or closed.
  lua_State* state() const;
  bool sameAs(const LuaRef& other) const;
  // The registry slot, for hot loops that push with lua_rawgeti; LUA_NOREF when there is none.
  int registrySlot() const { return cell_ && !cell_->released ? cell_->ref : LUA_NOREF; }

 protected:
  // The state to use, or ReleasedReferenceError naming what was attempted.
  lua_State* require(std::string_view what) const {
    if (cell_ && !cell_->released && *cell_->stateAlive) return cell_->L;
    requireFailed(what);
  }
  [[noreturn]] void requireFailed(std::string_view what) const;
  // Pushes the traceback handler and the value; returns the handler's index. After require().
  int pushCall(lua_State* L) const {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->handler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
    return lua_gettop(L) - 1;
  }

 private:
  struct Cell {
    lua_State* L = nullptr;
    int ref = LUA_NOREF;
    int handler = LUA_NOREF;  // the interpreter's traceback handler, cached for calls
    std::shared_ptr<bool> stateAlive;
    bool released = false;
    ~Cell();
    void drop();
  };
  std::shared_ptr<Cell> cell_;
};

class LuaFunction : public LuaRef {
 public:
  LuaFunction() = default;
  explicit LuaFunction(LuaRef ref) : LuaRef(std::move(ref)) {}
  static LuaFunction fromStack(lua_State* L, int idx) {
    return LuaFunction(LuaRef::fromStack(L, idx));
  }

  // Calls in protected mode; a Lua error throws LuaError with the Lua message and traceback.
  template <class R = void, class... A>
  R call(A&&... args) const {
    lua_State* L = require("call a Lua function");
    int handler = pushCall(L);
    detail::StackRestore restore{L, handler - 1};  // also when pushing an argument throws
    (luabind::push(L, std::forward<A>(args)), ...);
    if constexpr (std::is_void_v<R>) {
      detail::protectedCall(L, sizeof...(A), 0, handler);
    } else {
      detail::protectedCall(L, sizeof...(A), 1, handler);
      return detail::resultAt<R>(L, -1);
    }
  }

  // Calls with dynamic values and returns every result.
  std::vector<Value> callValues(const std::vector<Value>& args) const;
};

class LuaTable : public LuaRef {
 public:
  LuaTable() = default;
  explicit LuaTable(LuaRef ref) : LuaRef(std::move(ref)) {}
  static LuaTable fromStack(lua_State* L, int idx) { return LuaTable(LuaRef::fromStack(L, idx)); }

  // A field by name, metatables included (class-like tables inherit through __index).
  LuaRef get(std::string_view key) const;
  LuaFunction function(std::string_view key) const { return LuaFunction(get(key)); }
  template <class V>
  V get(std::string_view key) const {
    lua_State* L = require("read a table field");
    detail::StackRestore restore{L, lua_gettop(L)};
    pushField(L, key);
    return detail::resultAt<V>(L, -1);
  }
  template <class V>
  void set(std::string_view key, V&& value) const {
    lua_State* L = require("write a table field");
    detail::StackRestore restore{L, lua_gettop(L)};
    push(L);
    lua_pushlstring(L, key.data(), key.size());
    luabind::push(L, std::forward<V>(value));
    lua_rawset(L, -3);
  }

 private:
  void pushField(lua_State* L, std::string_view key) const;
};

template <>
struct Stack<LuaRef> {
  static void push(lua_State* L, const LuaRef& value) { value.push(L); }
  static LuaRef get(lua_State* L, int idx) { return LuaRef::fromStack(L, idx); }
  static int match(lua_State*, int) { return kLooseMatch; }
  static std::string expected(lua_State*) { return "any value"; }
};

template <>
struct Stack<LuaFunction> {
  static void push(lua_State* L, const LuaFunction& value) { value.push(L); }
  static LuaFunction get(lua_State* L, int idx) { return LuaFunction::fromStack(L, idx); }
  static int match(lua_State* L, int idx) {
    if (lua_isfunction(L, idx)) return kExactMatch;
    return detail::isNil(L, idx) ? kLooseMatch : kNoMatch;
  }
  static std::string expected(lua_State*) { return "function"; }
};

template <>
struct Stack<LuaTable> {
  static void push(lua_State* L, const LuaTable& value) { value.push(L); }
  static LuaTable get(lua_State* L, int idx) { return LuaTable::fromStack(L, idx); }
  static int match(lua_State* L, int idx) {
    if (lua_istable(L, idx)) return kExactMatch;
    return detail::isNil(L, idx) ? kLooseMatch : kNoMatch;
  }
  static std::string expected(lua_State*) { return "table"; }
};

}  // namespace morvane::luabind
