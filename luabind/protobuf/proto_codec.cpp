/*
 * Converts between Lua tables and protobuf bytes for message types that become known at run time.
 * load builds descriptors into a pool, and newMessage makes dynamic messages from them. To encode,
 * an Encoder walks the type's fields, reads the matching table entries and fills a message, which
 * is then serialized. To decode, the bytes are parsed into a message, and a Decoder walks it and
 * pushes a table. Both use reflection and the caller's Lua stack, so their steps rely on exact
 * stack positions. The factory depends on the pool and has to be released before it.
 */
#include "luabind/protobuf/proto_codec.h"

#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace morvane::luabind::protobuf {
namespace {

namespace gp = google::protobuf;
using FD = gp::FieldDescriptor;

// Applies to encoding. The outermost message has depth 0, so 100 levels below it pass and the next
// one fails, which stops a table that contains itself before the recursion exhausts the native
// stack.
constexpr int kMaxDepth = 100;

std::string stripDot(std::string_view name) {
  if (!name.empty() && name.front() == '.') name.remove_prefix(1);
  return std::string(name);
}

class Collector : public gp::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element, const gp::Message*,
                ErrorLocation, const std::string& message) override {
    if (!text.empty()) text += "; ";
    text += filename + ": " + element + ": " + message;
  }
  std::string text;
};

// Reads a Lua integer (a whole number, or a decimal string for 64-bit values) into T.
template <class T>
bool luaInteger(lua_State* L, int idx, T* out) {
  if (lua_type(L, idx) == LUA_TNUMBER) {
    lua_Number n = lua_tonumber(L, idx);
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    // For int32 the range is -2^31 up to but not including 2^31. The upper bound is exclusive
    // because the largest int64 has no exact double: it would round up to 2^63 and let that value
    // through. NaN fails the floor comparison, as it never equals itself.
    const double highExclusive = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (std::floor(n) != n || n < low || n >= highExclusive) return false;
    *out = static_cast<T>(n);
    return true;
  }
  if (lua_type(L, idx) == LUA_TSTRING) {
    std::size_t size = 0;
    const char* text = lua_tolstring(L, idx, &size);
    // The whole string must be one decimal number: "12x", " 12" and "+12" are refused, and so is
    // "-1" for an unsigned T.
    auto [end, ec] = std::from_chars(text, text + size, *out);
    return ec == std::errc() && end == text + size;
  }
  return false;
}

class Encoder {
 public:
  Encoder(lua_State* L, gp::MessageFactory* factory) : L_(L), factory_(factory) {}

  bool message(int idx, gp::Message* msg, int depth) {
    if (!lua_istable(L_, idx))
      return fail(std::string("table expected, got ") + luaL_typename(L_, idx));
    if (depth > kMaxDepth) return fail("message nested too deeply (a table that contains itself?)");
    const gp::Descriptor* type = msg->GetDescriptor();
    // The walk follows the type's fields, not the table's keys, so a key that names no field is
    // ignored and a nil entry leaves its field unset.
    for (int i = 0; i < type->field_count(); ++i) {
      const FD* field = type->field(i);
      lua_pushstring(L_, field->name().c_str());
      // A raw read, so __index metamethods are not consulted. idx must be absolute, because the
      // key is already on the stack.
      lua_rawget(L_, idx);
      int value = lua_gettop(L_);
      bool ok = true;
      if (!lua_isnil(L_, value)) {
        path_.push_back(field->name());
        ok = fieldValue(value, msg, field, depth);
        // After a failure the name stays in path_, so that error() can say where it happened.
        if (ok) path_.pop_back();
      }
      lua_pop(L_, 1);
      if (!ok) return false;
    }
    return true;
  }

  // Joins the path with dots: a bad id in the second element gives field 'items[2].id' before the
  // text. A failure on the outermost table has no path and gives the text alone.
  std::string error() const {
    std::string where;
    for (const auto& part : path_) where += (where.empty() ? "" : ".") + part;
    return where.empty() ? error_ : "field '" + where + "': " + error_;
  }

 private:
  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  bool fieldValue(int idx, gp::Message* msg, const FD* field, int depth) {
    // Has to come first, since a map field also counts as repeated.
    if (field->is_map()) return mapValue(idx, msg, field, depth);
    if (!field->is_repeated()) return scalar(idx, msg, field, false, depth);
    if (!lua_istable(L_, idx))
      return fail(std::string("table expected for a repeated field, got ") +
                  luaL_typename(L_, idx));
    int size = static_cast<int>(lua_objlen(L_, idx));
    // Kept aside because the last path part is rewritten for each element, as in items[1],
    // items[2]. The plain name is put back after the loop; on failure the indexed one stays for
    // error().
    std::string name = path_.back();
    for (int i = 1; i <= size; ++i) {
      path_.back() = name + "[" + std::to_string(i) + "]";
      lua_rawgeti(L_, idx, i);
      bool ok = scalar(lua_gettop(L_), msg, field, true, depth);
      lua_pop(L_, 1);
      if (!ok) return false;
    }
    path_.back() = name;
    return true;
  }

  bool mapValue(int idx, gp::Message* msg, const FD* field, int depth) {
    if (!lua_istable(L_, idx))
      return fail(std::string("table expected for a map field, got ") + luaL_typename(L_, idx));
    const gp::Reflection* reflection = msg->GetReflection();
    const FD* keyField = field->message_type()->map_key();
    const FD* valueField = field->message_type()->map_value();
    lua_pushnil(L_);
    while (lua_next(L_, idx) != 0) {
      gp::Message* entry = reflection->AddMessage(msg, field, factory_);
      lua_pushvalue(L_, -2);  // convert a copy of the key, leaving the traversal key alone
      // The stack is key, value, key copy, so the top is the copy and the slot below it is the
      // value. The copy matters because reading a number as a string changes its slot in place,
      // which would confuse lua_next. Popping two leaves the key for the next round; a failure
      // pops the key as well.
      bool ok = scalar(lua_gettop(L_), entry, keyField, false, depth) &&
                scalar(lua_gettop(L_) - 1, entry, valueField, false, depth);
      lua_pop(L_, 2);
      if (!ok) {
        lua_pop(L_, 1);
        return false;
      }
    }
    return true;
  }

  bool expect(const char* what) {
    return fail(std::string(what) + " expected, got " + luaL_typename(L_, lastIdx_));
  }

  // Separates a bad value from a wrong type: 1.5 gives "integer out of range or not whole: 1.5",
  // while a boolean gives "integer expected, got boolean".
  template <class T>
  bool integer(int idx, T* out, const char* what) {
    if (!luaInteger(L_, idx, out)) {
      if (lua_type(L_, idx) == LUA_TNUMBER || lua_type(L_, idx) == LUA_TSTRING) {
        std::size_t size = 0;
        const char* text = lua_tolstring(L_, idx, &size);
        return fail(std::string(what) + " out of range or not whole: " + std::string(text, size));
      }
      return expect(what);
    }
    return true;
  }

  // Converts one value, a message included. add appends to a repeated field; otherwise the
  // singular field is set. idx must be absolute, as a nested message pushes onto the same stack.
  bool scalar(int idx, gp::Message* msg, const FD* field, bool add, int depth) {
    const gp::Reflection* r = msg->GetReflection();
    lastIdx_ = idx;
    switch (field->cpp_type()) {
      case FD::CPPTYPE_INT32: {
        std::int32_t v = 0;
        if (!integer(idx, &v, "integer")) return false;
        add ? r->AddInt32(msg, field, v) : r->SetInt32(msg, field, v);
        return true;
      }
      case FD::CPPTYPE_INT64: {
        std::int64_t v = 0;
        if (!integer(idx, &v, "integer")) return false;
        add ? r->AddInt64(msg, field, v) : r->SetInt64(msg, field, v);
        return true;
      }
      case FD::CPPTYPE_UINT32: {
        std::uint32_t v = 0;
        if (!integer(idx, &v, "unsigned integer")) return false;
        add ? r->AddUInt32(msg, field, v) : r->SetUInt32(msg, field, v);
        return true;
      }
      case FD::CPPTYPE_UINT64: {
        std::uint64_t v = 0;
        if (!integer(idx, &v, "unsigned integer")) return false;
        add ? r->AddUInt64(msg, field, v) : r->SetUInt64(msg, field, v);
        return true;
      }
      case FD::CPPTYPE_DOUBLE:
      case FD::CPPTYPE_FLOAT: {
        // Strict, unlike the integer fields: a numeric string is refused here.
        if (lua_type(L_, idx) != LUA_TNUMBER) return expect("number");
        double v = lua_tonumber(L_, idx);
        if (field->cpp_type() == FD::CPPTYPE_DOUBLE) {
          add ? r->AddDouble(msg, field, v) : r->SetDouble(msg, field, v);
        } else {
          auto f = static_cast<float>(v);
          add ? r->AddFloat(msg, field, f) : r->SetFloat(msg, field, f);
        }
        return true;
      }
      case FD::CPPTYPE_BOOL: {
        if (lua_type(L_, idx) != LUA_TBOOLEAN) return expect("boolean");
        bool v = lua_toboolean(L_, idx) != 0;
        add ? r->AddBool(msg, field, v) : r->SetBool(msg, field, v);
        return true;
      }
      case FD::CPPTYPE_STRING: {
        // Covers string and bytes fields, with zero bytes kept. A number is accepted and stored as
        // its text, so 5 becomes "5"; the conversion changes the stack slot, not the caller's
        // table.
        if (lua_type(L_, idx) != LUA_TSTRING && lua_type(L_, idx) != LUA_TNUMBER)
          return expect("string");
        std::size_t size = 0;
        const char* text = lua_tolstring(L_, idx, &size);
        std::string v(text, size);
        add ? r->AddString(msg, field, std::move(v)) : r->SetString(msg, field, std::move(v));
        return true;
      }
      case FD::CPPTYPE_ENUM: {
        const gp::EnumValueDescriptor* value = nullptr;
        // A string is looked up as a name and never read as a number, so "3" fails unless the enum
        // has a value of that name.
        if (lua_type(L_, idx) == LUA_TSTRING) {
          value = field->enum_type()->FindValueByName(lua_tostring(L_, idx));
          if (value == nullptr)
            return fail(std::string("unknown value '") + lua_tostring(L_, idx) + "' of enum " +
                        field->enum_type()->full_name());
        } else {
          std::int32_t number = 0;
          if (!integer(idx, &number, "enum name or number")) return false;
          value = field->enum_type()->FindValueByNumber(number);
          if (value == nullptr) {
            // A proto3 enum is open: a number it does not name (from a newer peer) decodes as
            // that number, so it encodes again as one.
            if (field->file()->syntax() == gp::FileDescriptor::SYNTAX_PROTO3) {
              add ? r->AddEnumValue(msg, field, number) : r->SetEnumValue(msg, field, number);
              return true;
            }
            return fail("unknown number " + std::to_string(number) + " of enum " +
                        field->enum_type()->full_name());
          }
        }
        add ? r->AddEnum(msg, field, value) : r->SetEnum(msg, field, value);
        return true;
      }
      case FD::CPPTYPE_MESSAGE: {
        // The child is created before its table is read, so an empty table still encodes as a
        // present, empty message.
        gp::Message* child =
            add ? r->AddMessage(msg, field, factory_) : r->MutableMessage(msg, field, factory_);
        return message(idx, child, depth + 1);
      }
    }
    return fail("unsupported field type");
  }

  lua_State* L_;
  gp::MessageFactory* factory_;
  std::vector<std::string> path_;
  std::string error_;
  // The slot scalar was last given, from which expect names the type it found.
  int lastIdx_ = 0;
};

class Decoder {
 public:
  Decoder(lua_State* L, const CodecOptions& options, const ProtoCodec& codec)
      : L_(L), options_(options), codec_(codec) {}

  void message(const gp::Message& msg) {
    const gp::Descriptor* type = msg.GetDescriptor();
    const gp::Reflection* r = msg.GetReflection();
    lua_createtable(L_, 0, type->field_count());
    for (int i = 0; i < type->field_count(); ++i) {
      const FD* field = type->field(i);
      // A proto3 scalar without presence tracking counts as absent when it holds its default, so a
      // field sent as 0 is missing from the table unless default values are on.
      bool present = field->is_repeated() ? r->FieldSize(msg, field) > 0 : r->HasField(msg, field);
      if (!present) {
        // Unset members of a oneof are left out even with defaults on, so a script can tell which
        // member was set.
        if (!options_.defaultValues || field->real_containing_oneof() != nullptr) continue;
        // An unset message field also stays nil, which tells it apart from one that was sent
        // empty.
        if (!field->is_repeated() && field->cpp_type() == FD::CPPTYPE_MESSAGE) continue;
        lua_pushstring(L_, field->name().c_str());
        // pushFieldDefault gives nil for repeated fields, so the empty table for a list or map is
        // made here.
        if (field->is_repeated()) {
          lua_newtable(L_);
        } else {
          codec_.pushFieldDefault(L_, field);
        }
        lua_rawset(L_, -3);
        continue;
      }
      lua_pushstring(L_, field->name().c_str());
      if (field->is_map()) {
        map(msg, field);
      } else if (field->is_repeated()) {
        int size = r->FieldSize(msg, field);
        lua_createtable(L_, size, 0);
        for (int j = 0; j < size; ++j) {
          value(msg, field, j);
          lua_rawseti(L_, -2, j + 1);
        }
      } else {
        value(msg, field, -1);
      }
      lua_rawset(L_, -3);
    }
  }

 private:
  void map(const gp::Message& msg, const FD* field) {
    const gp::Reflection* r = msg.GetReflection();
    const FD* keyField = field->message_type()->map_key();
    const FD* valueField = field->message_type()->map_value();
    int size = r->FieldSize(msg, field);
    lua_createtable(L_, 0, size);
    for (int j = 0; j < size; ++j) {
      const gp::Message& entry = r->GetRepeatedMessage(msg, field, j);
      value(entry, keyField, -1);
      value(entry, valueField, -1);
      lua_rawset(L_, -3);
    }
  }

  template <class T>
  void integer64(T value) {
    // A double holds each whole number up to 2^53 = 9007199254740992. That value is pushed as a
    // number, while 9007199254740993 becomes a string, which luaInteger reads back exactly when
    // encoding. The lower bound is tested for signed types only, since -limit would wrap round in
    // an unsigned one.
    constexpr T limit = T{1} << 53;
    bool exact = value <= limit;
    if constexpr (std::is_signed_v<T>) exact = exact && value >= -limit;
    if (options_.int64AsString || !exact) {
      std::string text = std::to_string(value);
      lua_pushlstring(L_, text.data(), text.size());
    } else {
      lua_pushnumber(L_, static_cast<double>(value));
    }
  }

  // index < 0: the singular field.
  void value(const gp::Message& msg, const FD* field, int index) {
    const gp::Reflection* r = msg.GetReflection();
    bool one = index < 0;
    switch (field->cpp_type()) {
      case FD::CPPTYPE_INT32:
        lua_pushnumber(L_, one ? r->GetInt32(msg, field) : r->GetRepeatedInt32(msg, field, index));
        return;
      case FD::CPPTYPE_UINT32:
        lua_pushnumber(L_,
                       one ? r->GetUInt32(msg, field) : r->GetRepeatedUInt32(msg, field, index));
        return;
      case FD::CPPTYPE_INT64: {
        std::int64_t v = one ? r->GetInt64(msg, field) : r->GetRepeatedInt64(msg, field, index);
        integer64(v);
        return;
      }
      case FD::CPPTYPE_UINT64: {
        std::uint64_t v = one ? r->GetUInt64(msg, field) : r->GetRepeatedUInt64(msg, field, index);
        integer64(v);
        return;
      }
      case FD::CPPTYPE_DOUBLE:
        lua_pushnumber(L_,
                       one ? r->GetDouble(msg, field) : r->GetRepeatedDouble(msg, field, index));
        return;
      case FD::CPPTYPE_FLOAT:
        lua_pushnumber(L_, one ? r->GetFloat(msg, field) : r->GetRepeatedFloat(msg, field, index));
        return;
      case FD::CPPTYPE_BOOL:
        lua_pushboolean(L_, one ? r->GetBool(msg, field) : r->GetRepeatedBool(msg, field, index));
        return;
      case FD::CPPTYPE_STRING: {
        std::string v = one ? r->GetString(msg, field) : r->GetRepeatedString(msg, field, index);
        lua_pushlstring(L_, v.data(), v.size());
        return;
      }
      case FD::CPPTYPE_ENUM: {
        // Reads the raw number, so a value that the enum does not name still reaches Lua, as a
        // number, even when names are wanted.
        int number = one ? r->GetEnumValue(msg, field) : r->GetRepeatedEnumValue(msg, field, index);
        const gp::EnumValueDescriptor* v = field->enum_type()->FindValueByNumber(number);
        if (options_.enumAsName && v != nullptr) {
          lua_pushstring(L_, v->name().c_str());
        } else {
          lua_pushnumber(L_, number);
        }
        return;
      }
      case FD::CPPTYPE_MESSAGE:
        message(one ? r->GetMessage(msg, field) : r->GetRepeatedMessage(msg, field, index));
        return;
    }
    lua_pushnil(L_);
  }

  lua_State* L_;
  // Both members are references, so a Decoder must not outlive the call that makes it;
  // pushDefaults passes a local copy of the options.
  const CodecOptions& options_;
  const ProtoCodec& codec_;
};

}  // namespace

ProtoCodec::ProtoCodec() {
  clear();
}

ProtoCodec::~ProtoCodec() {
  factory_.reset();  // prototypes refer to the pool's descriptors
  pool_.reset();
}

void ProtoCodec::clear() {
  // The factory goes first because its prototypes use the old pool, which is destroyed when pool_
  // is assigned. Descriptors and messages obtained earlier become invalid here. The constructor
  // calls this too, so there is a pool and a factory from the start.
  factory_.reset();
  files_.clear();
  pool_ = std::make_unique<gp::DescriptorPool>();
  factory_ = std::make_unique<gp::DynamicMessageFactory>(pool_.get());
}

std::optional<std::string> ProtoCodec::load(std::string_view bytes) {
  gp::FileDescriptorSet set;
  if (!set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return std::string("malformed descriptor set (") + std::to_string(bytes.size()) + " bytes)";
  }
  // Files may come in any order: build those whose imports are there until none is left.
  std::vector<const gp::FileDescriptorProto*> pending;
  for (const auto& file : set.file()) pending.push_back(&file);
  while (!pending.empty()) {
    bool progress = false;
    // If a imports b and the set lists a first, the first pass skips a and builds b, and the
    // second pass builds a.
    for (auto it = pending.begin(); it != pending.end();) {
      const gp::FileDescriptorProto& file = **it;
      bool ready = true;
      for (const auto& dependency : file.dependency()) {
        if (pool_->FindFileByName(dependency) == nullptr) ready = false;
      }
      if (!ready) {
        ++it;
        continue;
      }
      Collector errors;
      const gp::FileDescriptor* built = pool_->BuildFileCollectingErrors(file, &errors);
      // Files built before the failing one stay loaded.
      if (built == nullptr) return "cannot load " + file.name() + ": " + errors.text;
      // Loading an identical file again returns the descriptor already in the pool, so it must not
      // be listed twice.
      if (std::find(files_.begin(), files_.end(), built) == files_.end()) files_.push_back(built);
      it = pending.erase(it);
      progress = true;
    }
    // A whole pass built nothing, so each file left has an import that is absent, or they import
    // each other in a circle.
    if (!progress) {
      const gp::FileDescriptorProto& file = *pending.front();
      for (const auto& dependency : file.dependency()) {
        if (pool_->FindFileByName(dependency) == nullptr) {
          return "cannot load " + file.name() + ": imported file " + dependency + " is not loaded";
        }
      }
      return "cannot load " + file.name();
    }
  }
  return std::nullopt;
}

const gp::Descriptor* ProtoCodec::message(std::string_view name) const {
  return pool_->FindMessageTypeByName(stripDot(name));
}

const gp::EnumDescriptor* ProtoCodec::enumeration(std::string_view name) const {
  return pool_->FindEnumTypeByName(stripDot(name));
}

std::unique_ptr<gp::Message> ProtoCodec::newMessage(const gp::Descriptor* type) const {
  // The prototype belongs to the factory, while New gives the caller a message of its own. That
  // message must be gone before the factory is, and type must come from the current pool.
  return std::unique_ptr<gp::Message>(factory_->GetPrototype(type)->New());
}

bool ProtoCodec::encode(lua_State* L, const gp::Descriptor* type, int idx, std::string* out,
                        std::string* error) const {
  auto msg = newMessage(type);
  Encoder encoder(L, factory_.get());
  // Also the height a failure resets the stack to, dropping half-converted values. With top at 5,
  // an index of -2 becomes 4.
  int top = lua_gettop(L);
  // The encoder pushes as it walks, so a relative index would drift off the table.
  if (idx < 0 && idx > LUA_REGISTRYINDEX) idx = top + idx + 1;
  if (!encoder.message(idx, msg.get(), 0)) {
    lua_settop(L, top);
    *error = "cannot encode " + type->full_name() + ": " + encoder.error();
    return false;
  }
  // The partial form does not fail when a proto2 required field is unset; decode parses with the
  // same leniency.
  if (!msg->SerializePartialToString(out)) {
    *error = "cannot encode " + type->full_name();
    return false;
  }
  return true;
}

bool ProtoCodec::decode(lua_State* L, const gp::Descriptor* type, std::string_view bytes,
                        std::string* error) const {
  auto msg = newMessage(type);
  if (!msg->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    *error =
        "malformed " + type->full_name() + " message (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  Decoder(L, options, *this).message(*msg);
  return true;
}

void ProtoCodec::pushDefaults(lua_State* L, const gp::Descriptor* type) const {
  auto msg = newMessage(type);
  // A copy, so defaults are switched on for this table alone and the codec's own setting stays as
  // it was.
  CodecOptions withDefaults = options;
  withDefaults.defaultValues = true;
  Decoder(L, withDefaults, *this).message(*msg);
}

void ProtoCodec::pushFieldDefault(lua_State* L, const FD* field) const {
  // Pushes one value in each case, nil for repeated and message fields, because callers count on a
  // fixed stack shape.
  if (field->is_repeated()) {
    lua_pushnil(L);
    return;
  }
  switch (field->cpp_type()) {
    case FD::CPPTYPE_INT32:
      lua_pushnumber(L, field->default_value_int32());
      return;
    case FD::CPPTYPE_UINT32:
      lua_pushnumber(L, field->default_value_uint32());
      return;
    case FD::CPPTYPE_INT64:
      lua_pushnumber(L, static_cast<double>(field->default_value_int64()));
      return;
    case FD::CPPTYPE_UINT64:
      lua_pushnumber(L, static_cast<double>(field->default_value_uint64()));
      return;
    case FD::CPPTYPE_DOUBLE:
      lua_pushnumber(L, field->default_value_double());
      return;
    case FD::CPPTYPE_FLOAT:
      lua_pushnumber(L, field->default_value_float());
      return;
    case FD::CPPTYPE_BOOL:
      lua_pushboolean(L, field->default_value_bool());
      return;
    case FD::CPPTYPE_STRING:
      lua_pushlstring(L, field->default_value_string().data(),
                      field->default_value_string().size());
      return;
    case FD::CPPTYPE_ENUM: {
      const gp::EnumValueDescriptor* v = field->default_value_enum();
      // Follows the same option as Decoder::value, so a default looks like a decoded value.
      if (options.enumAsName) {
        lua_pushstring(L, v->name().c_str());
      } else {
        lua_pushnumber(L, v->number());
      }
      return;
    }
    case FD::CPPTYPE_MESSAGE:
      lua_pushnil(L);
      return;
  }
  lua_pushnil(L);
}

}  // namespace morvane::luabind::protobuf
