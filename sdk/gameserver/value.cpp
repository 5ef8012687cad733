/*
 * Implements the ordered key/value table and the text form of the values that messages are built
 * from. An Object keeps its entries in a plain sequence and finds keys by scanning it, which suits
 * small tables. The typed getters all go through find() and give the same empty answer for a
 * missing key and for a value of another kind. set() keeps keys unique, and the other methods rely
 * on that.
 */
#include "sdk/gameserver/value.h"

#include <fmt/format.h>

namespace morvane::sdk::gameserver {

std::string_view valueKindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Null:
      return "null";
    case ValueKind::Integer:
      return "integer";
    case ValueKind::Float:
      return "float";
    case ValueKind::Boolean:
      return "boolean";
    case ValueKind::Text:
      return "text";
    case ValueKind::Bytes:
      return "bytes";
    case ValueKind::Object:
      return "object";
    case ValueKind::Array:
      return "array";
  }
  return "unknown";
}

Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

// The pointer leads into the entry itself, so use it only until the next set() or remove().
const Value* Object::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

// Lets a caller change a value in place or move it out, as the client session does with data
// tables.
Value* Object::find(std::string_view key) {
  for (auto& entry : entries_) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

std::optional<std::int64_t> Object::getInt(std::string_view key) const {
  const Value* value = find(key);
  if (value == nullptr || value->asInt() == nullptr) return std::nullopt;
  return *value->asInt();
}

// Accepts integers too, so 3 reads as 3.0; beyond 2^53 the conversion may round. getInt() does not
// convert the other way.
std::optional<double> Object::getFloat(std::string_view key) const {
  const Value* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (const double* f = value->asFloat()) return *f;
  if (const std::int64_t* i = value->asInt()) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<bool> Object::getBool(std::string_view key) const {
  const Value* value = find(key);
  if (value == nullptr || value->asBool() == nullptr) return std::nullopt;
  return *value->asBool();
}

const std::string* Object::getText(std::string_view key) const {
  const Value* value = find(key);
  return value != nullptr ? value->asText() : nullptr;
}

const Bytes* Object::getBytes(std::string_view key) const {
  const Value* value = find(key);
  return value != nullptr ? value->asBytes() : nullptr;
}

const Object* Object::getObject(std::string_view key) const {
  const Value* value = find(key);
  return value != nullptr ? value->asObject() : nullptr;
}

const std::vector<Value>* Object::getArray(std::string_view key) const {
  const Value* value = find(key);
  return value != nullptr ? value->asArray() : nullptr;
}

// An existing key keeps its position and a new one goes to the end: setting a to 9 in {a=1, b=2}
// gives {a=9, b=2}.
Object& Object::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
  } else {
    entries_.push_back(ObjectEntry{std::move(key), std::move(value)});
  }
  return *this;
}

bool Object::remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      // Erasing invalidates the iterator, so the loop must end here; with unique keys there is no
      // second match to look for.
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// Order counts: {a=1, b=2} and {b=2, a=1} are not equal.
bool Object::operator==(const Object& other) const {
  return entries_ == other.entries_;
}

// Recurses into nested values, giving for example {a=1, b=["x", <3 bytes>]}. Text is quoted but
// not escaped, so the result is for reading, not for parsing back.
std::string Value::describe() const {
  switch (kind()) {
    case ValueKind::Null:
      return "null";
    case ValueKind::Integer:
      return std::to_string(*asInt());
    case ValueKind::Float:
      return fmt::format("{}", *asFloat());
    case ValueKind::Boolean:
      return *asBool() ? "true" : "false";
    case ValueKind::Text:
      return fmt::format("\"{}\"", *asText());
    case ValueKind::Bytes:
      return fmt::format("<{} bytes>", asBytes()->size());
    case ValueKind::Object: {
      std::string out = "{";
      for (const auto& entry : asObject()->entries()) {
        // A length of 1 means only the opening brace is there, so the first entry gets no comma.
        if (out.size() > 1) out += ", ";
        out += entry.key + "=" + entry.value.describe();
      }
      return out + "}";
    }
    case ValueKind::Array: {
      std::string out = "[";
      for (const auto& item : *asArray()) {
        if (out.size() > 1) out += ", ";
        out += item.describe();
      }
      return out + "]";
    }
  }
  return "?";
}

}  // namespace morvane::sdk::gameserver
