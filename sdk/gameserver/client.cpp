#include "sdk/gameserver/client.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <deque>
#include <mutex>
#include <thread>

#include "sdk/gameserver/client_codec.h"
#include "sdk/gameserver/client_connection.h"
#include "sdk/gameserver/client_inbox.h"
#include "sdk/gameserver/client_session.h"
#include "sdk/gameserver/protocol.h"
#include "sdk/gameserver/wire.h"

namespace morvane::sdk::gameserver {

namespace key = protocol::key;

// Threads. The network thread runs `io`: it connects, reads and writes the links and reports
// through `inbox` and the link state. The owner's thread makes every public call: it owns
// `conn`, the session and the listeners, and delivers the inbox. The TLS context is made there
// at the first connect and afterwards only read (by the network thread's reconnects too);
// settings never change. The link state under stateMutex is written by both: the network thread
// as links shake hands, break and resume, the owner as it connects and ends links. On a plain
// link past its handshake the owner's thread also reads and writes the socket itself, under the
// link's own locks.
struct Client::Impl final : ClientConnectionOwner {
  explicit Impl(ClientSettings s) : settings(std::move(s)), work(asio::make_work_guard(io)) {
    thread = std::thread([this] { io.run(); });
  }

  ~Impl() {
    work.reset();
    if (conn) {
      asio::post(io, [c = conn] { c->close(); });
    }
    io.stop();
    thread.join();
  }

  ClientSettings settings;
  // Before io: a link that io's handlers still hold refers to it.
  ClientInbox inbox;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::thread thread;
  std::unique_ptr<asio::ssl::context> tlsContext;
  std::shared_ptr<ClientConnection> conn;  // owner's thread only

  mutable std::mutex stateMutex;
  State state = State::Disconnected;
  std::uint64_t generation = 0;
  std::string resumeToken;                   // of the logged-in session, for resuming a broken link
  std::shared_ptr<ClientConnection> ioLink;  // the latest link the network thread opened itself
  std::shared_ptr<ClientConnection> pendingLink;  // a resumed link the owner has yet to take over

  // Owner's thread only.
  ClientSession session;

  struct ListenerEntry {
    ListenerId id;
    std::string type;
    std::shared_ptr<Listener> listener;
  };
  std::vector<ListenerEntry> listeners;
  ListenerId nextListenerId = 1;

  // --- network thread -------------------------------------------------------------------------

  void handshaken(std::uint64_t gen, Object message) override {
    {
      std::lock_guard lock(stateMutex);
      if (gen != generation) return;
      state = State::Connected;
    }
    inbox.push(Incoming{Incoming::Kind::Connected, gen, std::move(message), {}, {}});
  }

  void setToken(std::string token) override {
    std::lock_guard lock(stateMutex);
    resumeToken = std::move(token);
  }

  // Resumes only where settings allow it.
  bool retry(ClientConnection& broken, const std::string& reason) override {
    if (settings.reconnectSeconds <= 0) return false;
    std::string token;
    {
      std::lock_guard lock(stateMutex);
      if (broken.generation != generation || resumeToken.empty()) return false;
      state = State::Connecting;
      token = resumeToken;
    }
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(settings.reconnectSeconds));
    if (broken.resuming) until = broken.retryUntil;  // a resumed link broke again: same window
    inbox.push(Incoming{Incoming::Kind::Retry, broken.generation, {}, reason, {}});
    inbox.log(broken.generation, ClientLogLevel::Info,
              "Client: Link lost (" + reason + "), reconnecting");
    attempt(broken.generation, broken.host, broken.port, token, reason, until);
    return true;
  }

  void attempt(std::uint64_t gen, const std::string& toHost, std::uint16_t toPort,
               const std::string& token, const std::string& reason,
               std::chrono::steady_clock::time_point until) {
    auto next =
        std::make_shared<ClientConnection>(io, settings, inbox, *this, gen, tlsContext.get());
    next->resuming = true;
    next->resumeToken = token;
    next->lostReason = reason;
    next->retryUntil = until;
    {
      std::lock_guard lock(stateMutex);
      if (gen != generation) return;
      ioLink = next;
    }
    next->start(toHost, toPort);
  }

  void retryLater(ClientConnection& failed) override {
    auto wait = std::make_shared<asio::steady_timer>(io, kRetryPause);
    wait->async_wait([this, wait, gen = failed.generation, toHost = failed.host,
                      toPort = failed.port, token = failed.resumeToken, reason = failed.lostReason,
                      until = failed.retryUntil](const asio::error_code& ec) {
      if (!ec) attempt(gen, toHost, toPort, token, reason, until);
    });
  }

  void resumed(std::shared_ptr<ClientConnection> link) override {
    const std::uint64_t gen = link->generation;
    {
      std::lock_guard lock(stateMutex);
      if (gen != generation) return;
      pendingLink = std::move(link);
    }
    inbox.push(Incoming{Incoming::Kind::Resumed, gen, {}, {}, {}});
  }

  void connectionEnded(std::uint64_t gen, Incoming::Kind what, const std::string& reason) override {
    {
      std::lock_guard lock(stateMutex);
      if (gen != generation) return;
      state = State::Disconnected;
    }
    inbox.push(Incoming{what, gen, {}, reason, {}});
  }
  // --- owner's thread -------------------------------------------------------------------------

  // Ends the current link at once; what it had queued is dropped.
  void endLink(bool graceful) {
    std::shared_ptr<ClientConnection> attempts[2];
    bool wasConnected = false;
    {
      std::lock_guard lock(stateMutex);
      wasConnected = state == State::Connected;
      ++generation;
      state = State::Disconnected;
      resumeToken.clear();
      attempts[0] = std::move(ioLink);
      attempts[1] = std::move(pendingLink);
    }
    for (auto& attempt : attempts) {
      if (attempt) asio::post(io, [c = std::move(attempt)] { c->close(); });
    }
    inbox.dropLinkItems();
    if (conn) {
      if (graceful && wasConnected) {
        conn->enqueue(wire::encodeFrame(byeMessage()));
        asio::post(io, [c = conn] { c->closeGracefully(); });
      } else {
        asio::post(io, [c = conn] { c->close(); });
      }
      conn.reset();
    }
    session.forget();
  }

  std::uint64_t currentGeneration() const {
    std::lock_guard lock(stateMutex);
    return generation;
  }

  void warn(std::string text) {
    inbox.log(currentGeneration(), ClientLogLevel::Warning, "Client: " + std::move(text));
  }

  std::optional<Event> eventFor(Incoming& item) {
    switch (item.kind) {
      case Incoming::Kind::Connected: {
        Event e{std::string(event::kConnection)};
        e.set("success", Value(true));
        return e;
      }
      case Incoming::Kind::ConnectFailed: {
        if (conn && conn->generation == item.generation) conn.reset();
        Event e{std::string(event::kConnection)};
        e.set("success", Value(false));
        e.set("errorMessage", Value(item.text));
        return e;
      }
      case Incoming::Kind::Lost: {
        if (conn && conn->generation == item.generation) conn.reset();
        session.forget();
        Event e{std::string(event::kConnectionLost)};
        e.set("reason", Value(item.text));
        return e;
      }
      case Incoming::Kind::Message:
        return session.eventFor(item.message);
      case Incoming::Kind::Retry: {
        Event e{std::string(event::kConnectionRetry)};
        e.set("reason", Value(item.text));
        return e;
      }
      case Incoming::Kind::Resumed: {
        {
          std::lock_guard lock(stateMutex);
          if (!pendingLink) return std::nullopt;
          conn = std::move(pendingLink);
          state = State::Connected;
        }
        return Event{std::string(event::kConnectionResume)};
      }
      case Incoming::Kind::Log: {
        Event e{std::string(logEventType(item.level))};
        e.set("message", Value(std::move(item.text)));
        return e;
      }
    }
    return std::nullopt;
  }

  void dispatch(const Event& e) {
    std::vector<std::shared_ptr<Listener>> targets;
    for (const auto& entry : listeners) {
      if (entry.type == e.type()) targets.push_back(entry.listener);
    }
    for (const auto& target : targets) {
      // A listener removed by an earlier one in this round is no longer called.
      const bool live = std::any_of(listeners.begin(), listeners.end(),
                                    [&](const ListenerEntry& l) { return l.listener == target; });
      if (live) (*target)(e);
    }
  }

  std::size_t processEvents() {
    // A plain link past its handshake is read right here, sparing a hand-over.
    if (conn) conn->readDirect();
    // Most frames have nothing to deliver; they pass without taking the queue's lock.
    if (inbox.probablyEmpty()) return 0;
    std::deque<Incoming> batch = inbox.takeAll();
    if (conn) conn->resumeReadingIfPaused();
    std::size_t delivered = 0;
    for (auto& item : batch) {
      // A listener may have ended the link; what that link had queued is then stale.
      if (item.kind != Incoming::Kind::Log && item.generation != currentGeneration()) continue;
      if (item.kind == Incoming::Kind::Connected) {
        Event handshake{std::string(event::kHandshake)};
        if (auto max = item.message.getInt(key::kMaxFrame)) {
          handshake.set("maxFrame", Value(static_cast<long long>(*max)));
        }
        dispatch(handshake);
        ++delivered;
      }
      if (auto e = eventFor(item)) {
        dispatch(*e);
        ++delivered;
      }
    }
    return delivered;
  }

  bool waitForEvents(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (conn) conn->readDirect();
      if (inbox.hasItems()) return true;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      const int fd = conn && inbox.wakeFd() >= 0 ? conn->watchForOwner() : -1;
      if (fd < 0) {
        // No socket of ours to watch (TLS, a link still connecting, none): the network thread
        // reads and signals.
        return inbox.waitForItems(left);
      }
      // The link is marked as polled: whatever is queued from now on also wakes the poll.
      if (!inbox.hasItems()) {
        std::array<pollfd, 2> watched{pollfd{fd, POLLIN, 0}, pollfd{inbox.wakeFd(), POLLIN, 0}};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        ::poll(watched.data(), watched.size(), static_cast<int>(ms));
        if ((watched[1].revents & POLLIN) != 0) inbox.clearWake();
      }
      inbox.setPolledLink(nullptr);
    }
  }

  bool send(Request request) {
    if (!conn) {
      warn("You are not connected. Request cannot be sent: " + describeRequest(request));
      return false;
    }
    const std::string description = describeRequest(request);
    engine::Result<Object> message = requestMessage(request, session.lastRoom());
    if (!message) {
      warn(message.error());
      return false;
    }
    std::string frame = wire::encodeFrame(message.value());
    if (frame.size() - wire::kHeaderBytes > settings.maxFrameBytes) {
      warn(fmt::format("Request too large to send: {} ({} bytes, limit {})", description,
                       frame.size() - wire::kHeaderBytes, settings.maxFrameBytes));
      return false;
    }
    if (settings.traceFrames) {
      inbox.log(currentGeneration(), ClientLogLevel::Info,
                "Client: sent " + traceText(message.value()));
    }
    conn->post(frame);
    return true;
  }

  asio::ssl::context* tls() {
    if (!settings.useTls) return nullptr;
    if (!tlsContext) {
      tlsContext = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
      asio::error_code ec;
      if (settings.caFile.empty()) {
        tlsContext->set_default_verify_paths(ec);
      } else {
        tlsContext->load_verify_file(settings.caFile, ec);
      }
      if (ec) {
        warn(fmt::format("Could not load TLS trust anchors \"{}\": {}", settings.caFile,
                         ec.message()));
      }
    }
    return tlsContext.get();
  }
};

Client::Client(ClientSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Client::~Client() = default;

void Client::connect(std::string host, std::uint16_t port) {
  impl_->endLink(false);
  std::uint64_t generation;
  {
    std::lock_guard lock(impl_->stateMutex);
    impl_->state = State::Connecting;
    generation = impl_->generation;
  }
  impl_->conn = std::make_shared<ClientConnection>(impl_->io, impl_->settings, impl_->inbox, *impl_,
                                                   generation, impl_->tls());
  // Decided here: the advice may read the owner's settings, which live on this thread.
  std::string refusal;
  if (engine::isReservedInvalidHost(host))
    refusal = engine::refusedHostText(host, impl_->settings.hostAdvice);
  asio::post(impl_->io, [c = impl_->conn, host = std::move(host), port,
                         refusal = std::move(refusal)]() mutable {
    c->start(std::move(host), port, refusal);
  });
}

void Client::disconnect() {
  impl_->endLink(true);
}

void Client::killConnection() {
  impl_->endLink(false);
}

Client::State Client::state() const {
  std::lock_guard lock(impl_->stateMutex);
  return impl_->state;
}

const std::string& Client::currentZone() const {
  return impl_->session.zone();
}

std::shared_ptr<const User> Client::mySelf() const {
  return impl_->session.self();
}

std::shared_ptr<const Room> Client::lastJoinedRoom() const {
  return impl_->session.lastRoom();
}

std::vector<std::shared_ptr<const Room>> Client::joinedRooms() const {
  const auto& rooms = impl_->session.rooms();
  return {rooms.begin(), rooms.end()};
}

std::shared_ptr<const Room> Client::roomByName(std::string_view name) const {
  for (const auto& room : impl_->session.rooms()) {
    if (room->name() == name) return room;
  }
  return nullptr;
}

bool Client::send(Request request) {
  if (state() != State::Connected) {
    impl_->warn("You are not connected. Request cannot be sent: " + describeRequest(request));
    return false;
  }
  return impl_->send(std::move(request));
}

Client::ListenerId Client::addEventListener(std::string_view type, Listener listener) {
  const ListenerId id = impl_->nextListenerId++;
  impl_->listeners.push_back(
      Impl::ListenerEntry{id, std::string(type), std::make_shared<Listener>(std::move(listener))});
  return id;
}

Client::ListenerId Client::addLogListener(ClientLogLevel level, Listener listener) {
  return addEventListener(logEventType(level), std::move(listener));
}

void Client::removeListener(ListenerId id) {
  std::erase_if(impl_->listeners, [id](const Impl::ListenerEntry& e) { return e.id == id; });
}

void Client::removeAllListeners() {
  impl_->listeners.clear();
}

std::size_t Client::processEvents() {
  return impl_->processEvents();
}

bool Client::waitForEvents(std::chrono::milliseconds timeout) {
  return impl_->waitForEvents(timeout);
}

std::size_t Client::pendingCount() const {
  return impl_->inbox.size();
}

const ClientSettings& Client::settings() const {
  return impl_->settings;
}

}  // namespace morvane::sdk::gameserver
