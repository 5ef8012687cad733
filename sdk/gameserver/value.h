#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvane::sdk::gameserver {

// The kinds a typed value keeps apart on the wire and in memory.
enum class ValueKind { Null, Integer, Float, Boolean, Text, Bytes, Object, Array };

std::string_view valueKindName(ValueKind kind);

using Bytes = std::vector<std::uint8_t>;

class Value;
struct ObjectEntry;

// A typed key/value object: keys are texts, values keep their kind. Entries keep insertion order
// (what goes out on the wire is what was put in); objects are small, so lookup is a linear scan.
class Object {
 public:
  Object() = default;
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  // Defined below ObjectEntry: clang wants the entry type complete in an inline body.
  std::size_t size() const;
  bool empty() const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Null when the key is absent or holds another kind.
  std::optional<std::int64_t> getInt(std::string_view key) const;
  std::optional<double> getFloat(std::string_view key) const;  // an integer reads as a float too
  std::optional<bool> getBool(std::string_view key) const;
  const std::string* getText(std::string_view key) const;
  const Bytes* getBytes(std::string_view key) const;
  const Object* getObject(std::string_view key) const;
  const std::vector<Value>* getArray(std::string_view key) const;

  // Replaces the value under key or appends it.
  Object& set(std::string key, Value value);
  bool remove(std::string_view key);

  const std::vector<ObjectEntry>& entries() const { return entries_; }
  std::vector<ObjectEntry>& entries() { return entries_; }

  bool operator==(const Object& other) const;

 private:
  std::vector<ObjectEntry> entries_;
};

using Array = std::vector<Value>;

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : data_(v) {}
  Value(int v) : data_(std::int64_t{v}) {}
  Value(long v) : data_(std::int64_t{v}) {}
  Value(long long v) : data_(std::int64_t{v}) {}
  Value(unsigned v) : data_(std::int64_t{v}) {}
  Value(double v) : data_(v) {}
  Value(std::string v) : data_(std::move(v)) {}
  Value(std::string_view v) : data_(std::string(v)) {}
  Value(const char* v) : data_(std::string(v)) {}
  Value(Bytes v) : data_(std::move(v)) {}
  Value(Object v) : data_(std::move(v)) {}
  Value(Array v) : data_(std::move(v)) {}

  static Value bytes(std::string_view raw) { return Value(Bytes(raw.begin(), raw.end())); }

  ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
  bool isNull() const { return kind() == ValueKind::Null; }

  const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&data_); }
  const double* asFloat() const { return std::get_if<double>(&data_); }
  const bool* asBool() const { return std::get_if<bool>(&data_); }
  const std::string* asText() const { return std::get_if<std::string>(&data_); }
  const Bytes* asBytes() const { return std::get_if<Bytes>(&data_); }
  const Object* asObject() const { return std::get_if<Object>(&data_); }
  Object* asObject() { return std::get_if<Object>(&data_); }
  const Array* asArray() const { return std::get_if<Array>(&data_); }
  Array* asArray() { return std::get_if<Array>(&data_); }

  // A short readable form for logs and test messages (bytes as a length, texts quoted).
  std::string describe() const;

  bool operator==(const Value& other) const { return data_ == other.data_; }

 private:
  // The order matches ValueKind.
  std::variant<std::monostate, std::int64_t, double, bool, std::string, Bytes, Object, Array> data_;
};

struct ObjectEntry {
  std::string key;
  Value value;
  bool operator==(const ObjectEntry& other) const = default;
};

inline std::size_t Object::size() const {
  return entries_.size();
}
inline bool Object::empty() const {
  return entries_.empty();
}

}  // namespace morvane::sdk::gameserver
