/*
 * Routes calls from Lua to bound C++ callables and turns failures into Lua errors. An OverloadSet
 * is itself a Callable, so a table slot holds either the sole overload or the set, which scores
 * its candidates on each call. Callables passed to pushOwnedCallable live in a Lua userdata that
 * the closure keeps alive.
 */
#include "luabind/callable.h"

#include <exception>

#include "luabind/detail/function_callable.h"
#include "luabind/detail/registry.h"

namespace morvane::luabind::detail {

void OverloadSet::bind(lua_State* L, const Callable* callable) const {
  lua_rawgeti(L, LUA_REGISTRYINDEX, table_);
  lua_pushlstring(L, key_.data(), key_.size());
  pushCallable(L, callable);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// A sole overload is bound directly and skips scoring. The second one replaces it with the set,
// and later ones need no rebinding because invoke scans the whole list.
void OverloadSet::add(lua_State* L, const Callable* overload) {
  overloads_.push_back(overload);
  if (overloads_.size() == 1) bind(L, overload);
  if (overloads_.size() == 2) bind(L, this);
}

int OverloadSet::invoke(lua_State* L) const {
  if (overloads_.size() == 1) return overloads_.front()->invoke(L);
  int nargs = lua_gettop(L);
  const Callable* best = nullptr;
  int bestScore = 0;
  for (const Callable* overload : overloads_) {
    if (nargs < overload->minArgs() || nargs > overload->maxArgs()) continue;
    int score = overload->score(L, nargs);
    // Among equal fits, the overload that needs no defaults (exact count) was added to break ties.
    if (score > 0 && nargs == overload->maxArgs()) score += 1;
    // With one argument, f(a) and f(a, b = 1) both scoring 3 end at 4 and 3, so f(a) runs. A full
    // tie goes to the overload added first, and a score of 0 is never picked.
    if (score > bestScore) {
      best = overload;
      bestScore = score;
    }
  }
  if (best != nullptr) return best->invoke(L);
  if (ObjectBox* self = toBox(L, 1); self != nullptr && !self->alive()) {
    raise(L, "object destroyed: " + name());
  }
  std::string given = "(";
  for (int i = 1; i <= nargs; ++i) given += (i > 1 ? ", " : "") + typeName(L, i);
  given += ")";
  std::string candidates;
  for (const Callable* overload : overloads_)
    candidates += "\n  " + name() + overload->signature(L);
  raise(L, "no overload of '" + name() + "' takes " + given + "; candidates:" + candidates);
}

void selfError(lua_State* L, const ClassInfo* cls, const std::string& name) {
  ObjectBox* box = toBox(L, 1);
  if (box != nullptr && !box->alive()) {
    // For "Base:Ping" on a destroyed Derived object, the suffix ":Ping" gives "Derived:Ping"; name
    // must contain a '.' or ':'.
    std::size_t split = name.find_last_of(".:");  // report the object's own class
    raise(L, "object destroyed: " + box->cls->name + name.substr(split));
  }
  raise(L, "bad self for '" + name + "' (" + cls->name + " expected, got " + typeName(L, 1) +
               "; call instance members with ':')");
}

int trampoline(lua_State* L) {
  return enter<Callable>(L);
}

}  // namespace morvane::luabind::detail

#include <memory>

#include "luabind/callback.h"

namespace morvane::luabind::detail {
namespace {

constexpr const char* kOwnedCallableMeta = "luabind.hostfunction";

int ownedGc(lua_State* L) {
  auto* holder = static_cast<std::unique_ptr<Callable>*>(lua_touserdata(L, 1));
  holder->~unique_ptr();
  return 0;
}

int ownedTrampoline(lua_State* L) {
  auto* holder = static_cast<std::unique_ptr<Callable>*>(lua_touserdata(L, lua_upvalueindex(1)));
  try {
    return (*holder)->invoke(L);
  } catch (const std::exception& error) {
    lua_pushstring(L, error.what());
  }
  // Raised outside the catch block so that the exception is destroyed before lua_error leaves the
  // function, which may be by longjmp.
  return lua_error(L);
}

}  // namespace

void pushOwnedCallable(lua_State* L, std::unique_ptr<Callable> callable) {
  void* memory = lua_newuserdata(L, sizeof(std::unique_ptr<Callable>));
  new (memory) std::unique_ptr<Callable>(std::move(callable));
  if (luaL_newmetatable(L, kOwnedCallableMeta)) {
    lua_pushcfunction(L, &ownedGc);
    lua_setfield(L, -2, "__gc");
  }
  // Attached only once the unique_ptr is built, so __gc never runs on raw memory.
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, &ownedTrampoline, 1);
}

}  // namespace morvane::luabind::detail
