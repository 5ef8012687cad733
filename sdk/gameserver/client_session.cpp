/*
 * Turns server messages into events for listeners and keeps the client's picture of the zone,
 * rooms and users in step with them. eventFor() picks a branch by the message's kind, applies the
 * change and returns the event, so its receiver finds the session already updated. Updates that
 * name a room not joined or a user not known give no event. Events share the live Room and User
 * objects instead of copies, so one kept for later shows later changes too. Rooms and self_ hold
 * strong references to users, while the lookup by id holds weak ones.
 */
#include "sdk/gameserver/client_session.h"

#include <fmt/format.h>

#include "sdk/gameserver/protocol.h"

namespace morvane::sdk::gameserver {

namespace kind = protocol::kind;
namespace key = protocol::key;

namespace {

Value textArray(const std::vector<std::string>& names) {
  Array array;
  array.reserve(names.size());
  for (const auto& name : names) array.emplace_back(name);
  return Value(std::move(array));
}

// Sets come before removals, so a name in both lists ends up removed and is reported twice: vars
// {a, b} with removed [b] returns a, b, b. Names are reported even if the value was the same or
// the removed variable did not exist.
std::vector<std::string> applyVariables(Object& target, const Object& message) {
  std::vector<std::string> changed;
  if (const Object* vars = message.getObject(key::kVars)) {
    for (const auto& entry : vars->entries()) {
      target.set(entry.key, entry.value);
      changed.push_back(entry.key);
    }
  }
  if (const Array* removed = message.getArray(key::kRemoved)) {
    for (const auto& name : *removed) {
      if (const std::string* text = name.asText()) {
        target.remove(*text);
        changed.push_back(*text);
      }
    }
  }
  return changed;
}

// Both parameters are set even when the message lacks them: the code falls back to 0, which is no
// ErrorCode value, and the text to an empty string.
void copyError(const Object& message, Event& event) {
  event.set("errorCode", Value(static_cast<long long>(message.getInt(key::kCode).value_or(0))));
  const std::string* text = message.getText(key::kMessage);
  event.set("errorMessage", Value(text != nullptr ? *text : std::string()));
}

// A public or admin message's text and data table (an empty one when it has none).
void moveMessageAndData(Object& message, Event& e) {
  const std::string* text = message.getText(key::kMessage);
  e.set("message", Value(text != nullptr ? *text : std::string()));
  Value* data = message.find(key::kData);
  // The table is moved out of the message to spare a copy, so the message's own data must not be
  // read after this.
  e.set("data", data != nullptr && data->asObject() ? std::move(*data) : Value(Object{}));
}

}  // namespace

void ClientSession::forget() {
  zone_.clear();
  self_.reset();
  // Others may still hold these rooms, so each is marked as left before the list lets go of it.
  for (auto& room : rooms_) room->setJoined(false);
  rooms_.clear();
  lastRoom_.reset();
  users_.clear();
}

// Keeps one User object per id for as long as someone holds it, so its variables agree wherever it
// is seen. A user met again keeps the name it was created with; variables sent along replace the
// whole old set, and without any the old set stays.
std::shared_ptr<User> ClientSession::userFrom(const Object* wireUser) {
  if (wireUser == nullptr) return nullptr;
  const std::int64_t id = wireUser->getInt(key::kId).value_or(-1);
  std::shared_ptr<User> user;
  if (auto it = users_.find(id); it != users_.end()) user = it->second.lock();
  if (!user) {
    const std::string* name = wireUser->getText(key::kName);
    user = std::make_shared<User>(id, name != nullptr ? *name : std::string());
    // Also overwrites an expired entry. Entries of users nobody holds any more stay in the map
    // until forget() or until the id turns up again.
    users_[id] = user;
  }
  if (const Object* vars = wireUser->getObject(key::kVars)) user->mutableVariables() = *vars;
  return user;
}

std::shared_ptr<User> ClientSession::knownUser(std::int64_t id) const {
  if (auto it = users_.find(id); it != users_.end()) return it->second.lock();
  return nullptr;
}

std::shared_ptr<Room> ClientSession::joinedRoom(std::int64_t id) const {
  for (const auto& room : rooms_) {
    if (room->id() == id) return room;
  }
  return nullptr;
}

// The message must carry its kind as text, since that is read without a check. Parts of the
// message may be moved into the event, so the caller should not use it afterwards. An empty result
// means there is nothing to report.
std::optional<Event> ClientSession::eventFor(Object& message) {
  const std::string what = *message.getText(key::kKind);
  if (what == kind::kLogin) {
    Event e{std::string(event::kLogin)};
    const std::string* zoneName = message.getText(key::kZone);
    zone_ = zoneName != nullptr ? *zoneName : std::string();
    self_ = userFrom(message.getObject(key::kUser));
    e.set("zone", Value(zone_));
    if (self_) e.set("user", std::shared_ptr<const User>(self_));
    if (Value* data = message.find(key::kData); data != nullptr && data->asObject()) {
      e.set("data", std::move(*data));
    }
    return e;
  }
  if (what == kind::kLoginError || what == kind::kRoomJoinError) {
    Event e{std::string(what == kind::kLoginError ? event::kLoginError : event::kRoomJoinError)};
    copyError(message, e);
    return e;
  }
  if (what == kind::kLogout) {
    Event e{std::string(event::kLogout)};
    // The zone goes into the event before forget() clears it.
    e.set("zone", Value(zone_));
    forget();
    return e;
  }
  if (what == kind::kRoomJoin) {
    const Object* wireRoom = message.getObject(key::kRoom);
    if (wireRoom == nullptr) return badMessage(what, "no room");
    const std::string* name = wireRoom->getText(key::kName);
    const std::string* group = wireRoom->getText(key::kGroup);
    auto room = std::make_shared<Room>(wireRoom->getInt(key::kId).value_or(-1),
                                       name != nullptr ? *name : std::string(),
                                       group != nullptr ? *group : std::string());
    if (const Object* vars = wireRoom->getObject(key::kVars)) room->mutableVariables() = *vars;
    if (const Array* members = wireRoom->getArray(key::kUsers)) {
      for (const auto& member : *members) {
        // A member that is not an object gives a null user and is skipped.
        if (auto user = userFrom(member.asObject())) room->mutableUsers().push_back(user);
      }
    }
    // Joining an id already in the list replaces the old entry and puts the new one at the end:
    // rooms 3, 5 followed by a join of 3 become 5, 3. This keeps ids unique for joinedRoom() and
    // the latest join last.
    std::erase_if(rooms_, [&](const auto& r) { return r->id() == room->id(); });
    rooms_.push_back(room);
    lastRoom_ = room;
    Event e{std::string(event::kRoomJoin)};
    e.set("room", std::shared_ptr<const Room>(room));
    return e;
  }
  if (what == kind::kRoomLeave) {
    // Here the room is a bare id, unlike the object in a join. A missing id becomes -1.
    auto room = joinedRoom(message.getInt(key::kRoom).value_or(-1));
    if (!room) return std::nullopt;
    room->setJoined(false);
    std::erase(rooms_, room);
    // Only leaving the latest room changes lastRoom_: with 3, 5, 8 joined, leaving 8 falls back to
    // 5, while leaving 3 keeps 8.
    if (lastRoom_ == room) lastRoom_ = rooms_.empty() ? nullptr : rooms_.back();
    // The client's own departure uses the same event type as another user's, with self_ as the
    // user.
    Event e{std::string(event::kUserExitRoom)};
    e.set("room", std::shared_ptr<const Room>(room));
    if (self_) e.set("user", std::shared_ptr<const User>(self_));
    return e;
  }
  if (what == kind::kUserEnter || what == kind::kUserExit) {
    auto room = joinedRoom(message.getInt(key::kRoom).value_or(-1));
    if (!room) return std::nullopt;
    std::shared_ptr<User> user;
    auto& members = room->mutableUsers();
    if (what == kind::kUserEnter) {
      user = userFrom(message.getObject(key::kUser));
      if (!user) return badMessage(what, "no user");
      // A repeated enter adds no second member entry, but still refreshes the user's variables and
      // raises the event.
      if (!room->userById(user->id())) members.push_back(user);
    } else {
      // An exit carries only the user's id, looked up among this room's members. The local pointer
      // keeps the user alive for the event once the member entry is erased.
      user = room->userById(message.getInt(key::kUser).value_or(-1));
      if (!user) return std::nullopt;
      std::erase(members, user);
    }
    Event e{std::string(what == kind::kUserEnter ? event::kUserEnterRoom : event::kUserExitRoom)};
    e.set("room", std::shared_ptr<const Room>(room));
    e.set("user", std::shared_ptr<const User>(user));
    return e;
  }
  if (what == kind::kExtension) {
    Event e{std::string(event::kExtensionResponse)};
    const std::string* cmd = message.getText(key::kCmd);
    e.set("cmd", Value(cmd != nullptr ? *cmd : std::string()));
    if (Value* params = message.find(key::kParams); params != nullptr && params->asObject()) {
      e.set("params", std::move(*params));
    }
    if (auto roomId = message.getInt(key::kRoom)) {
      // An unknown room only leaves out the "room" parameter; the response is still delivered.
      if (auto room = joinedRoom(*roomId)) e.set("room", std::shared_ptr<const Room>(room));
    }
    return e;
  }
  if (what == kind::kPublic) {
    auto room = joinedRoom(message.getInt(key::kRoom).value_or(-1));
    if (!room) return std::nullopt;
    const std::int64_t senderId = message.getInt(key::kSender).value_or(-1);
    // The sender may have left the room already, so the lookup widens from the members to known
    // users, then to a nameless User that is not recorded in users_. Listeners thus get a sender
    // in every case.
    std::shared_ptr<User> sender = room->userById(senderId);
    if (!sender) sender = knownUser(senderId);
    if (!sender) sender = std::make_shared<User>(senderId, std::string());
    Event e{std::string(event::kPublicMessage)};
    e.set("room", std::shared_ptr<const Room>(room));
    e.set("sender", std::shared_ptr<const User>(sender));
    moveMessageAndData(message, e);
    return e;
  }
  if (what == kind::kAdmin) {
    Event e{std::string(event::kAdminMessage)};
    moveMessageAndData(message, e);
    return e;
  }
  if (what == kind::kRoomVars) {
    auto room = joinedRoom(message.getInt(key::kRoom).value_or(-1));
    if (!room) return std::nullopt;
    Event e{std::string(event::kRoomVariablesUpdate)};
    e.set("room", std::shared_ptr<const Room>(room));
    e.set("changedVars", textArray(applyVariables(room->mutableVariables(), message)));
    return e;
  }
  if (what == kind::kUserVars) {
    auto user = knownUser(message.getInt(key::kUser).value_or(-1));
    if (!user) return std::nullopt;
    Event e{std::string(event::kUserVariablesUpdate)};
    e.set("user", std::shared_ptr<const User>(user));
    // Changes the shared User, so the new values show in every room that lists it.
    e.set("changedVars", textArray(applyVariables(user->mutableVariables(), message)));
    return e;
  }
  if (what == kind::kError) {
    const std::string* text = message.getText(key::kMessage);
    Event e{std::string(event::kLogError)};
    e.set("message",
          Value(fmt::format("Client: Server error {}: {}", message.getInt(key::kCode).value_or(0),
                            text != nullptr ? *text : std::string())));
    return e;
  }
  // Handshake and close have no branch above, so passing one in would end here as well.
  return badMessage(what, "unknown message kind");
}

std::optional<Event> ClientSession::badMessage(const std::string& what, std::string_view why) {
  Event e{std::string(event::kLogWarning)};
  e.set("message", Value(fmt::format("Client: Ignored a \"{}\" message: {}", what, why)));
  return e;
}

}  // namespace morvane::sdk::gameserver
