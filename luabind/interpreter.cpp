/*
 * Owns one Lua state and its binding registry, and gives the host ways to run code, reach values
 * by dotted path and call functions. Public entry points go through requireState, so use after
 * close throws BindingError, while the private helpers use L_ directly and count on that check.
 * Values leave the Lua stack as references or copies before their slots are popped, which keeps
 * the stack level between calls.
 */
#include "luabind/interpreter.h"

#include "luabind/detail/registry.h"
#include "luabind/native_modules.h"

namespace morvane::luabind {
namespace {

// Lua shows a name after '@' as a file name and one after '=' as it stands; without either it
// would quote the name as source text. "main.lua" becomes "@main.lua".
std::string luaChunkName(std::string_view name) {
  if (!name.empty() && (name.front() == '@' || name.front() == '=')) return std::string(name);
  return "@" + std::string(name);
}

}  // namespace

void keepWithState(lua_State* L, std::shared_ptr<void> object) {
  detail::Registry::of(L).keepObject(std::move(object));
}

void dropFromState(lua_State* L, const void* object) {
  detail::Registry::of(L).dropObject(object);
}

Interpreter::Interpreter() {
  L_ = luaL_newstate();
  if (L_ == nullptr) throw BindingError("cannot create a Lua state (out of memory)");
  luaL_openlibs(L_);
  registry_ = std::make_unique<detail::Registry>(L_);
  lua_settop(L_, 0);
}

Interpreter::~Interpreter() {
  close();
}

// The order matters: lua_close still runs finalizers, so the registry is marked first and
// destroyed last. The null check lets the destructor follow an explicit close.
void Interpreter::close() {
  if (L_ == nullptr) return;
  registry_->markClosing();
  lua_close(L_);
  L_ = nullptr;
  registry_.reset();
}

lua_State* Interpreter::requireState() const {
  if (L_ == nullptr) throw BindingError("the Lua interpreter is closed");
  return L_;
}

void Interpreter::openNativeModules() {
  luabind::openNativeModules(requireState());
}

// Takes the status of a luaL_load call, which left either the chunk or an error message on top of
// the stack. The message is copied before the pop, since Lua may free the string afterwards. The
// traceback is empty because nothing has run yet.
std::vector<Value> Interpreter::runLoaded(int status) {
  lua_State* L = L_;
  if (status != 0) {
    std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot load chunk";
    lua_pop(L, 1);
    throw LuaError(std::move(message), "");
  }
  LuaFunction chunk = LuaFunction::fromStack(L, -1);
  lua_pop(L, 1);
  return chunk.callValues({});
}

std::vector<Value> Interpreter::doString(std::string_view code, std::string_view chunkName) {
  lua_State* L = requireState();
  std::string name = luaChunkName(chunkName);
  return runLoaded(luaL_loadbuffer(L, code.data(), code.size(), name.c_str()));
}

// A file that cannot be opened also gives a nonzero status, so it throws LuaError just as a syntax
// error does.
std::vector<Value> Interpreter::doFile(const std::string& path) {
  return runLoaded(luaL_loadfile(requireState(), path.c_str()));
}

LuaFunction Interpreter::load(std::string_view code, std::string_view chunkName) {
  lua_State* L = requireState();
  std::string name = luaChunkName(chunkName);
  if (luaL_loadbuffer(L, code.data(), code.size(), name.c_str()) != 0) {
    std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot load chunk";
    lua_pop(L, 1);
    throw LuaError(std::move(message), "");
  }
  LuaFunction chunk = LuaFunction::fromStack(L, -1);
  lua_pop(L, 1);
  return chunk;
}

LuaRef Interpreter::get(std::string_view path) const {
  lua_State* L = requireState();
  detail::pushPath(L, path);
  LuaRef result = LuaRef::fromStack(L, -1);
  lua_pop(L, 1);
  return result;
}

// A missing value and one that is not a function both give an empty LuaFunction, so callers need
// only test isNil.
LuaFunction Interpreter::function(std::string_view path) const {
  LuaRef ref = get(path);
  return ref.isFunction() ? LuaFunction(std::move(ref)) : LuaFunction();
}

LuaTable Interpreter::table(std::string_view path) const {
  LuaRef ref = get(path);
  return ref.isTable() ? LuaTable(std::move(ref)) : LuaTable();
}

// Leaves one table on the stack for setLast: for "a.b.c" that is a.b, and for a path without a dot
// the globals.
void Interpreter::pushParent(std::string_view path) {
  lua_State* L = requireState();
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
  } else {
    detail::pushTablePath(L, path.substr(0, dot));
  }
}

void Interpreter::setLast(std::string_view path) {
  std::size_t dot = path.rfind('.');
  std::string_view last = dot == std::string_view::npos ? path : path.substr(dot + 1);
  lua_pushlstring(L_, last.data(), last.size());
  // The stack goes from table, value, key to table, key, value, the order lua_rawset needs. Being
  // raw, the write skips any __newindex metamethod.
  lua_insert(L_, -2);
  lua_rawset(L_, -3);
  lua_pop(L_, 1);
}

// nullopt means no function was there; a function that ran and returned nothing gives an empty
// vector instead.
std::optional<std::vector<Value>> Interpreter::callFunction(std::string_view path,
                                                            const std::vector<Value>& args) {
  LuaFunction fn = function(path);
  if (fn.isNil()) return std::nullopt;
  return fn.callValues(args);
}

void Interpreter::pushBytes(const void* data, std::size_t size) {
  lua_pushlstring(requireState(), static_cast<const char*>(data), size);
}

void Interpreter::collectGarbage() {
  lua_gc(requireState(), LUA_GCCOLLECT, 0);
}

std::size_t Interpreter::memoryBytes() const {
  lua_State* L = requireState();
  // Lua reports whole kilobytes and the remaining bytes separately: 3 and 200 make 3 * 1024 + 200
  // = 3272.
  return static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 +
         static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
}

}  // namespace morvane::luabind
