#pragma once

// Internal to the game-server client: the session as the owner's thread sees it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/gameserver/event.h"
#include "sdk/gameserver/room.h"
#include "sdk/gameserver/user.h"
#include "sdk/gameserver/value.h"

namespace morvane::sdk::gameserver {

// The zone, the user logged in, the rooms joined and the users met, changed only by the server's
// messages as the owner's thread delivers them. Owner's thread only.
class ClientSession {
 public:
  // Turns one server message into the event it stands for, updating rooms, users and zone.
  std::optional<Event> eventFor(Object& message);
  // After a logout or a lost or ended link.
  void forget();

  const std::string& zone() const { return zone_; }
  const std::shared_ptr<User>& self() const { return self_; }
  const std::vector<std::shared_ptr<Room>>& rooms() const { return rooms_; }  // in join order
  const std::shared_ptr<Room>& lastRoom() const { return lastRoom_; }

 private:
  std::shared_ptr<User> userFrom(const Object* wireUser);
  std::shared_ptr<User> knownUser(std::int64_t id) const;
  std::shared_ptr<Room> joinedRoom(std::int64_t id) const;
  std::optional<Event> badMessage(const std::string& what, std::string_view why);

  std::string zone_;
  std::shared_ptr<User> self_;
  std::vector<std::shared_ptr<Room>> rooms_;
  std::shared_ptr<Room> lastRoom_;
  std::map<std::int64_t, std::weak_ptr<User>> users_;
};

}  // namespace morvane::sdk::gameserver
