/*
 * Keeps Lua values alive for the host by parking them in registry slots, and runs Lua functions
 * and field reads through protected calls that turn Lua errors into LuaError. Non-nil values enter
 * through LuaRef::fromStack, and pushing one back reads the same slot. Value sits on top: it
 * copies simple values and falls back to a reference for anything else. A shared flag tells
 * whether the interpreter is still open, and slots are touched only while it is set.
 */
#include "luabind/ref.h"

#include "luabind/detail/registry.h"
#include "luabind/value.h"

namespace morvane::luabind {
namespace detail {

int pushErrorHandler(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, Registry::of(L).tracebackHandler());
  return lua_gettop(L);
}

void throwCallError(lua_State* L, int status, int handlerIdx) {
  std::string message;
  std::string traceback;
  if (lua_istable(L, -1)) {  // made by the handler: {message, traceback}
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    if (const char* text = lua_tostring(L, -2)) message = text;
    if (const char* text = lua_tostring(L, -1)) traceback = text;
    lua_pop(L, 2);
  } else if (const char* text = lua_tostring(L, -1)) {
    message = text;  // errors the handler never saw (out of memory, error in the handler)
  } else {
    message = "unknown Lua error (status " + std::to_string(status) + ")";
  }
  // Both texts are already copied, since Lua may collect the strings once they leave the stack.
  // With the handler at 5 the top goes back to 4, so the handler and the error value are gone
  // before the throw.
  lua_settop(L, handlerIdx - 1);
  throw LuaError(std::move(message), std::move(traceback));
}

}  // namespace detail

LuaRef::Cell::~Cell() {
  drop();
}

void LuaRef::Cell::drop() {
  // A second drop finds LUA_NOREF and does nothing, so release() followed by the destructor frees
  // the slot once. After the state closes, L dangles, so only the field is reset.
  if (ref != LUA_NOREF && ref != LUA_REFNIL && stateAlive && *stateAlive)
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
  ref = LUA_NOREF;
}

LuaRef LuaRef::fromStack(lua_State* L, int idx) {
  LuaRef result;
  if (lua_isnoneornil(L, idx)) return result;
  detail::Registry& registry = detail::Registry::of(L);
  auto cell = std::make_shared<Cell>();
  // The main state, not L: L may be a coroutine that is collected before the reference is.
  cell->L = registry.mainState();
  cell->stateAlive = registry.stateLife();
  cell->handler = registry.tracebackHandler();
  lua_pushvalue(L, idx);
  cell->ref = luaL_ref(L, LUA_REGISTRYINDEX);
  result.cell_ = std::move(cell);
  return result;
}

void LuaRef::push(lua_State* L) const {
  if (cell_ && cell_->ref != LUA_NOREF && *cell_->stateAlive) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
  } else {
    lua_pushnil(L);
  }
}

int LuaRef::type() const {
  lua_State* L = state();
  if (L == nullptr || cell_->ref == LUA_NOREF) return LUA_TNIL;
  lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
  int type = lua_type(L, -1);
  lua_pop(L, 1);
  return type;
}

bool LuaRef::released() const {
  return cell_ && cell_->released;
}

void LuaRef::release() const {
  if (!cell_) return;
  cell_->drop();
  cell_->released = true;
}

lua_State* LuaRef::state() const {
  return cell_ && *cell_->stateAlive ? cell_->L : nullptr;
}

// Raw equality, so __eq is not consulted. Without a common live state, two references are equal
// only if both read as nil, such as an empty one and a released one.
bool LuaRef::sameAs(const LuaRef& other) const {
  lua_State* L = state();
  if (L == nullptr || other.state() != L) return isNil() && other.isNil();
  push(L);
  other.push(L);
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

void LuaRef::requireFailed(std::string_view what) const {
  if (!cell_)
    throw ReleasedReferenceError("cannot " + std::string(what) + ": no Lua value was set");
  if (cell_->released) {
    throw ReleasedReferenceError("cannot " + std::string(what) +
                                 ": the Lua reference was already released");
  }
  throw ReleasedReferenceError("cannot " + std::string(what) + ": the interpreter is closed");
}

std::vector<Value> LuaFunction::callValues(const std::vector<Value>& args) const {
  lua_State* L = require("call a Lua function");
  int handler = pushCall(L);
  detail::StackRestore restore{L, handler - 1};
  for (const Value& arg : args) arg.push(L);
  detail::protectedCall(L, static_cast<int>(args.size()), LUA_MULTRET, handler);
  int top = lua_gettop(L);
  std::vector<Value> results;
  // Results sit above the handler: with it at 5 and two results, the top is 7 and indices 6 and 7
  // are read. They become Values before restore cuts the stack to 4.
  results.reserve(top - handler);
  for (int i = handler + 1; i <= top; ++i) results.push_back(Value::fromStack(L, i));
  return results;
}

void LuaTable::pushField(lua_State* L, std::string_view key) const {
  int handler = detail::pushErrorHandler(L);
  lua_pushcfunction(L, &detail::indexStep);
  push(L);
  // A value that is no table yields nil rather than an error, and this path too leaves exactly one
  // value for the caller.
  if (!lua_istable(L, -1)) {
    lua_settop(L, handler - 1);
    lua_pushnil(L);
    return;
  }
  lua_pushlstring(L, key.data(), key.size());
  detail::protectedCall(L, 2, 1, handler);
  lua_remove(L, handler);
}

LuaRef LuaTable::get(std::string_view key) const {
  lua_State* L = require("read a table field");
  pushField(L, key);
  LuaRef result = LuaRef::fromStack(L, -1);
  lua_pop(L, 1);
  return result;
}

Value::Value(LuaRef ref) : ref_(std::move(ref)) {
  type_ = ref_.isNil() ? Type::Nil : Type::Reference;
}

bool Value::isNil() const {
  // A reference can turn nil after construction, when it is released or the state closes, so type_
  // alone is not enough.
  return type_ == Type::Nil || (type_ == Type::Reference && ref_.isNil());
}

void Value::push(lua_State* L) const {
  switch (type_) {
    case Type::Nil:
      lua_pushnil(L);
      break;
    case Type::Boolean:
      lua_pushboolean(L, boolean_ ? 1 : 0);
      break;
    case Type::Number:
      lua_pushnumber(L, number_);
      break;
    case Type::String:
      lua_pushlstring(L, text_.data(), text_.size());
      break;
    case Type::Reference:
      ref_.push(L);
      break;
    case Type::Host:
      if (pushTracked_)
        pushTracked_(L, tracked_.get());  // null once destroyed: nil
      else
        pusher_(L);
      break;
  }
}

Value Value::fromStack(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNIL:
    case LUA_TNONE:
      return Value();
    case LUA_TBOOLEAN:
      return Value(lua_toboolean(L, idx) != 0);
    case LUA_TNUMBER:
      return Value(lua_tonumber(L, idx));
    case LUA_TSTRING: {
      std::size_t size = 0;
      const char* text = lua_tolstring(L, idx, &size);
      return Value(std::string(text, size));
    }
    default:
      return Value(LuaRef::fromStack(L, idx));
  }
}

}  // namespace morvane::luabind
