#pragma once

#include <lua.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace morvane::luabind {

class Callable;

namespace detail {

class OverloadSet;

// What the runtime knows of one bound host class in one interpreter.
struct ClassInfo {
  std::string name;  // the script path, e.g. "Morvane.GameManager"
  ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;  // converts a pointer to this class into one to `base`
  int metatable = LUA_NOREF;         // registry references
  int methods = LUA_NOREF;
  int getters = LUA_NOREF;
  int setters = LUA_NOREF;
  int staticGetters = LUA_NOREF;
  int staticSetters = LUA_NOREF;
  int classTable = LUA_NOREF;
  int staticLookup = LUA_NOREF;  // class-level lookup that finds without raising, for subclasses
  int (*indexFallback)(lua_State*) = nullptr;
  // Members a script may test for: reading them from an object answers nil, not an error.
  std::set<std::string, std::less<>> optional;
  std::unordered_map<std::string, OverloadSet*> methodSets;
  std::unordered_map<std::string, OverloadSet*> staticSets;
  std::unordered_map<std::string, std::string> descriptions;  // one line per member, for listings

  bool isA(const ClassInfo* other) const {
    for (const ClassInfo* c = this; c != nullptr; c = c->base)
      if (c == other) return true;
    return false;
  }
};

inline constexpr std::uint32_t kBoxMagic = 0x6d4c4278;

// The payload of every bound object userdata. `life` is the liveness cell of tracked engine
// objects; `keep` holds the object when Lua owns it.
struct ObjectBox {
  std::uint32_t magic = kBoxMagic;
  ClassInfo* cls = nullptr;
  void* ptr = nullptr;
  std::shared_ptr<bool> life;
  std::shared_ptr<void> keep;

  bool alive() const { return ptr != nullptr && (!life || *life); }
};

// The binding state of one interpreter: bound classes by host type, the callables behind bound
// members, and the shared Lua helpers every class uses. Owned by the interpreter; reachable from
// any lua_State of it through the Lua registry.
class Registry {
 public:
  explicit Registry(lua_State* L);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  static Registry& of(lua_State* L);
  static Registry* find(lua_State* L);

  lua_State* mainState() const { return main_; }
  // Shared with every reference: false once the interpreter is closing, so late releases skip
  // the dead state.
  const std::shared_ptr<bool>& stateLife() const { return stateLife_; }
  void markClosing() { *stateLife_ = false; }

  ClassInfo* findClass(std::type_index type) const;
  // The same, remembered by the type's address: objects are pushed on every script callback,
  // and hashing the type's name each time cost more than the rest of the push.
  ClassInfo* findClass(const std::type_info& type) const;
  // Every bound class, by script name.
  std::vector<const ClassInfo*> classes() const;
  // Creates the class with its metatable and member tables; the caller fills them in.
  ClassInfo& addClass(std::type_index type, std::string name);

  // Replaces the C functions that answer unknown keys of the class's objects (list indexes).
  void setFallbacks(ClassInfo& cls, lua_CFunction index, lua_CFunction newindex);
  // Member lookup of objects of cls: methods, then property getters, then the fallback. Run when
  // the fallback changes or a base is set.
  void refreshIndex(ClassInfo& cls);

  Callable* keep(std::unique_ptr<Callable> callable);
  // Host objects kept until dropped or until the state closes (see keepWithState).
  void keepObject(std::shared_ptr<void> object);
  void dropObject(const void* object);
  OverloadSet* newOverloadSet(std::string name, int table, std::string key);

  int objectCache() const { return objectCache_; }
  int tracebackHandler() const { return traceback_; }
  int newindexFactory() const { return newindexFactory_; }
  int indexFactory() const { return indexFactory_; }
  int staticIndexFactory() const { return staticIndexFactory_; }
  int rootMethods() const { return rootMethods_; }

 private:
  lua_State* main_;
  std::shared_ptr<bool> stateLife_;
  std::unordered_map<std::type_index, std::unique_ptr<ClassInfo>> classes_;
  // Answers of findClass by type address, misses included; cleared when a class is added.
  mutable std::unordered_map<const std::type_info*, ClassInfo*> classesByAddress_;
  std::vector<std::unique_ptr<Callable>> callables_;
  int objectCache_ = LUA_NOREF;
  int traceback_ = LUA_NOREF;
  int indexFactory_ = LUA_NOREF;
  int newindexFactory_ = LUA_NOREF;
  int staticIndexFactory_ = LUA_NOREF;
  int rootMethods_ = LUA_NOREF;
  int gc_ = LUA_NOREF;
  int eq_ = LUA_NOREF;
  int tostring_ = LUA_NOREF;
  // Last: they go first, while the rest of the registry still stands.
  std::unordered_map<const void*, std::shared_ptr<void>> keptObjects_;
};

// Reports misuse found while reading or pushing values: throws LuaError with the message. Bound
// functions reach Lua through guarded entry points that turn it into a Lua error; on the host
// side (a push before a call, a result conversion) the host gets the exception instead of an
// unprotected Lua error.
[[noreturn]] void raise(lua_State* L, const std::string& message);

// A C function entry that turns host exceptions into Lua errors with their message (Lua errors
// raised inside pass through untouched: they are not std::exceptions).
template <lua_CFunction F>
int guarded(lua_State* L) {
  try {
    return F(L);
  } catch (const std::exception& error) {
    lua_pushstring(L, error.what());
  }
  return lua_error(L);
}

// The bound object at idx, or null when the value is no bound object.
inline ObjectBox* toBox(lua_State* L, int idx) {
  // Two look-ups, not three: only userdata have an address, and of those only full ones have a
  // length (light userdata report 0), which must hold a box before its magic can be read.
  void* data = lua_touserdata(L, idx);
  if (data == nullptr || lua_objlen(L, idx) < sizeof(ObjectBox)) return nullptr;
  auto* box = static_cast<ObjectBox*>(data);
  return box->magic == kBoxMagic ? box : nullptr;
}

// The object's pointer seen as `target` (a class the box's class is or derives from), or null.
inline void* castTo(const ObjectBox& box, const ClassInfo* target) {
  void* p = box.ptr;
  for (const ClassInfo* c = box.cls; c != nullptr; c = c->base) {
    if (c == target) return p;
    if (c->toBase == nullptr) return nullptr;
    p = c->toBase(p);
  }
  return nullptr;
}

// The default answers for unknown keys of bound objects: "<class> has no member '<key>'" when
// alive (nil for the class's optional members), "object destroyed" otherwise; assignment to
// unknown keys is an error.
int defaultIndexFallback(lua_State* L);
int defaultNewindexFallback(lua_State* L);

// Raises "bad argument #n to 'function' (expected, got ...)"; dead objects are named as such.
[[noreturn]] void argError(lua_State* L, int idx, int shown, const std::string& function,
                           const std::string& expected);

// Pushes a handle to a host object the host keeps owning. Handles to one live object are one
// userdata, so raw equality holds.
void pushReference(lua_State* L, Registry& registry, ClassInfo* cls, void* ptr,
                   const std::shared_ptr<bool>& life);
inline void pushReference(lua_State* L, ClassInfo* cls, void* ptr,
                          const std::shared_ptr<bool>& life) {
  pushReference(L, Registry::of(L), cls, ptr, life);
}
// Pushes an object Lua owns; it is destroyed with its last Lua reference.
void pushOwned(lua_State* L, ClassInfo* cls, void* ptr, std::shared_ptr<void> keep,
               std::shared_ptr<bool> life);

// Lua's name of the value's type, with bound classes by their script name.
std::string typeName(lua_State* L, int idx);

// Pushes the table at a dotted path from the globals, creating missing tables.
void pushTablePath(lua_State* L, std::string_view path);
// A C function for protected lookups: returns t[k] of its arguments (t, k), metatables included
// (a bound class or object raises for a member it lacks).
int indexStep(lua_State* L);

// Pushes the value at a dotted path from the globals, or nil when any step is missing (a class
// table's unknown member included).
void pushPath(lua_State* L, std::string_view path);

}  // namespace detail
}  // namespace morvane::luabind
