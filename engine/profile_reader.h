#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::engine {

// Reads the members of one object of a device profile into fields, rejecting unknown keys and
// wrong types. The readers of one profile share an error text: the first fault is kept, and once
// there is one every later read is skipped, so a parse reports the first fault it met. Json is
// nlohmann::json or nlohmann::ordered_json.
template <class Json>
class ProfileReader {
 public:
  ProfileReader(const Json& object, std::string where, const std::string& origin,
                std::string& error)
      : object_(object), where_(std::move(where)), origin_(origin), error_(error) {
    if (!object.is_object()) fail(where_, "an object");
  }

  // Null once a fault is known, which skips the rest of the reads.
  const Json* take(const char* key) {
    known_.push_back(key);
    if (failed()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  void text(const char* key, std::string& out) {
    if (auto* v = take(key)) {
      if (!v->is_string()) return fail(path(key), "a string");
      out = v->template get<std::string>();
    }
  }
  void boolean(const char* key, bool& out) {
    if (auto* v = take(key)) {
      if (!v->is_boolean()) return fail(path(key), "true or false");
      out = v->template get<bool>();
    }
  }
  // Call after reading every known key.
  void finish() {
    if (failed()) return;
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      bool known = false;
      for (auto* k : known_) known = known || it.key() == k;
      if (!known)
        return reject(origin_ + ": unknown key \"" + path(it.key()) + "\" in device profile");
    }
  }

  std::string path(std::string_view key) const {
    return where_.empty() ? std::string(key) : where_ + "." + std::string(key);
  }
  const std::string& origin() const { return origin_; }
  void fail(const std::string& key, const char* expected) {
    reject(origin_ + ": device profile key \"" + (key.empty() ? "(top)" : key) + "\" must be " +
           expected);
  }
  void reject(std::string message) {
    if (!failed()) error_ = std::move(message);
  }
  bool failed() const { return !error_.empty(); }

 private:
  const Json& object_;
  std::string where_;
  const std::string& origin_;
  std::string& error_;
  std::vector<const char*> known_;
};

}  // namespace morvane::engine
