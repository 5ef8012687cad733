#pragma once

#include <cstdint>
#include <string>

#include "sdk/gameserver/value.h"

namespace morvane::sdk::gameserver {

// A user the client knows of (itself, or someone in a joined room). The client updates it on the
// host's thread while processing events, so readers on that thread always see a settled state.
class User {
 public:
  User(std::int64_t id, std::string name) : id_(id), name_(std::move(name)) {}

  std::int64_t id() const { return id_; }
  const std::string& name() const { return name_; }
  const Object& variables() const { return variables_; }
  const Value* variable(std::string_view name) const { return variables_.find(name); }
  Object& mutableVariables() { return variables_; }

 private:
  std::int64_t id_;
  std::string name_;
  Object variables_;
};

}  // namespace morvane::sdk::gameserver
