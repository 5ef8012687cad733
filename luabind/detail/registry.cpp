/*
 * Builds and serves the Lua side of bound host classes. The Registry constructor stores its own
 * address in the Lua registry and prepares the shared helpers; addClass then creates a class's
 * member tables and metatable, and setFallbacks and refreshIndex build the lookup functions from
 * the Lua factories. Objects reach scripts as ObjectBox userdata through pushReference, which
 * reuses a cached handle, or pushOwned, which does not. Tables, functions and metatables are held
 * as integer registry references, so the factories must be loaded before the first class is added.
 * Errors are thrown as C++ exceptions, and guarded entries convert them for Lua.
 */
#include "luabind/detail/registry.h"

#include <algorithm>

#include <cstdio>
#include <exception>

#include "luabind/callable.h"
#include "luabind/detail/traceback.h"
#include "luabind/lua_error.h"

namespace morvane::luabind::detail {
namespace {

// The registry slot of the Registry pointer; its address is the key.
const char kRegistryKey = 0;

// Member lookup runs in Lua so the common case (a method or property of a live object) costs a
// table read or two; the C fallback handles unknown keys, list indexes and dead objects.
constexpr const char* kIndexFactory = R"lua(
return function(methods, getters, fallback)
  return function(self, key)
    local m = methods[key]
    if m ~= nil then return m end
    local g = getters[key]
    if g ~= nil then return g(self) end
    local v = fallback(self, key)  -- not a tail call: the fallback names the script's line
    return v
  end
end)lua";

// The closure holds the setters table itself, so a setter added later takes effect without
// building the function again. The fallback runs only for keys without a setter.
constexpr const char* kNewindexFactory = R"lua(
return function(setters, fallback)
  return function(self, key, value)
    local s = setters[key]
    if s ~= nil then return s(self, value) end
    return fallback(self, key, value)
  end
end)lua";

// Class tables: static properties read through getters, then instance methods, then the base
// class table (its own fields and its lookup), so a derived class answers its bases' class-level
// members. `lookup` finds without raising, for derived classes; a key nothing answers raises,
// naming the class the script read from.
constexpr const char* kStaticIndexFactory = R"lua(
return function(getters, setters, methods, baseTable, baseLookup, className)
  local function lookup(key)
    local g = getters[key]
    if g ~= nil then return true, g() end
    local m = methods[key]       -- Class.Method(obj, ...) works as obj:Method(...)
    if m ~= nil then return true, m end
    if baseTable ~= nil then
      local v = rawget(baseTable, key)
      if v ~= nil then return true, v end
      return baseLookup(key)
    end
    return false
  end
  local index = function(_, key)
    local found, value = lookup(key)
    if found then return value end
    error(className .. " has no member '" .. tostring(key) .. "'", 2)
  end
  local newindex = function(t, key, value)
    local s = setters[key]
    if s ~= nil then return s(value) end
    rawset(t, key, value)
  end
  return index, newindex, lookup
end)lua";

// Pops the value on top of the stack and pins it in the registry; the returned number is what the
// ClassInfo and Registry fields store.
int makeRef(lua_State* L) {
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Runs a chunk whose single result is the factory function and stores a reference to it. On
// failure *ref is left as it was, and the message is copied before the pop, since Lua may free the
// string once it is off the stack.
void loadFactory(lua_State* L, const char* code, const char* name, int* ref) {
  if (luaL_loadbuffer(L, code, std::char_traits<char>::length(code), name) != 0 ||
      lua_pcall(L, 0, 1, 0) != 0) {
    std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    throw BindingError("binding runtime helper " + std::string(name) + " failed: " + message);
  }
  *ref = makeRef(L);
}

// Lua frees the userdata's memory without running C++ destructors, so the box's shared pointers
// are released here. For an owned object, dropping the last `keep` is what destroys it.
int boxGc(lua_State* L) {
  if (ObjectBox* box = toBox(L, 1)) {
    box->~ObjectBox();
    box->magic = 0;
  }
  return 0;
}

// Equal addresses alone are not enough: an object and its first member can share one. The two
// classes must therefore also lie on one inheritance line. A value that is no bound object
// compares unequal.
int boxEq(lua_State* L) {
  ObjectBox* a = toBox(L, 1);
  ObjectBox* b = toBox(L, 2);
  bool same = a && b && a->ptr == b->ptr && (a->cls->isA(b->cls) || b->cls->isA(a->cls));
  lua_pushboolean(L, same);
  return 1;
}

int boxToString(lua_State* L) {
  ObjectBox* box = toBox(L, 1);
  if (box == nullptr || !box->alive()) {
    lua_pushliteral(L, "null");
    return 1;
  }
  lua_pushfstring(L, "%s: %p", box->cls->name.c_str(), box->ptr);
  return 1;
}

// True for nil and for handles whose host object is gone.
int isNull(lua_State* L) {
  // A missing argument counts as null too, while a number, string or plain table answers false.
  if (lua_isnoneornil(L, 1)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  ObjectBox* box = toBox(L, 1);
  lua_pushboolean(L, box != nullptr && !box->alive());
  return 1;
}

// Message handler for protected calls. It returns a table and not a string: the message at 1 and
// the traceback at 2, both as shaped by describeFailure. Error values that are not text are first
// tried through __tostring, then described by their type.
int luaTraceback(lua_State* L) {
  std::string message;
  if (const char* text = lua_tostring(L, 1)) {
    message = text;
  } else if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)) {
    message = lua_tostring(L, -1);
    lua_pop(L, 1);
  } else {
    message = std::string("(error object is a ") + luaL_typename(L, 1) + " value)";
  }
  // Level 1 leaves this handler itself out of the traceback.
  luaL_traceback(L, L, nullptr, 1);
  const FailureText failure = describeFailure(message, lua_tostring(L, -1));
  lua_createtable(L, 2, 0);
  lua_pushlstring(L, failure.message.data(), failure.message.size());
  lua_rawseti(L, -2, 1);
  lua_pushlstring(L, failure.traceback.data(), failure.traceback.size());
  lua_rawseti(L, -2, 2);
  return 1;
}

void setField(lua_State* L, int tableRef, const char* key, int valueRef) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, valueRef);
  lua_setfield(L, -2, key);
  lua_pop(L, 1);
}

}  // namespace

void raise(lua_State* /*L*/, const std::string& message) {
  throw LuaError(message, "");
}

Registry::Registry(lua_State* L) : main_(L), stateLife_(std::make_shared<bool>(true)) {
  // The slot is keyed by an address, so no string or integer key used by other code can collide
  // with it. It holds a plain pointer to this object, which must therefore stay where it is;
  // copying is deleted.
  lua_pushlightuserdata(L, const_cast<char*>(&kRegistryKey));
  lua_pushlightuserdata(L, this);
  lua_rawset(L, LUA_REGISTRYINDEX);

  // The cache has weak values, so it does not keep handles alive: once scripts drop a handle, the
  // collector may take it, and the next push makes a new one.
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  objectCache_ = makeRef(L);

  lua_pushcfunction(L, &luaTraceback);
  traceback_ = makeRef(L);
  lua_pushcfunction(L, &boxGc);
  gc_ = makeRef(L);
  lua_pushcfunction(L, &boxEq);
  eq_ = makeRef(L);
  lua_pushcfunction(L, &boxToString);
  tostring_ = makeRef(L);

  // These methods are reachable from every class, because addClass chains each method table to
  // this one. Methods are looked up before the fallback checks liveness, so obj:IsNull() also
  // works on a destroyed object. The global isnull covers nil, on which no method can be called.
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, &isNull);
  lua_setfield(L, -2, "IsNull");
  rootMethods_ = makeRef(L);
  lua_pushcfunction(L, &isNull);
  lua_setglobal(L, "isnull");

  loadFactory(L, kIndexFactory, "=luabind.index", &indexFactory_);
  loadFactory(L, kNewindexFactory, "=luabind.newindex", &newindexFactory_);
  loadFactory(L, kStaticIndexFactory, "=luabind.staticindex", &staticIndexFactory_);
}

Registry::~Registry() = default;

// Answers null when no runtime was installed, since the absent slot reads as nil. Coroutines share
// the Lua registry, so any thread of the interpreter finds the same object.
Registry* Registry::find(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kRegistryKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* registry = static_cast<Registry*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return registry;
}

std::vector<const ClassInfo*> Registry::classes() const {
  std::vector<const ClassInfo*> all;
  all.reserve(classes_.size());
  for (const auto& [type, info] : classes_) all.push_back(info.get());
  // The map has no useful order, so the names decide it; classes with equal names, such as lists
  // of different element types, come in no particular order among themselves.
  std::sort(all.begin(), all.end(),
            [](const ClassInfo* a, const ClassInfo* b) { return a->name < b->name; });
  return all;
}

Registry& Registry::of(lua_State* L) {
  Registry* registry = find(L);
  if (registry == nullptr) throw BindingError("no binding runtime in this Lua state");
  return *registry;
}

ClassInfo* Registry::findClass(std::type_index type) const {
  auto it = classes_.find(type);
  return it == classes_.end() ? nullptr : it->second.get();
}

// A type may have several type_info objects when shared libraries are involved. Each address gets
// its own entry here, while the type_index lookup behind it compares the types themselves.
ClassInfo* Registry::findClass(const std::type_info& type) const {
  if (auto it = classesByAddress_.find(&type); it != classesByAddress_.end()) return it->second;
  ClassInfo* cls = findClass(std::type_index(type));
  classesByAddress_.emplace(&type, cls);
  return cls;
}

// Reached only after methods and getters gave no answer. Liveness is tested before the optional
// members, so a destroyed object raises even for a key that would otherwise read as nil.
int defaultIndexFallback(lua_State* L) {
  ObjectBox* box = toBox(L, 1);
  // A number key is converted to a string in place, so slot 2 holds text afterwards; other keys
  // are named by their type, such as "boolean".
  const char* key = lua_isstring(L, 2) ? lua_tostring(L, 2) : luaL_typename(L, 2);
  if (box != nullptr && !box->alive()) {
    raise(L, std::string("object destroyed: ") + box->cls->name + "." + key);
  }
  if (box == nullptr) {  // not one of ours: plain Lua answers nil
    lua_pushnil(L);
    return 1;
  }
  // An optional member declared on a base also counts for derived classes. The string test keeps
  // the key true, named "boolean" above, from matching an optional member called "boolean".
  for (const ClassInfo* c = box->cls; c != nullptr; c = c->base) {
    if (lua_type(L, 2) == LUA_TSTRING && c->optional.count(key) > 0) {
      lua_pushnil(L);
      return 1;
    }
  }
  // Level 2: the script line that read the member (level 1 is the lookup function).
  luaL_where(L, 2);
  std::string where = lua_tostring(L, -1);
  lua_pop(L, 1);
  raise(L, where + box->cls->name + " has no member '" + key + "'");
}

int defaultNewindexFallback(lua_State* L) {
  ObjectBox* box = toBox(L, 1);
  const char* key = lua_isstring(L, 2) ? lua_tostring(L, 2) : luaL_typename(L, 2);
  std::string cls = box ? box->cls->name : std::string("?");
  if (box != nullptr && !box->alive()) raise(L, "object destroyed: " + cls + "." + key);
  raise(L,
        "cannot set '" + std::string(key) + "': " + cls + " has no writable member of that name");
}

// The returned reference stays valid as more classes are added, because the map owns each
// ClassInfo through a pointer. Adding a type a second time would destroy the earlier ClassInfo, so
// look it up with findClass first.
ClassInfo& Registry::addClass(std::type_index type, std::string name) {
  auto info = std::make_unique<ClassInfo>();
  ClassInfo& cls = *info;
  cls.name = std::move(name);
  classes_[type] = std::move(info);
  // Remembered misses would otherwise keep answering null for the type just added.
  classesByAddress_.clear();
  lua_State* L = main_;

  // Member tables; their metatables chain to the base class (or the root) once known.
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, rootMethods_);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  cls.methods = makeRef(L);
  for (int* ref : {&cls.getters, &cls.setters, &cls.staticGetters, &cls.staticSetters}) {
    lua_newtable(L);
    *ref = makeRef(L);
  }

  lua_newtable(L);
  cls.metatable = makeRef(L);
  setField(L, cls.metatable, "__gc", gc_);
  setField(L, cls.metatable, "__eq", eq_);
  setField(L, cls.metatable, "__tostring", tostring_);
  // Comes last because it reads the metatable and the method, getter and setter tables made above.
  setFallbacks(cls, &guarded<&defaultIndexFallback>, &guarded<&defaultNewindexFallback>);
  return cls;
}

// Calls the factory with the setters and the C fallback and stores the closure it returns as
// __newindex. The index fallback is saved in the class instead, so that refreshIndex can build
// __index again later without being told it.
void Registry::setFallbacks(ClassInfo& cls, lua_CFunction index, lua_CFunction newindex) {
  lua_State* L = main_;
  cls.indexFallback = index;
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metatable);
  lua_rawgeti(L, LUA_REGISTRYINDEX, newindexFactory_);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.setters);
  lua_pushcfunction(L, newindex);
  lua_call(L, 2, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pop(L, 1);
  refreshIndex(cls);
}

// All objects of a class share its metatable, so handles that scripts already hold use the new
// lookup at once.
void Registry::refreshIndex(ClassInfo& cls) {
  lua_State* L = main_;
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metatable);
  lua_rawgeti(L, LUA_REGISTRYINDEX, indexFactory_);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.methods);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls.getters);
  lua_pushcfunction(L, cls.indexFallback);
  lua_call(L, 3, 1);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}

// The raw pointer stays good until the registry goes: a growing vector moves the unique_ptrs, not
// the callables they own.
Callable* Registry::keep(std::unique_ptr<Callable> callable) {
  callables_.push_back(std::move(callable));
  return callables_.back().get();
}

void Registry::keepObject(std::shared_ptr<void> object) {
  // Read before the move, which leaves `object` empty. Keeping the same address twice still makes
  // one entry, so a single drop releases it.
  const void* key = object.get();
  keptObjects_[key] = std::move(object);
}

void Registry::dropObject(const void* object) {
  // Moved out first: the object's destructor may keep or drop others.
  auto it = keptObjects_.find(object);
  if (it == keptObjects_.end()) return;
  std::shared_ptr<void> gone = std::move(it->second);
  keptObjects_.erase(it);
}

OverloadSet* Registry::newOverloadSet(std::string name, int table, std::string key) {
  return static_cast<OverloadSet*>(
      keep(std::make_unique<OverloadSet>(std::move(name), table, std::move(key))));
}

// Leaves exactly one value on the stack, the handle. A cached box is reused only if it is alive,
// not owned by Lua, and has the same pointer and the same life cell; the cell matters because a
// new object can be given the address of a dead one.
void pushReference(lua_State* L, Registry& registry, ClassInfo* cls, void* ptr,
                   const std::shared_ptr<bool>& life) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, registry.objectCache());
  lua_pushlightuserdata(L, ptr);
  lua_rawget(L, -2);
  if (ObjectBox* box = toBox(L, -1);
      box != nullptr && box->alive() && box->ptr == ptr && box->life == life && !box->keep) {
    // The handle already has this class or a more derived one, so it is returned as it is and
    // never narrowed to a base.
    if (box->cls->isA(cls)) {
      lua_remove(L, -2);
      return;
    }
    if (cls->isA(box->cls)) {  // now known as a more derived class
      // Changing the box in place keeps the userdata's identity: variables that already hold the
      // handle gain the derived members and still compare equal to it.
      box->cls = cls;
      lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
      lua_setmetatable(L, -2);
      lua_remove(L, -2);
      return;
    }
  }
  // Drops the unusable cache entry, often nil. Two unrelated classes at one address also end here,
  // and the new box then takes over the cache slot.
  lua_pop(L, 1);
  void* memory = lua_newuserdata(L, sizeof(ObjectBox));
  auto* box = new (memory) ObjectBox();
  box->cls = cls;
  box->ptr = ptr;
  box->life = life;
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
  lua_setmetatable(L, -2);
  // The stack is now cache, box; pushing the key and a second copy of the box puts the cache at
  // -4. Removing it afterwards leaves just the box.
  lua_pushlightuserdata(L, ptr);
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

// Bypasses the cache, so pushing the same object twice gives two userdata; they compare equal
// through __eq but are different table keys.
void pushOwned(lua_State* L, ClassInfo* cls, void* ptr, std::shared_ptr<void> keep,
               std::shared_ptr<bool> life) {
  void* memory = lua_newuserdata(L, sizeof(ObjectBox));
  auto* box = new (memory) ObjectBox();
  box->cls = cls;
  box->ptr = ptr;
  box->keep = std::move(keep);
  box->life = std::move(life);
  lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
  lua_setmetatable(L, -2);
}

std::string typeName(lua_State* L, int idx) {
  if (ObjectBox* box = toBox(L, idx)) {
    return box->alive() ? box->cls->name : box->cls->name + " (destroyed)";
  }
  return luaL_typename(L, idx);
}

// For "Morvane.GameManager" the first round finds the dot at 7 and takes "Morvane", then start
// becomes 8 and the rest is the last part. Access is raw, so metatables are not consulted. Any
// step that holds something other than a table is replaced by a new one.
void pushTablePath(lua_State* L, std::string_view path) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    std::string_view part = path.substr(start, dot == std::string_view::npos ? dot : dot - start);
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, part.data(), part.size());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    // Removes the parent, so a single table is on the stack at the start of each round and on
    // return.
    lua_remove(L, -2);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
}

int indexStep(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

// Only the values stepped through must be tables; the last one may be of any type. Unlike
// pushTablePath it creates nothing and honours metatables.
void pushPath(lua_State* L, std::string_view path) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = path.find('.', start);
    std::string_view part = path.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    // Class tables answer static members through their metatable, and raise for unknown ones:
    // the step runs protected, and a raise reads as nil.
    lua_pushcfunction(L, &indexStep);
    // Puts the function below the current table, so that table becomes the call's first argument
    // and is consumed; the result takes its place for the next step.
    lua_insert(L, -2);
    lua_pushlstring(L, part.data(), part.size());
    if (lua_pcall(L, 2, 1, 0) != 0) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

}  // namespace morvane::luabind::detail

namespace morvane::luabind::detail {

// idx is the stack slot and shown is the number the script's author counts. For a bad value in
// list:Insert(0, v) the slot is 3 and the message says "bad argument #2 to 'List:Insert'".
void argError(lua_State* L, int idx, int shown, const std::string& function,
              const std::string& expected) {
  std::string got;
  if (ObjectBox* box = toBox(L, idx); box != nullptr && !box->alive()) {
    got = "object destroyed: " + box->cls->name;
  } else {
    // Tells an omitted argument, "no value", from an explicit nil, which is reported as "nil".
    got = expected + " expected, got " + (lua_isnone(L, idx) ? "no value" : typeName(L, idx));
  }
  raise(L, "bad argument #" + std::to_string(shown) + " to '" + function + "' (" + got + ")");
}

}  // namespace morvane::luabind::detail
