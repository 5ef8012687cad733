#pragma once

// The Lua interpreter: one LuaJIT state with the standard libraries, the binding registry and
// the native modules. Errors from Lua reach the host as LuaError (message + traceback).

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "luabind/lua_error.h"
#include "luabind/ref.h"
#include "luabind/value.h"

namespace morvane::luabind {

namespace detail {
class Registry;
}

// Host objects that live as long as an interpreter's state unless dropped first: what a script
// hung on something that outlives it (a listener on an application-wide event) goes with the
// script. They are destroyed after the state is closed, so the callbacks they hold are released
// without a call into it. L is any thread of the interpreter.
void keepWithState(lua_State* L, std::shared_ptr<void> object);
void dropFromState(lua_State* L, const void* object);

class Interpreter {
 public:
  Interpreter();
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Null once closed.
  lua_State* state() const { return L_; }
  bool closed() const { return L_ == nullptr; }

  // pb, protobuf.c, lpeg, then cjson and cjson.safe, each in package.loaded under its name.
  void openNativeModules();

  // Compiles and runs a chunk; a chunk name without '@' or '=' is shown as a file name.
  std::vector<Value> doString(std::string_view code, std::string_view chunkName = "=chunk");
  std::vector<Value> doFile(const std::string& path);
  // Compiles without running; syntax errors throw LuaError.
  LuaFunction load(std::string_view code, std::string_view chunkName);

  // The value at a dotted path through nested tables ("PGame.OnEvent"); nil when missing.
  LuaRef get(std::string_view path) const;
  LuaFunction function(std::string_view path) const;
  LuaTable table(std::string_view path) const;
  // Sets the value at a dotted path, creating missing tables on the way.
  template <class V>
  void set(std::string_view path, V&& value) {
    pushParent(path);
    detail::StackRestore restore{L_, lua_gettop(L_) - 1};
    luabind::push(L_, std::forward<V>(value));
    setLast(path);
  }

  // Calls the function at path with the arguments, in protected mode. Returns nothing when no
  // function is there; script errors throw LuaError.
  std::optional<std::vector<Value>> callFunction(std::string_view path,
                                                 const std::vector<Value>& args);
  template <class R = void, class... A>
  R call(std::string_view path, A&&... args) {
    LuaFunction fn = function(path);
    if (fn.isNil()) throw LuaError("attempt to call '" + std::string(path) + "' (a nil value)", "");
    return fn.call<R>(std::forward<A>(args)...);
  }

  // Pushes bytes as one Lua string onto the stack.
  void pushBytes(const void* data, std::size_t size);

  void collectGarbage();
  std::size_t memoryBytes() const;

  // Closes the state; references still held by the host read as released afterwards.
  void close();

 private:
  lua_State* requireState() const;
  void pushParent(std::string_view path);
  void setLast(std::string_view path);
  std::vector<Value> runLoaded(int status);

  lua_State* L_ = nullptr;
  std::unique_ptr<detail::Registry> registry_;
};

}  // namespace morvane::luabind
