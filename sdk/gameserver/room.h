#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/gameserver/user.h"
#include "sdk/gameserver/value.h"

namespace morvane::sdk::gameserver {

// A room the client has joined. Shared between the client's room list and whoever remembers it
// (the session keeps the last joined room), and kept current by the client while it is joined.
class Room {
 public:
  Room(std::int64_t id, std::string name, std::string groupId)
      : id_(id), name_(std::move(name)), groupId_(std::move(groupId)) {}

  std::int64_t id() const { return id_; }
  const std::string& name() const { return name_; }
  const std::string& groupId() const { return groupId_; }
  const Object& variables() const { return variables_; }
  const Value* variable(std::string_view name) const { return variables_.find(name); }
  const std::vector<std::shared_ptr<User>>& users() const { return users_; }
  std::shared_ptr<User> userById(std::int64_t id) const {
    for (const auto& user : users_) {
      if (user->id() == id) return user;
    }
    return nullptr;
  }
  bool joined() const { return joined_; }

  Object& mutableVariables() { return variables_; }
  std::vector<std::shared_ptr<User>>& mutableUsers() { return users_; }
  void setJoined(bool joined) { joined_ = joined; }

 private:
  std::int64_t id_;
  std::string name_;
  std::string groupId_;
  Object variables_;
  std::vector<std::shared_ptr<User>> users_;
  bool joined_ = true;
};

}  // namespace morvane::sdk::gameserver
