#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/gameserver/client_settings.h"
#include "sdk/gameserver/event.h"
#include "sdk/gameserver/request.h"

namespace morvane::sdk::gameserver {

enum class ClientLogLevel { Info, Warning, Error };

// The game-server client. Its socket lives on a network thread of its own; whatever arrives is
// queued and only turned into events when the owner calls processEvents(), on the owner's thread,
// which is where every listener runs and where rooms, users and the zone change. All public
// calls are made from that one thread. Once a plain (not TLS) link has shaken hands, the owner's
// processEvents() and waitForEvents() also read a ready socket themselves, so a reply needs no
// hand-over between threads; the network thread still reads whatever the owner leaves.
class Client {
 public:
  using Listener = std::function<void(const Event&)>;
  using ListenerId = std::uint64_t;
  enum class State { Disconnected, Connecting, Connected };

  explicit Client(ClientSettings settings = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts a connection (ending any current one at once). The outcome arrives as a "connection"
  // event with "success"; a link that breaks later arrives as "connectionLost" with "reason".
  void connect(std::string host, std::uint16_t port);
  // Sends what is queued, says goodbye and closes. No event follows: the caller asked for it.
  void disconnect();
  // Closes the socket at once, dropping unsent data and undelivered events. No event follows.
  void killConnection();

  State state() const;
  bool isConnected() const { return state() == State::Connected; }
  bool isConnecting() const { return state() == State::Connecting; }
  // The zone logged in to, empty before login and after logout or a lost link.
  const std::string& currentZone() const;
  std::shared_ptr<const User> mySelf() const;
  std::shared_ptr<const Room> lastJoinedRoom() const;
  std::vector<std::shared_ptr<const Room>> joinedRooms() const;
  std::shared_ptr<const Room> roomByName(std::string_view name) const;

  // Queues the request for the network thread. False (with a warning log message) when not
  // connected, when a room-bound request has no room, or when the frame would exceed the cap.
  bool send(Request request);

  ListenerId addEventListener(std::string_view type, Listener listener);
  ListenerId addLogListener(ClientLogLevel level, Listener listener);
  void removeListener(ListenerId id);
  void removeAllListeners();

  // Delivers everything queued so far to the listeners, here and now. Returns the event count.
  std::size_t processEvents();
  // Blocks until something is queued or the time is up (for tools and tests; the host polls). On a
  // plain link past its handshake it polls the socket itself rather than wait for a hand-over.
  bool waitForEvents(std::chrono::milliseconds timeout);
  std::size_t pendingCount() const;

  const ClientSettings& settings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvane::sdk::gameserver
