/*
 * Turns an Object into MessagePack bytes and back. On the way out, packObject and packValue call
 * each other down the tree and append to one string, and appendFrame puts the length header in
 * front. On the way in, decodeBody hands the bytes to the msgpack parser, whose callbacks drive
 * Builder; it keeps a stack of open containers and stops the parse by returning false. decodeBody
 * expects the body alone, so the header has to be taken off first.
 */
#include "sdk/gameserver/wire.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <msgpack.hpp>
#include <vector>

namespace morvane::sdk::gameserver::wire {
namespace {

// The packer needs nothing from its stream but write. The string is held by reference and must
// outlive the sink.
struct StringSink {
  std::string& out;
  void write(const char* data, std::size_t size) { out.append(data, size); }
};

void packValue(StringSink& sink, const Value& value);

// Always float64: the packer's own pack_double writes an integral float as an integer, which
// would turn 2.0 into 2 on the far side.
void packFloat(StringSink& sink, double value) {
  std::uint64_t bits;
  // memcpy reads the bit pattern without breaking the aliasing rules. The shifts then send the
  // highest byte first whatever the host's byte order: 2.0 has the bits 0x4000000000000000 and
  // goes out as cb 40 and seven zero bytes.
  std::memcpy(&bits, &value, sizeof bits);
  char out[9];
  out[0] = static_cast<char>(0xcb);
  for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
  sink.write(out, sizeof out);
}

void packObject(StringSink& sink, const Object& object) {
  msgpack::packer<StringSink> packer(sink);
  // MessagePack has no end marker, so this count must equal the number of pairs that follow;
  // otherwise a reader would lose its place in the data.
  packer.pack_map(static_cast<std::uint32_t>(object.size()));
  for (const auto& entry : object.entries()) {
    packer.pack_str(static_cast<std::uint32_t>(entry.key.size()));
    packer.pack_str_body(entry.key.data(), static_cast<std::uint32_t>(entry.key.size()));
    packValue(sink, entry.value);
  }
}

// Each nested call can make its own packer because all of them append to the same sink. The as...
// pointers are dereferenced unchecked since kind() comes from the same variant index.
void packValue(StringSink& sink, const Value& value) {
  msgpack::packer<StringSink> packer(sink);
  switch (value.kind()) {
    case ValueKind::Null:
      packer.pack_nil();
      break;
    case ValueKind::Integer:
      packer.pack_int64(*value.asInt());
      break;
    case ValueKind::Float:
      packFloat(sink, *value.asFloat());
      break;
    case ValueKind::Boolean:
      *value.asBool() ? packer.pack_true() : packer.pack_false();
      break;
    case ValueKind::Text: {
      const std::string& text = *value.asText();
      packer.pack_str(static_cast<std::uint32_t>(text.size()));
      packer.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
      break;
    }
    // Bytes go out in the bin family and texts in the str family, which is how the reader tells
    // the two kinds apart.
    case ValueKind::Bytes: {
      const Bytes& bytes = *value.asBytes();
      packer.pack_bin(static_cast<std::uint32_t>(bytes.size()));
      packer.pack_bin_body(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::uint32_t>(bytes.size()));
      break;
    }
    case ValueKind::Object:
      packObject(sink, *value.asObject());
      break;
    case ValueKind::Array: {
      const Array& array = *value.asArray();
      packer.pack_array(static_cast<std::uint32_t>(array.size()));
      for (const auto& item : array) packValue(sink, item);
      break;
    }
  }
}

// Builds a Value tree straight from the parser's callbacks. Container sizes announced by the data
// are never used to reserve memory: what is allocated is bounded by the bytes actually present.
class Builder {
 public:
  static constexpr std::uint32_t kReserveLimit = 16;

  Value root;
  std::string error;

  bool visit_nil() { return place(Value()); }
  bool visit_boolean(bool v) { return place(Value(v)); }
  bool visit_positive_integer(std::uint64_t v) {
    // 9223372036854775807 is the largest value kept; one more would turn negative in the cast
    // below.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(fmt::format("integer {} is beyond the signed 64-bit range", v));
    }
    return place(Value(static_cast<long long>(v)));
  }
  bool visit_negative_integer(std::int64_t v) { return place(Value(static_cast<long long>(v))); }
  bool visit_float32(float v) { return place(Value(static_cast<double>(v))); }
  bool visit_float64(double v) { return place(Value(v)); }
  bool visit_str(const char* data, std::uint32_t size) {
    // A text that arrives while a key is due waits in the level until store joins it with its
    // value.
    if (!levels_.empty() && levels_.back().expectingKey) {
      levels_.back().key.assign(data, size);
      return true;
    }
    return place(Value(std::string(data, size)));
  }
  bool visit_bin(const char* data, std::uint32_t size) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    return place(Value(Bytes(bytes, bytes + size)));
  }
  bool visit_ext(const char*, std::uint32_t) { return fail("extension types are not supported"); }
  // A few slots up front spare small containers their regrowth; more than that is never taken
  // on the data's word.
  bool start_array(std::uint32_t count) {
    Array array;
    array.reserve(std::min<std::uint32_t>(count, kReserveLimit));
    return open(Value(std::move(array)));
  }
  bool start_array_item() { return true; }
  bool end_array_item() { return true; }
  bool end_array() { return close(); }
  bool start_map(std::uint32_t count) {
    Object object;
    object.entries().reserve(std::min<std::uint32_t>(count, kReserveLimit));
    return open(Value(std::move(object)));
  }
  bool start_map_key() {
    // This flag tells the visit methods which half of a pair they are in. It belongs to the map's
    // own level, so a container opened as a value starts with a clear flag.
    levels_.back().expectingKey = true;
    return true;
  }
  bool end_map_key() { return true; }
  bool start_map_value() {
    levels_.back().expectingKey = false;
    return true;
  }
  bool end_map_value() { return true; }
  bool end_map() { return close(); }
  void parse_error(std::size_t, std::size_t at) {
    if (error.empty()) error = fmt::format("invalid MessagePack byte at offset {}", at);
  }
  void insufficient_bytes(std::size_t, std::size_t) {
    if (error.empty()) error = "truncated MessagePack data";
  }
  bool referenced() const { return false; }
  void set_referenced(bool) {}

 private:
  // One container that is still open. The pointer leads to root or into the parent's vector, and
  // stays valid because values are stored only in the innermost open container: the parent cannot
  // grow and move its elements until this level is popped.
  struct Level {
    Value* container;
    std::string key;
    bool expectingKey = false;
  };
  std::vector<Level> levels_;
  bool haveRoot_ = false;

  bool fail(std::string message) {
    // The first message wins, so a later, more general report cannot hide the specific cause.
    if (error.empty()) error = std::move(message);
    return false;
  }

  // Stores v where the parser is, returning where it went.
  Value* store(Value v) {
    if (levels_.empty()) {
      if (haveRoot_) return nullptr;
      haveRoot_ = true;
      root = std::move(v);
      return &root;
    }
    Level& top = levels_.back();
    if (Array* array = top.container->asArray()) {
      array->push_back(std::move(v));
      return &array->back();
    }
    auto& entries = top.container->asObject()->entries();
    // The entry is appended without looking for an equal key, so a map that repeats a key keeps
    // both entries in wire order.
    entries.push_back(ObjectEntry{std::move(top.key), std::move(v)});
    top.key.clear();
    return &entries.back().value;
  }

  bool place(Value v) {
    // visit_str has already taken any text key, so a value that gets here while a key is due has
    // the wrong kind.
    if (!levels_.empty() && levels_.back().expectingKey) {
      return fail(fmt::format("a map key is {}, not text", valueKindName(v.kind())));
    }
    return store(std::move(v)) != nullptr || fail("more than one value");
  }

  bool open(Value container) {
    if (!levels_.empty() && levels_.back().expectingKey) {
      return fail(fmt::format("a map key is {}, not text", valueKindName(container.kind())));
    }
    // Checked before the push, so 32 containers may be open at once and the 33rd is refused. The
    // outermost map counts as the first.
    if (levels_.size() >= kMaxDepth) {
      return fail(fmt::format("nesting deeper than {} levels", kMaxDepth));
    }
    // The container is stored while still empty, and the level then points at its final place, so
    // items go straight into the tree and close only has to pop.
    Value* where = store(std::move(container));
    if (where == nullptr) return fail("more than one value");
    levels_.push_back(Level{where, {}, false});
    return true;
  }

  bool close() {
    levels_.pop_back();
    return true;
  }
};

}  // namespace

// Needs four readable bytes. 00 00 01 2c gives 256 + 44 = 300. No upper limit is applied here.
std::uint32_t readLength(const std::uint8_t* header) {
  return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
         (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
}

void appendFrame(const Object& message, std::string& out) {
  // out may already hold earlier frames, so the header is found again by its offset; a pointer
  // could dangle once packing makes the string grow.
  const std::size_t start = out.size();
  out.append(kHeaderBytes, '\0');
  StringSink sink{out};
  packObject(sink, message);
  // The length is known only after packing, so the zero header is filled in afterwards. It counts
  // the map without its own four bytes.
  const auto length = static_cast<std::uint32_t>(out.size() - start - kHeaderBytes);
  out[start] = static_cast<char>(length >> 24);
  out[start + 1] = static_cast<char>(length >> 16);
  out[start + 2] = static_cast<char>(length >> 8);
  out[start + 3] = static_cast<char>(length);
}

std::string encodeFrame(const Object& message) {
  std::string out;
  appendFrame(message, out);
  return out;
}

std::string encodeBody(const Object& message) {
  std::string out;
  StringSink sink{out};
  packObject(sink, message);
  return out;
}

DecodeResult decodeBody(const void* data, std::size_t size) {
  DecodeResult result;
  if (size == 0) {
    result.error = "empty frame";
    return result;
  }
  Builder builder;
  std::size_t offset = 0;
  bool parsed = false;
  try {
    parsed = msgpack::parse(static_cast<const char*>(data), size, offset, builder);
  } catch (const std::exception& error) {
    // The parser's own size checks throw; they are faults in the data, not in us.
    result.error = fmt::format("MessagePack parser refused the data: {}", error.what());
    return result;
  }
  if (!parsed) {
    result.error = builder.error.empty() ? "invalid MessagePack data" : builder.error;
    return result;
  }
  // The parser stops after one complete value and leaves offset there. With a 10-byte map in a
  // 12-byte body, this reports 2 trailing bytes.
  if (offset < size) {
    result.error = fmt::format("{} trailing bytes after the map", size - offset);
    return result;
  }
  // Any single value parses, so the root's kind is checked separately: the lone byte 05 is a valid
  // integer but not a message.
  if (Object* object = builder.root.asObject()) {
    result.message = std::move(*object);
  } else {
    result.error = fmt::format("frame holds {}, not a map", valueKindName(builder.root.kind()));
  }
  return result;
}

}  // namespace morvane::sdk::gameserver::wire
