// The "pb" module: load descriptor sets, encode and decode messages between Lua tables and
// bytes, and look types, fields and enumerations up. Expected failures (malformed descriptors or
// messages, unknown types, values that do not fit) return nil and an error text.

#include <new>
#include <string>
#include <vector>

#include "luabind/detail/registry.h"
#include "luabind/native_modules.h"
#include "luabind/protobuf/proto_codec.h"

#include <google/protobuf/descriptor.pb.h>

namespace morvane::luabind::protobuf {
namespace {

namespace gp = google::protobuf;
using FD = gp::FieldDescriptor;

constexpr const char* kCodecMeta = "luabind.pb.codec";

// The codec is built with placement new: Lua frees its memory, but the destructor has to be called
// here.
int codecGc(lua_State* L) {
  static_cast<ProtoCodec*>(lua_touserdata(L, 1))->~ProtoCodec();
  return 0;
}

// Works inside the closures made by pushModule, which carry their module's codec as first upvalue.
// All functions of one module therefore see the same types and options.
ProtoCodec& codecOf(lua_State* L) {
  return *static_cast<ProtoCodec*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int failure(lua_State* L, const std::string& text) {
  lua_pushnil(L);
  lua_pushlstring(L, text.data(), text.size());
  return 2;
}

// The view points into the Lua string, zero bytes included, and is good only while that string is
// kept alive, here by its stack slot. A wrong argument type raises a Lua error instead of
// returning nil and a text.
std::string_view checkBytes(lua_State* L, int idx) {
  std::size_t size = 0;
  const char* data = luaL_checklstring(L, idx, &size);
  return {data, size};
}

// Null means that no loaded message type has this name; callers turn that into nil and a text.
const gp::Descriptor* findMessage(lua_State* L, const ProtoCodec& codec, int idx) {
  return codec.message(luaL_checkstring(L, idx));
}

int load(lua_State* L) {
  std::string_view bytes = checkBytes(L, 1);
  if (auto error = codecOf(L).load(bytes)) return failure(L, *error);
  lua_pushboolean(L, 1);
  return 1;
}

int encode(lua_State* L) {
  ProtoCodec& codec = codecOf(L);
  const gp::Descriptor* type = findMessage(L, codec, 1);
  if (type == nullptr) return failure(L, std::string("unknown message type ") + lua_tostring(L, 1));
  if (!lua_istable(L, 2))
    return failure(L, std::string("table expected, got ") + luaL_typename(L, 2));
  std::string out;
  std::string error;
  if (!codec.encode(L, type, 2, &out, &error)) return failure(L, error);
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int decode(lua_State* L) {
  ProtoCodec& codec = codecOf(L);
  const gp::Descriptor* type = findMessage(L, codec, 1);
  if (type == nullptr) return failure(L, std::string("unknown message type ") + lua_tostring(L, 1));
  // A nil gets the defaults filled in whatever the options say, while an empty string is decoded
  // as a message with no fields set and gets them only if default values are switched on.
  if (lua_isnoneornil(L, 2)) {  // no bytes: the type's defaults
    codec.pushDefaults(L, type);
    return 1;
  }
  std::string_view bytes = checkBytes(L, 2);
  std::string error;
  if (!codec.decode(L, type, bytes, &error)) return failure(L, error);
  return 1;
}

int clear(lua_State* L) {
  // Frees the loaded types but leaves the options as they were.
  codecOf(L).clear();
  return 0;
}

int defaults(lua_State* L) {
  ProtoCodec& codec = codecOf(L);
  const gp::Descriptor* type = findMessage(L, codec, 1);
  if (type == nullptr) return failure(L, std::string("unknown message type ") + lua_tostring(L, 1));
  codec.pushDefaults(L, type);
  return 1;
}

// The full name goes out with a leading dot, as in ".pkg.Item". Lookups strip one such dot, so a
// script can pass the name straight back in.
int pushType(lua_State* L, const std::string& fullName, const std::string& name, const char* kind) {
  lua_pushstring(L, ("." + fullName).c_str());
  lua_pushstring(L, name.c_str());
  lua_pushstring(L, kind);
  return 3;
}

int type(lua_State* L) {
  ProtoCodec& codec = codecOf(L);
  const char* name = luaL_checkstring(L, 1);
  if (const gp::Descriptor* m = codec.message(name)) {
    return pushType(L, m->full_name(), m->name(), m->options().map_entry() ? "map" : "message");
  }
  if (const gp::EnumDescriptor* e = codec.enumeration(name)) {
    return pushType(L, e->full_name(), e->name(), "enum");
  }
  // An unknown name is an ordinary answer here: a lone nil with no error text.
  lua_pushnil(L);
  return 1;
}

// The bool records which class the void pointer came from: true for a message, false for an
// enumeration. types casts back by it, so the two must agree. A message is listed before the types
// nested in it.
void collectTypes(const gp::Descriptor* m, std::vector<std::pair<const void*, bool>>* out) {
  out->emplace_back(m, true);
  for (int i = 0; i < m->enum_type_count(); ++i) out->emplace_back(m->enum_type(i), false);
  for (int i = 0; i < m->nested_type_count(); ++i) collectTypes(m->nested_type(i), out);
}

// An iterator over a prepared array of result tuples: each call unpacks the next one.
int tupleIterator(lua_State* L) {
  // Upvalue 2 holds the last index handed out and starts at 0, so the first call reads tuple 1.
  int index = static_cast<int>(lua_tonumber(L, lua_upvalueindex(2))) + 1;
  lua_pushnumber(L, index);
  lua_replace(L, lua_upvalueindex(2));
  lua_rawgeti(L, lua_upvalueindex(1), index);
  if (lua_isnil(L, -1)) return 1;
  int count = static_cast<int>(lua_objlen(L, -1));
  int tuple = lua_gettop(L);
  for (int i = 1; i <= count; ++i) lua_rawgeti(L, tuple, i);
  return count;
}

// Pops n values into a tuple table appended to the table at idx.
void appendTuple(lua_State* L, int idx, int n) {
  lua_createtable(L, n, 0);
  // With n = 3 the stack a, b, c, t becomes t, a, b, c. The loop then pops from the top: c goes
  // into t[3] with t at -4, b into t[2] with t at -3, a into t[1] with t at -2. idx must be
  // absolute, since the pushes would shift a relative one.
  lua_insert(L, -n - 1);
  for (int i = n; i >= 1; --i) lua_rawseti(L, -i - 1, i);
  lua_rawseti(L, idx, static_cast<int>(lua_objlen(L, idx)) + 1);
}

// The list is complete before the loop starts and holds plain Lua values, not descriptors, so a
// script may call load or clear while it iterates.
void pushIterator(lua_State* L, int tuples) {
  lua_pushvalue(L, tuples);
  lua_pushnumber(L, 0);
  lua_pushcclosure(L, &tupleIterator, 2);
}

int types(lua_State* L) {
  ProtoCodec& codec = codecOf(L);
  lua_newtable(L);
  int tuples = lua_gettop(L);
  // The pool offers no listing, so walk the loaded files through every nested type.
  std::vector<std::pair<const void*, bool>> found;
  for (const gp::FileDescriptor* file : codec.files()) {
    for (int i = 0; i < file->message_type_count(); ++i)
      collectTypes(file->message_type(i), &found);
    for (int i = 0; i < file->enum_type_count(); ++i) found.emplace_back(file->enum_type(i), false);
  }
  for (auto [pointer, isMessage] : found) {
    if (isMessage) {
      const auto* m = static_cast<const gp::Descriptor*>(pointer);
      pushType(L, m->full_name(), m->name(), m->options().map_entry() ? "map" : "message");
    } else {
      const auto* e = static_cast<const gp::EnumDescriptor*>(pointer);
      pushType(L, e->full_name(), e->name(), "enum");
    }
    appendTuple(L, tuples, 3);
  }
  pushIterator(L, tuples);
  return 1;
}

const char* labelOf(const FD* field) {
  // Map fields count as repeated. A proto3 field written without a label comes out as "optional".
  if (field->is_repeated()) return field->is_packed() ? "packed" : "repeated";
  return field->is_required() ? "required" : "optional";
}

// Pushes name, number, type, default, label and oneof name. The count must match the 6 that fields
// passes to appendTuple.
int pushField(lua_State* L, const ProtoCodec& codec, const FD* field) {
  lua_pushstring(L, field->name().c_str());
  lua_pushnumber(L, field->number());
  if (field->message_type() != nullptr) {
    lua_pushstring(L, ("." + field->message_type()->full_name()).c_str());
  } else if (field->enum_type() != nullptr) {
    lua_pushstring(L, ("." + field->enum_type()->full_name()).c_str());
  } else {
    lua_pushstring(L, field->type_name());
  }
  codec.pushFieldDefault(L, field);
  lua_pushstring(L, labelOf(field));
  // The real oneof leaves out the hidden one that protobuf makes for a proto3 optional field.
  if (const gp::OneofDescriptor* oneof = field->real_containing_oneof()) {
    lua_pushstring(L, oneof->name().c_str());
  } else {
    lua_pushnil(L);
  }
  return 6;
}

int field(lua_State* L) {
  ProtoCodec& codec = codecOf(L);
  const gp::Descriptor* type = findMessage(L, codec, 1);
  if (type == nullptr) return failure(L, std::string("unknown message type ") + lua_tostring(L, 1));
  // lua_type tells a number from a numeric string: 3 looks up field number 3, while "3" looks up a
  // field of that name.
  const FD* f = lua_type(L, 2) == LUA_TNUMBER
                    ? type->FindFieldByNumber(static_cast<int>(lua_tonumber(L, 2)))
                    : type->FindFieldByName(luaL_checkstring(L, 2));
  if (f == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  return pushField(L, codec, f);
}

int fields(lua_State* L) {
  ProtoCodec& codec = codecOf(L);
  const gp::Descriptor* type = findMessage(L, codec, 1);
  if (type == nullptr) return failure(L, std::string("unknown message type ") + lua_tostring(L, 1));
  lua_newtable(L);
  int tuples = lua_gettop(L);
  for (int i = 0; i < type->field_count(); ++i) {
    pushField(L, codec, type->field(i));
    appendTuple(L, tuples, 6);
  }
  pushIterator(L, tuples);
  return 1;
}

// Works both ways: a number gives the value's name, a string gives its number. An unknown value
// gives a lone nil, an unknown enum type gives nil and a text.
int enumValue(lua_State* L) {
  ProtoCodec& codec = codecOf(L);
  const gp::EnumDescriptor* type = codec.enumeration(luaL_checkstring(L, 1));
  if (type == nullptr) return failure(L, std::string("unknown enum type ") + lua_tostring(L, 1));
  if (lua_type(L, 2) == LUA_TNUMBER) {
    const gp::EnumValueDescriptor* v =
        type->FindValueByNumber(static_cast<int>(lua_tonumber(L, 2)));
    if (v == nullptr) {
      lua_pushnil(L);
    } else {
      lua_pushstring(L, v->name().c_str());
    }
    return 1;
  }
  const gp::EnumValueDescriptor* v = type->FindValueByName(luaL_checkstring(L, 2));
  if (v == nullptr) {
    lua_pushnil(L);
  } else {
    lua_pushnumber(L, v->number());
  }
  return 1;
}

int option(lua_State* L) {
  ProtoCodec& codec = codecOf(L);
  std::string name = luaL_checkstring(L, 1);
  // A reference, so a change stays with this module's codec and applies to later calls until the
  // opposite option is set; clear does not reset it.
  CodecOptions& o = codec.options;
  if (name == "enum_as_name")
    o.enumAsName = true;
  else if (name == "enum_as_value")
    o.enumAsName = false;
  else if (name == "use_default_values")
    o.defaultValues = true;
  else if (name == "no_default_values")
    o.defaultValues = false;
  else if (name == "int64_as_string")
    o.int64AsString = true;
  else if (name == "int64_as_number")
    o.int64AsString = false;
  else
    return failure(L, "unknown option " + name);
  lua_pushboolean(L, 1);
  return 1;
}

void pushModule(lua_State* L, const luaL_Reg* functions) {
  lua_newtable(L);
  void* memory = lua_newuserdata(L, sizeof(ProtoCodec));
  new (memory) ProtoCodec();
  if (luaL_newmetatable(L, kCodecMeta)) {
    lua_pushcfunction(L, &codecGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  // Absolute index of the codec; the module table lies just below it, at codec - 1.
  int codec = lua_gettop(L);
  for (const luaL_Reg* f = functions; f->name != nullptr; ++f) {
    lua_pushvalue(L, codec);
    lua_pushcclosure(L, f->func, 1);  // each entry is guarded: host exceptions become Lua errors
    lua_setfield(L, codec - 1, f->name);
  }
  // Takes the codec off the stack and leaves the module table on top. The closures' upvalues keep
  // the codec alive.
  lua_pop(L, 1);
}

}  // namespace
}  // namespace morvane::luabind::protobuf

extern "C" int luaopen_pb(lua_State* L) {
  using namespace morvane::luabind::protobuf;
  using morvane::luabind::detail::guarded;
  static const luaL_Reg functions[] = {
      {"load", &guarded<&load>},      {"encode", &guarded<&encode>},
      {"decode", &guarded<&decode>},  {"clear", &guarded<&clear>},
      {"type", &guarded<&type>},      {"types", &guarded<&types>},
      {"field", &guarded<&field>},    {"fields", &guarded<&fields>},
      {"enum", &guarded<&enumValue>}, {"defaults", &guarded<&defaults>},
      {"option", &guarded<&option>},  {nullptr, nullptr}};
  pushModule(L, functions);
  return 1;
}

// "protobuf.c": the surface a Lua-side wrapper builds on, with its own type pool: register
// descriptor bytes, encode a table, decode bytes, check that a type is known.
extern "C" int luaopen_protobuf_c(lua_State* L) {
  using namespace morvane::luabind::protobuf;
  using morvane::luabind::detail::guarded;
  // The entries reuse the functions of "pb", some under other names, but bind a different codec: a
  // type registered here is unknown to pb, and the reverse. check returns nil for an unknown name
  // and otherwise the same three values as type.
  static const luaL_Reg functions[] = {{"register", &guarded<&load>},
                                       {"encode", &guarded<&encode>},
                                       {"decode", &guarded<&decode>},
                                       {"check", &guarded<&type>},
                                       {"clear", &guarded<&clear>},
                                       {"defaults", &guarded<&defaults>},
                                       {nullptr, nullptr}};
  pushModule(L, functions);
  return 1;
}
