#pragma once

#include <cstdint>
#include <string_view>

// Message kinds and keys of the game-server wire protocol, shared by the client and the
// development server. Every frame is a map whose "k" names the kind; the rest depends on it.
//
//   client -> server                          server -> client
//   handshake {v, resume?}                    handshake {v, maxFrame, resumed?}
//   login {user, password, zone, params}      login {zone, user, token, data} | loginError {...}
//   logout {}                                 logout {zone}
//   join {room}                               roomJoin {room} | roomJoinError {code, message}
//   leave {room}                              roomLeave {room}
//   ext {cmd, params, room?}                  ext {cmd, params?, room?}
//   pub {room, message, data}                 pub {room, sender, message, data}
//   bye {}                                    userEnter/userExit {room, user}
//                                             roomVars/userVars {room|user, vars, removed}
//                                             admin {message, data}, error {code, message}
//                                             close {reason}
// A room travels as {id, name, group, vars, users}, a user as {id, name, vars}. A client whose
// link broke may open a new one with the login's token: the server, if it kept the session,
// answers resumed = true and sends what it held back; the session then goes on as before.
namespace morvane::sdk::gameserver::protocol {

inline constexpr std::int64_t kVersion = 1;

namespace kind {
inline constexpr std::string_view kHandshake = "handshake";
inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kLoginError = "loginError";
inline constexpr std::string_view kLogout = "logout";
inline constexpr std::string_view kJoin = "join";
inline constexpr std::string_view kRoomJoin = "roomJoin";
inline constexpr std::string_view kRoomJoinError = "roomJoinError";
inline constexpr std::string_view kLeave = "leave";
inline constexpr std::string_view kRoomLeave = "roomLeave";
inline constexpr std::string_view kExtension = "ext";
inline constexpr std::string_view kPublic = "pub";
inline constexpr std::string_view kAdmin = "admin";
inline constexpr std::string_view kUserEnter = "userEnter";
inline constexpr std::string_view kUserExit = "userExit";
inline constexpr std::string_view kRoomVars = "roomVars";
inline constexpr std::string_view kUserVars = "userVars";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kClose = "close";
inline constexpr std::string_view kBye = "bye";
}  // namespace kind

namespace key {
inline constexpr std::string_view kKind = "k";
inline constexpr std::string_view kVersionKey = "v";
inline constexpr std::string_view kMaxFrame = "maxFrame";
inline constexpr std::string_view kUser = "user";
inline constexpr std::string_view kPassword = "password";
inline constexpr std::string_view kZone = "zone";
inline constexpr std::string_view kParams = "params";
inline constexpr std::string_view kData = "data";
inline constexpr std::string_view kCmd = "cmd";
inline constexpr std::string_view kRoom = "room";
inline constexpr std::string_view kMessage = "message";
inline constexpr std::string_view kSender = "sender";
inline constexpr std::string_view kCode = "code";
inline constexpr std::string_view kVars = "vars";
inline constexpr std::string_view kRemoved = "removed";
inline constexpr std::string_view kReason = "reason";
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kGroup = "group";
inline constexpr std::string_view kUsers = "users";
inline constexpr std::string_view kToken = "token";      // login answer: the session's resume token
inline constexpr std::string_view kResume = "resume";    // handshake: the token of a broken link
inline constexpr std::string_view kResumed = "resumed";  // handshake answer: whether it was taken
}  // namespace key

// Error codes the server sends with loginError, roomJoinError and error.
enum class ErrorCode : std::int64_t {
  BadRequest = 1,
  UnknownZone = 2,
  NameTaken = 3,
  LoginRefused = 4,
  AlreadyLoggedIn = 5,
  NotLoggedIn = 6,
  UnknownRoom = 7,
  RoomFull = 8,
  NotInRoom = 9,
  ScriptError = 10,
};

}  // namespace morvane::sdk::gameserver::protocol
