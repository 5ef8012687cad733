/*
 * Runs a game server on one network thread: it keeps zones, rooms and logged-in users, and lets an
 * optional Lua script decide logins and extension requests. An accepted socket becomes a Session;
 * its bytes pass through the frame assembler and decoder to handle(), which dispatches on the
 * message kind, and answers leave through write() and flush(). The script calls back into the same
 * object through the ScriptHost methods, so a session can be logged out or closed while its own
 * request is being handled. Sessions and rooms have no locks; other threads go through
 * onNetworkThread(), read atomic counters or take the log mutex.
 */
#include "tools/devserver/game_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "engine/engine_log.h"
#include "sdk/gameserver/frame_assembler.h"
#include "sdk/gameserver/protocol.h"
#include "sdk/gameserver/wire.h"
#include "tools/devserver/game_script.h"

namespace morvane::tools::devserver {

namespace wire = sdk::gameserver::wire;
namespace kind = sdk::gameserver::protocol::kind;
namespace key = sdk::gameserver::protocol::key;
using asio::ip::tcp;
using sdk::gameserver::Array;
using sdk::gameserver::protocol::ErrorCode;

namespace {

// A write buffer that grew beyond this is freed once sent; a smaller one is kept for the next
// write.
constexpr std::size_t kKeptBufferBytes = 16 * 1024;
constexpr std::size_t kKeptLogLines = 2000;

Value text(std::string_view s) {
  return Value(std::string(s));
}
// std::int64_t is long on some platforms and long long on others; the cast gives Value the same
// type on both.
Value integer(std::int64_t v) {
  return Value(static_cast<long long>(v));
}
Value code(ErrorCode c) {
  return integer(static_cast<std::int64_t>(c));
}

// Starts an outgoing message with its kind; the callers add the other fields.
Object message(std::string_view what) {
  Object m;
  m.set(std::string(key::kKind), text(what));
  return m;
}

}  // namespace

// Ownership runs one way: zones own their rooms and the sessions set owns the sessions, while
// every other Room* and Session* is a plain pointer. Rooms are not removed while the server lives,
// and endSession() logs the user out, which clears the pointers to the session, before it lets the
// session go.
struct GameServer::Impl final : ScriptHost {
  struct Zone;
  struct Room;

  // One connection and, after a login, the user on it. Pending socket and timer handlers hold a
  // shared_ptr to it, so it may outlive its entry in the sessions set; that is why handlers test
  // closed first. A user can outlive the socket: linkBroken() parks the session and resume() gives
  // it a new one.
  struct Session : std::enable_shared_from_this<Session> {
    Session(Impl& server, tcp::socket socket) : server(server), socket(std::move(socket)) {}

    Impl& server;
    tcp::socket socket;  // moved into tls when the server speaks TLS
    std::unique_ptr<asio::ssl::stream<tcp::socket>> tls;
    std::vector<std::uint8_t> tlsBuffer;  // TLS reads need a buffer of their own
    wire::FrameAssembler assembler{server.settings.maxFrameBytes};
    // Frames gather here while writing is being sent. Two strings are needed because appending to
    // the one under async_write could move its bytes.
    std::string outgoing;
    std::string writing;
    bool writeInFlight = false;
    // No more input is read, and flush() ends the session as soon as everything queued has been
    // sent.
    bool closeAfterWrite = false;
    // Set by endSession(), and by resume() on the fresh session whose socket was moved away.
    bool closed = false;
    bool handshaken = false;
    // While set, joinRoom() refuses the user, setUserVariables() stores without announcing, and a
    // broken link ends the session instead of parking it.
    bool loggingIn = false;  // the login script is deciding
    // A broken link whose user is kept for a resume; frames for them wait in outgoing.
    bool parked = false;
    bool overflowed = false;  // more was held back than a resume could deliver
    std::uint64_t link = 0;   // counts sockets; handlers of an earlier socket do nothing
    std::unique_ptr<asio::steady_timer> parkTimer;
    // Made anew at each login and sent with the login answer; a client presents it in its
    // handshake to get the session back.
    std::string resumeToken;
    // The logged-in user, when userId is not 0.
    std::int64_t userId = 0;
    // Unique within the zone, not across zones.
    std::string name;
    Object vars;
    Zone* zone = nullptr;
    // Mirrors Room::members; join() and leave() change both sides together.
    std::vector<Room*> rooms;

    ScriptUser scriptUser() const { return ScriptUser{userId, name, zone ? zone->name : ""}; }

    Object wireUser() const {
      Object u;
      u.set(std::string(key::kId), integer(userId));
      u.set(std::string(key::kName), text(name));
      u.set(std::string(key::kVars), Value(vars));
      return u;
    }

    // Once tls exists, socket has been moved from, so shutdown and close must reach the layer
    // beneath the TLS stream.
    tcp::socket& raw() { return tls ? tls->next_layer() : socket; }

    // Waits for the socket to become readable and only then reads, into the server's shared
    // scratch buffer: an idle connection holds no read buffer at all.
    void readHeader() {
      if (tls) {
        // A pending TLS read holds on to its buffer until it completes, so the scratch buffer that
        // all sessions share cannot serve here.
        tlsBuffer.resize(16 * 1024);
        // self keeps the session alive while the read is pending; gen remembers which socket it
        // was started on, so a result that arrives after a park or resume is dropped.
        tls->async_read_some(
            asio::buffer(tlsBuffer),
            [self = shared_from_this(), gen = link](const asio::error_code& ec, std::size_t n) {
              if (gen == self->link) self->onTlsRead(ec, n);
            });
        return;
      }
      socket.async_wait(tcp::socket::wait_read,
                        [self = shared_from_this(), gen = link](const asio::error_code& ec) {
                          if (gen == self->link) self->onReadable(ec);
                        });
    }

    // Drains the socket through the shared scratch buffer, then waits again. Returning without
    // readHeader() stops reading from this session for good, which is how closed and closing
    // sessions fall silent.
    void onReadable(const asio::error_code& ec) {
      if (closed) return;
      if (ec) return server.linkBroken(*this);
      std::vector<std::uint8_t>& scratch = server.scratch;
      for (;;) {
        asio::error_code readError;
        const std::size_t n = socket.read_some(asio::buffer(scratch), readError);
        // The socket is non-blocking, so an empty one reports this instead of stalling the network
        // thread and every other session with it.
        if (readError == asio::error::would_block || readError == asio::error::try_again) break;
        if (readError) return server.linkBroken(*this);
        // The callback answers false once a frame has closed the session or marked it for closing,
        // so later frames in the same bytes are not wanted.
        const bool ok =
            assembler.feed(scratch.data(), n, [&](const std::uint8_t* body, std::uint32_t size) {
              onFrame(body, size);
              return !closed && !closeAfterWrite;
            });
        // Tested before ok, so a session that is already closing is not refused again. After a
        // resume this session is closed too, and its socket belongs to another one.
        if (closed || closeAfterWrite) return;
        if (!ok) return server.refuse(*this, assembler.error());
        // A short read means the socket is drained for now: 300 bytes into the 65536-byte buffer
        // ends the loop, a full 65536 reads once more. Bytes that arrive in between just make the
        // next wait complete at once.
        if (n < scratch.size()) break;
      }
      readHeader();
    }

    // The TLS counterpart of onReadable(): each completion brings one decrypted piece, so there is
    // no loop.
    void onTlsRead(const asio::error_code& ec, std::size_t n) {
      if (closed) return;
      if (ec) return server.linkBroken(*this);
      const bool ok =
          assembler.feed(tlsBuffer.data(), n, [&](const std::uint8_t* body, std::uint32_t size) {
            onFrame(body, size);
            return !closed && !closeAfterWrite;
          });
      if (closed || closeAfterWrite) return;
      if (!ok) return server.refuse(*this, assembler.error());
      readHeader();
    }

    // Turns one complete frame body into a message. A body that does not decode ends the
    // connection, while an unknown kind in handle() only earns an error answer.
    void onFrame(const std::uint8_t* body, std::uint32_t size) {
      wire::DecodeResult decoded = wire::decodeBody(body, size);
      if (!decoded.message) return server.refuse(*this, "malformed frame: " + decoded.error);
      server.handle(*this, *decoded.message);
    }

    // The way out for every frame. It only queues and starts a write, never ending the session
    // itself, so callers may loop over rooms and sessions while calling it.
    void write(std::string_view frame) {
      if (closed) return;
      // Nothing drains outgoing while parked, so it is capped. With a limit of 1000 bytes and 900
      // held, a frame of 200 is dropped and overflowed is set; resume() then refuses, since the
      // client would miss a frame.
      if (parked && outgoing.size() + frame.size() > server.settings.maxFrameBytes) {
        overflowed = true;
        return;
      }
      outgoing.append(frame);
      flush();
    }

    // Keeps one write in flight at a time. The completion handler calls it again, so whatever
    // gathered meanwhile goes out as one write, in order.
    void flush() {
      if (writeInFlight || closed || parked) return;
      if (outgoing.empty()) {
        // Reached only when all queued frames are sent, so a final error or close message gets out
        // before the socket is closed.
        if (closeAfterWrite) server.endSession(*this);
        return;
      }
      // writing is empty at this point, so the swap hands over all queued bytes without copying
      // and leaves outgoing empty for new frames.
      writing.swap(outgoing);
      writeInFlight = true;
      auto done = [self = shared_from_this(), gen = link](const asio::error_code& ec, std::size_t) {
        if (gen != self->link) return;  // the link broke and was parked meanwhile
        self->writeInFlight = false;
        // clear() would keep the capacity. After one 200 KiB burst the swap with a temporary gives
        // that memory back; a buffer of 3 KiB stays for reuse.
        if (self->writing.capacity() > kKeptBufferBytes) {
          std::string().swap(self->writing);
        } else {
          self->writing.clear();
        }
        if (ec) return self->server.linkBroken(*self);
        self->flush();
      };
      if (tls) {
        asio::async_write(*tls, asio::buffer(writing), std::move(done));
      } else {
        asio::async_write(socket, asio::buffer(writing), std::move(done));
      }
    }
  };

  // Held by unique_ptr in its zone, so its address stays the same when the zone's vector grows;
  // roomsById and Session::rooms rely on that.
  struct Room {
    std::int64_t id;
    std::string name;
    std::string group;
    Object vars;
    // 0 means no limit.
    std::size_t maxUsers = 0;
    // Users of the zone are put into the room right after their login answer.
    bool autoJoin = false;
    Zone* zone = nullptr;
    std::vector<Session*> members;

    // Needs zone to be set, which addRoom() does for every room.
    ScriptRoom scriptRoom() const { return ScriptRoom{id, name, group, zone->name}; }
  };

  struct Zone {
    std::string name;
    std::vector<std::unique_ptr<Room>> rooms;
    std::map<std::string, Session*, std::less<>> usersByName;
  };

  // The work guard keeps io.run() from returning while nothing is pending; stop() resets it. The
  // guard and acceptor are built from io, so io must be declared before them.
  explicit Impl(GameServerSettings s)
      : settings(std::move(s)), work(asio::make_work_guard(io)), acceptor(io) {}

  GameServerSettings settings;
  // Declared ahead of the timers, sessions and acceptor, because members are destroyed in reverse
  // order and those must go before their io_context.
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  tcp::acceptor acceptor;
  std::thread thread;
  // Null when no script is configured; each use checks for that.
  std::unique_ptr<GameScript> script;
  std::unique_ptr<asio::ssl::context> tlsContext;
  // The port really bound, which differs from settings.port when that is 0 and the system picks
  // one.
  std::uint16_t boundPort = 0;
  // Shared by all plain TCP sessions. Its contents are valid only until the next read, so nothing
  // may keep a pointer into it.
  std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(64 * 1024);

  // Network thread only.
  bool answerHeartbeats = true;
  // Holds back answers sent through sendReply(); zero sends them at once.
  std::chrono::milliseconds delay{0};
  // Starts at 1 because a userId of 0 means that nobody is logged in.
  std::int64_t nextUserId = 1;
  std::int64_t nextRoomId = 1;
  std::mt19937_64 random{std::random_device{}()};
  std::vector<std::unique_ptr<Zone>> zones;
  std::map<std::int64_t, Room*> roomsById;
  std::map<std::int64_t, Session*> usersById;
  std::set<std::shared_ptr<Session>> sessions;
  // Erasing an entry destroys its timer, which also cancels the wait.
  std::map<std::int64_t, std::unique_ptr<asio::steady_timer>> scriptTimers;
  // Replies held back by the response delay; stop() cancels them, or the loop would wait them out.
  std::set<std::shared_ptr<asio::steady_timer>> delayedReplies;

  // Open sockets only: a parked session is subtracted when its link breaks.
  std::atomic<std::size_t> connections{0};
  // Logged-in users, parked ones included, so it can exceed connections.
  std::atomic<std::size_t> users{0};
  // Guards logLines, which the network thread, the thread calling start() and readers of
  // logLines() all touch.
  mutable std::mutex logMutex;
  std::deque<std::string> logLines;

  // --- set-up ---------------------------------------------------------------------------------

  Room& addRoom(Zone& zone, const RoomConfig& config) {
    // Does not check whether the name is taken; onJoin() and createRoom() look it up before they
    // call this.
    auto room = std::make_unique<Room>();
    room->id = nextRoomId++;
    room->name = config.name;
    room->group = config.groupId;
    room->vars = config.variables;
    room->maxUsers = config.maxUsers;
    room->autoJoin = config.autoJoin;
    room->zone = &zone;
    // The raw pointer is taken before the unique_ptr moves; moving it does not move the room.
    roomsById[room->id] = room.get();
    zone.rooms.push_back(std::move(room));
    return *zone.rooms.back();
  }

  Zone& addZone(const std::string& name) {
    zones.push_back(std::make_unique<Zone>());
    zones.back()->name = name;
    return *zones.back();
  }

  // Gives an empty string on success, else the error. Everything before the thread starts runs on
  // the caller's thread, and a failing script or certificate returns before a port is opened.
  std::string start() {
    for (const auto& zoneConfig : settings.zones) {
      Zone& zone = addZone(zoneConfig.name);
      for (const auto& roomConfig : zoneConfig.rooms) addRoom(zone, roomConfig);
    }
    // The zones already exist here, so the script's top-level code can find them and create rooms.
    // When both a file and inline text are set, the file is used.
    if (!settings.script.empty() || !settings.scriptText.empty()) {
      script = std::make_unique<GameScript>(*this);
      std::string error = settings.script.empty()
                              ? script->loadText(settings.scriptText, "game script")
                              : script->load(settings.script);
      if (!error.empty()) return error;
    }
    asio::error_code ec;
    // A certificate file turns TLS on for every connection; without one the server speaks plain
    // TCP.
    if (!settings.tlsCertificateFile.empty()) {
      tlsContext = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
      tlsContext->use_certificate_chain_file(settings.tlsCertificateFile.string(), ec);
      if (!ec) {
        tlsContext->use_private_key_file(settings.tlsPrivateKeyFile.string(),
                                         asio::ssl::context::pem, ec);
      }
      if (ec) {
        return fmt::format("game server: TLS certificate {} / key {}: {}",
                           settings.tlsCertificateFile.string(),
                           settings.tlsPrivateKeyFile.string(), ec.message());
      }
    }
    const auto address = asio::ip::make_address(settings.host, ec);
    if (ec)
      return fmt::format("game server: bad host address \"{}\": {}", settings.host, ec.message());
    tcp::endpoint endpoint(address, settings.port);
    acceptor.open(endpoint.protocol(), ec);
    // Must come before bind. It lets a restarted server take its port again while connections of
    // the previous run still linger in the system. Each step runs only if the ones before it
    // succeeded, so ec holds the first failure.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      return fmt::format("game server: cannot listen on {}:{}: {}", settings.host, settings.port,
                         ec.message());
    }
    // Read back from the socket: settings.port 0 may become 49731, for example.
    boundPort = acceptor.local_endpoint().port();
    accept();
    thread = std::thread([this] { io.run(); });
    log(fmt::format("listening on {}:{}", settings.host, boundPort));
    return {};
  }

  // Does nothing before a successful start or on a second call, since the thread is not joinable
  // then. It joins the network thread, so it must be called from another one.
  void stop() {
    if (!thread.joinable()) return;
    asio::post(io, [this] {
      asio::error_code ignored;
      acceptor.close(ignored);
      // endSession() erases from sessions, so the loop walks a copy, which also keeps each session
      // alive meanwhile.
      auto live = sessions;
      for (const auto& session : live) endSession(*session);
      scriptTimers.clear();  // pending timers would keep the loop running
      // Cancelling only queues the handlers, which erase themselves from the set later, so this
      // loop is not disturbed.
      for (const auto& timer : delayedReplies) timer->cancel();
    });
    // With the guard gone, run() returns once the posted clean-up and the cancelled handlers have
    // finished; only then does join() return.
    work.reset();
    thread.join();
  }

  // Accepts one connection and then calls itself for the next. A failed accept is logged and the
  // chain goes on, unless the acceptor was closed, as stop() does.
  void accept() {
    acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
      if (ec) {
        if (ec != asio::error::operation_aborted) log("accept failed: " + ec.message());
        if (!acceptor.is_open()) return;
      } else {
        asio::error_code ignored;
        // Sends small frames at once instead of letting the system gather them.
        socket.set_option(tcp::no_delay(true), ignored);
        // The read loop in onReadable() relies on this to learn that the socket is empty.
        socket.non_blocking(true, ignored);
        auto session = std::make_shared<Session>(*this, std::move(socket));
        // From here on the set keeps the session alive; endSession() takes it out again.
        sessions.insert(session);
        ++connections;
        if (tlsContext) {
          // The stream takes the socket over, so later code must go through raw().
          session->tls = std::make_unique<asio::ssl::stream<tcp::socket>>(
              std::move(session->socket), *tlsContext);
          session->tls->async_handshake(
              asio::ssl::stream_base::server, [session](const asio::error_code& handshakeError) {
                // stop() or a dropped connection may have ended the session while the handshake
                // was running.
                if (session->closed) return;
                if (handshakeError) {
                  session->server.log("TLS handshake failed: " + handshakeError.message());
                  return session->server.endSession(*session);
                }
                session->readHeader();
              });
        } else {
          session->readHeader();
        }
      }
      accept();
    });
  }

  // --- logging --------------------------------------------------------------------------------

  void log(const std::string& line) override {
    {
      // The lock covers only the line buffer and is released before the engine log is called, so
      // readers of logLines() do not wait for that.
      std::lock_guard lock(logMutex);
      logLines.push_back(line);
      if (logLines.size() > kKeptLogLines) logLines.pop_front();
    }
    if (!settings.quiet) engine::EngineLog::instance().log("Game server: " + line);
  }

  // --- sessions -------------------------------------------------------------------------------

  void send(Session& s, const Object& m) { s.write(wire::encodeFrame(m)); }

  // Replies to requests wait the configured delay (a slow server, for tests).
  void sendReply(Session& s, const Object& m) {
    // Only frames sent through here wait. A broadcast sent during the delay goes straight out and
    // reaches the client before the reply.
    if (delay.count() <= 0) return send(s, m);
    auto timer = std::make_shared<asio::steady_timer>(io, delay);
    // The set lets stop() find the timer, and the handler's own copy keeps it alive until it has
    // run.
    delayedReplies.insert(timer);
    // The message is encoded now, so later changes to variables or rooms do not alter the delayed
    // reply.
    timer->async_wait([this, timer, self = s.shared_from_this(),
                       frame = wire::encodeFrame(m)](const asio::error_code& ec) {
      delayedReplies.erase(timer);
      // A cancelled timer sends nothing. If the session closed during the wait, write() drops the
      // frame.
      if (!ec) self->write(frame);
    });
  }

  void sendError(Session& s, std::string_view what, ErrorCode c, const std::string& text_) {
    Object m = message(what);
    m.set(std::string(key::kCode), code(c));
    m.set(std::string(key::kMessage), text(text_));
    send(s, m);
  }

  // Answers a protocol violation: the client is told why, then the connection ends. The flag is
  // set after the error is queued, so the completion of that write normally ends the session; the
  // extra flush() covers the case where nothing is left to send.
  void refuse(Session& s, const std::string& why) {
    log(fmt::format("closing {}: {}", s.userId != 0 ? s.name : "a connection", why));
    sendError(s, kind::kError, ErrorCode::BadRequest, why);
    s.closeAfterWrite = true;
    s.flush();
  }

  // The same ending as refuse(), with a close message and a reason. closeAfterWrite also rules out
  // parking, so the user cannot resume afterwards.
  void closeGracefully(Session& s, const std::string& reason) {
    Object m = message(kind::kClose);
    m.set(std::string(key::kReason), text(reason));
    send(s, m);
    s.closeAfterWrite = true;
    s.flush();
  }

  // The final end of a session, harmless to repeat. The logout comes first because leaving rooms
  // and the script's onUserGone need the user, zone and rooms intact.
  void endSession(Session& s) {
    if (s.closed) return;
    logoutUser(s);
    s.closed = true;
    if (s.parkTimer) s.parkTimer->cancel();
    asio::error_code ignored;
    s.raw().shutdown(tcp::socket::shutdown_both, ignored);
    s.raw().close(ignored);
    // linkBroken() already subtracted a parked session.
    if (!s.parked) --connections;
    // This may release the last owner, so callers must not touch the session afterwards unless
    // they hold a shared_ptr to it.
    sessions.erase(s.shared_from_this());
  }

  // The socket failed or was cut. A logged-in user may be kept for a while so the client can
  // resume; otherwise the session ends here.
  void linkBroken(Session& s) {
    if (s.closed || s.parked) return;
    // Not kept for a resume: a link without a user, a server with resuming off, a session already
    // closing, and a login still undecided, for which the client has no token yet.
    if (s.userId == 0 || settings.resumeSeconds <= 0 || s.closeAfterWrite || s.loggingIn) {
      return endSession(s);
    }
    s.parked = true;
    // From now on handlers of the old socket see a different number and do nothing, even if they
    // are already queued.
    ++s.link;
    asio::error_code ignored;
    s.raw().shutdown(tcp::socket::shutdown_both, ignored);
    s.raw().close(ignored);
    // Bytes on their way when the link broke are lost with it; a resumed link starts clean.
    s.writeInFlight = false;
    s.writing.clear();
    // Half a frame left from the old link would otherwise be joined to the first bytes of the new
    // one. outgoing stays, as its frames were not yet handed to the socket.
    s.assembler = wire::FrameAssembler(settings.maxFrameBytes);
    --connections;
    // The double keeps fractions: resumeSeconds 2.5 waits 2500 ms.
    s.parkTimer = std::make_unique<asio::steady_timer>(
        io, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(settings.resumeSeconds)));
    s.parkTimer->async_wait(
        [this, self = s.shared_from_this(), gen = s.link](const asio::error_code& ec) {
          // cancel() cannot recall an expiry that is already queued. A resume raises link, so such
          // a late handler does not log out a user who came back, nor one who was parked again.
          if (!ec && self->parked && self->link == gen) {
            log(fmt::format("{} did not come back; logged out", self->name));
            endSession(*self);
          }
        });
    log(fmt::format("link of {} broke; kept {} s for a resume", s.name, settings.resumeSeconds));
  }

  // A fresh link presents the token of a parked session: the parked session takes its socket.
  bool resume(Session& fresh, const std::string& token) {
    // A token matches only a session that is parked now; one whose old link still looks alive is
    // not taken over.
    Session* parked = nullptr;
    for (const auto& [id, candidate] : usersById) {
      if (candidate->parked && candidate->resumeToken == token) parked = candidate;
    }
    if (parked == nullptr) return false;
    // Frames are missing from what was held, so the user is logged out and the client has to log
    // in again.
    if (parked->overflowed) {
      endSession(*parked);
      return false;
    }
    parked->socket = std::move(fresh.socket);
    parked->tls = std::move(fresh.tls);
    // Marked closed by hand instead of through endSession(), which would shut the socket just
    // handed over. The connection count stays right: the fresh link was counted on accept, the
    // parked one subtracted when it broke.
    fresh.closed = true;
    sessions.erase(fresh.shared_from_this());
    // Must be cleared before the sends below, or write() would hold those frames back too.
    parked->parked = false;
    parked->parkTimer->cancel();
    // Retires the handlers of the parked period, the park timer's among them.
    ++parked->link;
    parked->handshaken = true;
    // Taken out first so that the handshake answer leads and the held frames follow in their old
    // order. The clear() is needed because a moved-from string has no specified content.
    std::string held = std::move(parked->outgoing);
    parked->outgoing.clear();
    Object hello = message(kind::kHandshake);
    hello.set(std::string(key::kVersionKey), integer(sdk::gameserver::protocol::kVersion));
    hello.set(std::string(key::kMaxFrame),
              integer(static_cast<std::int64_t>(settings.maxFrameBytes)));
    hello.set(std::string(key::kResumed), Value(true));
    send(*parked, hello);
    parked->write(held);
    parked->readHeader();
    log(fmt::format("{} resumed the session", parked->name));
    return true;
  }

  // Ends the login but not the connection, so the client may log in again. The script hears of it
  // after the rooms are left and while the id can still be looked up.
  void logoutUser(Session& s) {
    if (s.userId == 0) return;
    // leave() erases from s.rooms, so the loop needs a copy.
    auto rooms = s.rooms;
    for (Room* room : rooms) leave(s, *room, false);
    if (script) script->onUserGone(s.scriptUser());
    s.zone->usersByName.erase(s.name);
    usersById.erase(s.userId);
    s.userId = 0;
    s.zone = nullptr;
    s.vars = Object{};
    --users;
  }

  // Two 64-bit numbers as 32 hex digits; the zero padding fixes the width, so 255 becomes
  // 00000000000000ff.
  std::string newToken() {
    std::uniform_int_distribution<std::uint64_t> pick;
    return fmt::format("{:016x}{:016x}", pick(random), pick(random));
  }

  // --- rooms ----------------------------------------------------------------------------------

  Object wireRoom(const Room& room) const {
    // The full picture a joining client gets. join() adds the user first, so they find themselves
    // in the member list.
    Object r;
    r.set(std::string(key::kId), integer(room.id));
    r.set(std::string(key::kName), text(room.name));
    r.set(std::string(key::kGroup), text(room.group));
    r.set(std::string(key::kVars), Value(room.vars));
    Array members;
    for (const Session* member : room.members) members.emplace_back(member->wireUser());
    r.set(std::string(key::kUsers), Value(std::move(members)));
    return r;
  }

  // Sends bytes encoded once to every member; a null except leaves nobody out. Frames for parked
  // members are held for their resume.
  void broadcastFrame(const Room& room, const std::string& frame, const Session* except) {
    for (Session* member : room.members) {
      if (member != except) member->write(frame);
    }
  }

  // Gives an empty string or the reason for refusal. For a user already in the room, others are
  // not told again and the limit is not checked, but the room is sent once more and the script
  // hook runs.
  std::string join(Session& s, Room& room) {
    if (std::find(s.rooms.begin(), s.rooms.end(), &room) == s.rooms.end()) {
      // With maxUsers 4, the fifth user is refused.
      if (room.maxUsers != 0 && room.members.size() >= room.maxUsers) {
        return fmt::format("room \"{}\" is full", room.name);
      }
      room.members.push_back(&s);
      s.rooms.push_back(&room);
      Object enter = message(kind::kUserEnter);
      enter.set(std::string(key::kRoom), integer(room.id));
      enter.set(std::string(key::kUser), Value(s.wireUser()));
      broadcastFrame(room, wire::encodeFrame(enter), &s);
    }
    Object joined = message(kind::kRoomJoin);
    joined.set(std::string(key::kRoom), Value(wireRoom(room)));
    send(s, joined);
    // Last, so whatever the script sends arrives after the room itself.
    if (script) script->onJoinRoom(s.scriptUser(), room.scriptRoom());
    return {};
  }

  // Does nothing if the user is not in the room. The exit goes to the remaining members, as the
  // user is already removed; tellUser decides whether they get a confirmation, which a logout
  // skips.
  void leave(Session& s, Room& room, bool tellUser) {
    auto it = std::find(s.rooms.begin(), s.rooms.end(), &room);
    if (it == s.rooms.end()) return;
    s.rooms.erase(it);
    std::erase(room.members, &s);
    Object exit = message(kind::kUserExit);
    exit.set(std::string(key::kRoom), integer(room.id));
    exit.set(std::string(key::kUser), integer(s.userId));
    broadcastFrame(room, wire::encodeFrame(exit), nullptr);
    if (tellUser) {
      Object left = message(kind::kRoomLeave);
      left.set(std::string(key::kRoom), integer(room.id));
      send(s, left);
    }
    // Runs after the removal, so a script listing the room's users no longer sees this one.
    if (script) script->onLeaveRoom(s.scriptUser(), room.scriptRoom());
  }

  Room* roomInZone(Zone& zone, std::string_view name) {
    for (auto& room : zone.rooms) {
      if (room->name == name) return room.get();
    }
    return nullptr;
  }

  // --- requests -------------------------------------------------------------------------------

  void handle(Session& s, Object& m) {
    const std::string* what = m.getText(key::kKind);
    if (what == nullptr) return refuse(s, "a message without a kind");
    // The first message must be a handshake. Later ones are not special: a second handshake ends
    // in the unknown-kind error below.
    if (!s.handshaken) {
      if (*what != kind::kHandshake) return refuse(s, "\"" + *what + "\" before the handshake");
      if (const std::string* token = m.getText(key::kResume)) {
        // On success s has lost its socket and must not be used further. A failed resume continues
        // as an ordinary handshake whose answer says that nothing was resumed.
        if (resume(s, *token)) return;
      }
      s.handshaken = true;
      Object hello = message(kind::kHandshake);
      hello.set(std::string(key::kVersionKey), integer(sdk::gameserver::protocol::kVersion));
      hello.set(std::string(key::kMaxFrame),
                integer(static_cast<std::int64_t>(settings.maxFrameBytes)));
      if (m.contains(key::kResume)) hello.set(std::string(key::kResumed), Value(false));
      return send(s, hello);
    }
    if (*what == kind::kExtension) return onExtension(s, m);
    if (*what == kind::kLogin) return onLogin(s, m);
    if (*what == kind::kLogout) {
      if (s.userId == 0) return sendError(s, kind::kError, ErrorCode::NotLoggedIn, "not logged in");
      // Copied first, because logoutUser() clears s.zone.
      const std::string zone = s.zone->name;
      logoutUser(s);
      Object out = message(kind::kLogout);
      out.set(std::string(key::kZone), text(zone));
      return send(s, out);
    }
    if (*what == kind::kJoin) return onJoin(s, m);
    if (*what == kind::kLeave) {
      // A missing room number becomes -1, which matches nothing since ids start at 1.
      auto it = roomsById.find(m.getInt(key::kRoom).value_or(-1));
      if (s.userId == 0 || it == roomsById.end()) {
        return sendError(s, kind::kError, ErrorCode::NotInRoom, "not in that room");
      }
      return leave(s, *it->second, true);
    }
    if (*what == kind::kPublic) return onPublic(s, m);
    if (*what == kind::kBye) {
      s.closeAfterWrite = true;
      // Ends the session now, or after the pending output is sent.
      return s.flush();
    }
    sendError(s, kind::kError, ErrorCode::BadRequest, "unknown message kind \"" + *what + "\"");
  }

  void onLogin(Session& s, Object& m) {
    // A refused login leaves the connection open, so the client can try again.
    auto refuseLogin = [&](ErrorCode c, const std::string& why) {
      sendError(s, kind::kLoginError, c, why);
    };
    if (s.userId != 0) return refuseLogin(ErrorCode::AlreadyLoggedIn, "already logged in");
    const std::string* zoneName = m.getText(key::kZone);
    const std::string* userName = m.getText(key::kUser);
    const std::string* password = m.getText(key::kPassword);
    if (zoneName == nullptr || userName == nullptr) {
      return refuseLogin(ErrorCode::BadRequest, "login needs a zone and a user name");
    }
    Zone* zone = nullptr;
    for (auto& z : zones) {
      if (z->name == *zoneName) zone = z.get();
    }
    // With no zones configured, a zone is created the first time somebody names it; otherwise only
    // the configured ones exist.
    if (zone == nullptr) {
      if (!settings.zones.empty()) {
        return refuseLogin(ErrorCode::UnknownZone,
                           fmt::format("zone \"{}\" does not exist", *zoneName));
      }
      zone = &addZone(*zoneName);
    }
    const std::int64_t id = nextUserId++;
    // An empty name becomes one made from the id, such as Guest#7. The id is used up even if the
    // login is then refused.
    std::string name = userName->empty() ? fmt::format("Guest#{}", id) : *userName;
    // A parked user still holds the name, so until the resume time runs out the client must resume
    // rather than log in again.
    if (zone->usersByName.contains(name)) {
      return refuseLogin(ErrorCode::NameTaken,
                         fmt::format("user \"{}\" is already logged in", name));
    }
    // The user exists while the script decides, so it may set their variables; those travel
    // with the login answer.
    s.userId = id;
    s.name = std::move(name);
    s.zone = zone;
    s.loggingIn = true;
    zone->usersByName[s.name] = &s;
    usersById[id] = &s;
    ++users;
    std::optional<Object> data;
    if (script) {
      const Object* params = m.getObject(key::kParams);
      auto verdict =
          script->onLogin(s.scriptUser(), password != nullptr ? *password : std::string(),
                          params != nullptr ? *params : Object{});
      // The script may have dropped or closed this very user while deciding. The verdict no longer
      // matters then, and the registration has already been undone.
      if (s.closed || s.userId != id) return;
      // Undoes the registration step by step instead of calling logoutUser(), so onUserGone does
      // not run for a user who was never let in.
      if (!verdict.accepted) {
        s.loggingIn = false;
        zone->usersByName.erase(s.name);
        usersById.erase(id);
        s.userId = 0;
        s.zone = nullptr;
        s.vars = Object{};
        --users;
        return refuseLogin(static_cast<ErrorCode>(verdict.code), verdict.message);
      }
      data = std::move(verdict.data);
    }
    s.loggingIn = false;
    s.resumeToken = newToken();
    Object out = message(kind::kLogin);
    out.set(std::string(key::kZone), text(zone->name));
    out.set(std::string(key::kUser), Value(s.wireUser()));
    out.set(std::string(key::kToken), text(s.resumeToken));
    if (data) out.set(std::string(key::kData), Value(std::move(*data)));
    send(s, out);
    // Follows the login answer, so the client knows its user before rooms arrive. userId is tested
    // on every round because a script's join hook may remove the user.
    for (auto& room : zone->rooms) {
      if (room->autoJoin && s.userId != 0) join(s, *room);
    }
  }

  void onJoin(Session& s, Object& m) {
    if (s.userId == 0) {
      return sendError(s, kind::kRoomJoinError, ErrorCode::NotLoggedIn, "not logged in");
    }
    const std::string* name = m.getText(key::kRoom);
    if (name == nullptr)
      return sendError(s, kind::kRoomJoinError, ErrorCode::BadRequest, "no room");
    Room* room = roomInZone(*s.zone, *name);
    // Without configured zones a room is created on its first join, as zones are on the first
    // login.
    if (room == nullptr && settings.zones.empty()) {
      RoomConfig config;
      config.name = *name;
      room = &addRoom(*s.zone, config);
    }
    if (room == nullptr) {
      return sendError(s, kind::kRoomJoinError, ErrorCode::UnknownRoom,
                       fmt::format("room \"{}\" does not exist", *name));
    }
    if (std::string error = join(s, *room); !error.empty()) {
      sendError(s, kind::kRoomJoinError, ErrorCode::RoomFull, error);
    }
  }

  // Passes a chat message on to everyone in the room, the sender included. The sender must be a
  // member.
  void onPublic(Session& s, Object& m) {
    auto it = roomsById.find(m.getInt(key::kRoom).value_or(-1));
    if (s.userId == 0 || it == roomsById.end() ||
        std::find(s.rooms.begin(), s.rooms.end(), it->second) == s.rooms.end()) {
      return sendError(s, kind::kError, ErrorCode::NotInRoom, "public message outside a room");
    }
    Object out = message(kind::kPublic);
    out.set(std::string(key::kRoom), integer(it->second->id));
    out.set(std::string(key::kSender), integer(s.userId));
    const std::string* textValue = m.getText(key::kMessage);
    out.set(std::string(key::kMessage), text(textValue != nullptr ? *textValue : ""));
    // Anything but an object is replaced by an empty one, so receivers always find an object here.
    // Moving is fine because the message is not used afterwards.
    Value* data = m.find(key::kData);
    out.set(std::string(key::kData),
            data != nullptr && data->asObject() ? std::move(*data) : Value(Object{}));
    broadcastFrame(*it->second, wire::encodeFrame(out), nullptr);
  }

  void onExtension(Session& s, Object& m) {
    const std::string* cmdText = m.getText(key::kCmd);
    const std::string cmd = cmdText != nullptr ? *cmdText : std::string();
    Object reply = message(kind::kExtension);
    reply.set(std::string(key::kCmd), text(cmd));
    // Heartbeats are answered before the login check and do not reach the script. With answers
    // switched off they are ignored silently.
    if (cmd == "hb") {
      if (answerHeartbeats) sendReply(s, reply);
      return;
    }
    // Errors for extension requests travel inside an extension reply under the same command, not
    // as an error message.
    if (s.userId == 0) {
      Object body;
      body.set("c", code(ErrorCode::NotLoggedIn));
      body.set("e", text("log in before sending extension requests"));
      reply.set(std::string(key::kParams), Value(std::move(body)));
      return sendReply(s, reply);
    }
    Value* params = m.find(key::kParams);
    Object empty;
    // Refers to the object inside the message, without a copy, so it can be moved into an echo
    // reply below.
    Object& body = params != nullptr && params->asObject() ? *params->asObject() : empty;
    std::optional<std::int64_t> roomId = m.getInt(key::kRoom);
    Room* room = nullptr;
    if (roomId) {
      // An unknown id gives the script no room, yet the reply still carries the id the client
      // sent.
      if (auto it = roomsById.find(*roomId); it != roomsById.end()) room = it->second;
      reply.set(std::string(key::kRoom), integer(*roomId));
    }
    // Without a handler the server echoes: a request with {n = 1} gets {n = 1} back under its
    // command.
    if (!script || !script->hasExtensionHandler()) {
      reply.set(std::string(key::kParams), Value(std::move(body)));
      return sendReply(s, reply);
    }
    // Remembered because the script can end this login during the call; the comparison afterwards
    // tells whether the same user is still there.
    const std::int64_t userId = s.userId;
    std::optional<ScriptRoom> scriptRoom;
    if (room != nullptr) scriptRoom = room->scriptRoom();
    auto result =
        script->onExtension(s.scriptUser(), cmd, body, scriptRoom ? &*scriptRoom : nullptr);
    if (s.closed || s.userId != userId) return;  // the script closed or logged the user out
    if (!result.error.empty()) {
      log(fmt::format("onExtension(\"{}\") failed: {}", cmd, result.error));
      Object error;
      if (auto i = body.getInt("i")) error.set("i", integer(*i));
      error.set("c", code(ErrorCode::ScriptError));
      error.set("e", text("script error: " + result.error));
      reply.set(std::string(key::kParams), Value(std::move(error)));
      return sendReply(s, reply);
    }
    // A script that returns nil sends no automatic reply; it may have answered through
    // server.reply instead.
    if (result.reply) {
      reply.set(std::string(key::kParams), Value(std::move(*result.reply)));
      sendReply(s, reply);
    }
  }

  // --- what the script may do (network thread) ------------------------------------------------

  Session* user(std::int64_t id) const {
    auto it = usersById.find(id);
    return it == usersById.end() ? nullptr : it->second;
  }

  Room* room(std::int64_t id) const {
    auto it = roomsById.find(id);
    return it == roomsById.end() ? nullptr : it->second;
  }

  static std::string noUser(std::int64_t id) { return fmt::format("no user {}", id); }
  static std::string noRoom(std::int64_t id) { return fmt::format("no room {}", id); }

  // Called by the script at any time, not just during a request. Like the other calls below it
  // returns an empty string on success, and it is subject to the response delay.
  std::string reply(std::int64_t userId, const std::string& cmd, Object params,
                    std::optional<std::int64_t> roomId) override {
    Session* s = user(userId);
    if (s == nullptr) return noUser(userId);
    Object out = message(kind::kExtension);
    out.set(std::string(key::kCmd), text(cmd));
    out.set(std::string(key::kParams), Value(std::move(params)));
    if (roomId) out.set(std::string(key::kRoom), integer(*roomId));
    sendReply(*s, out);
    return {};
  }

  // Unlike reply(), not held back by the response delay.
  std::string broadcast(std::int64_t roomId, const std::string& cmd, Object params) override {
    Room* r = room(roomId);
    if (r == nullptr) return noRoom(roomId);
    Object out = message(kind::kExtension);
    out.set(std::string(key::kCmd), text(cmd));
    out.set(std::string(key::kParams), Value(std::move(params)));
    out.set(std::string(key::kRoom), integer(roomId));
    broadcastFrame(*r, wire::encodeFrame(out), nullptr);
    return {};
  }

  // Removals come last, so a name in both lists ends up removed: setting {hp = 5} and removing hp
  // leaves no hp.
  static void applyVariables(Object& target, const Object& vars,
                             const std::vector<std::string>& removed) {
    for (const auto& entry : vars.entries()) target.set(entry.key, entry.value);
    for (const auto& name : removed) target.remove(name);
  }

  static Value names(const std::vector<std::string>& list) {
    Array array;
    for (const auto& name : list) array.emplace_back(name);
    return Value(std::move(array));
  }

  std::string setUserVariables(std::int64_t userId, Object vars,
                               std::vector<std::string> removed) override {
    Session* s = user(userId);
    if (s == nullptr) return noUser(userId);
    applyVariables(s->vars, vars, removed);
    // The login answer will carry the variables, so no update is sent before the client knows its
    // user.
    if (s->loggingIn) return {};
    Object out = message(kind::kUserVars);
    out.set(std::string(key::kUser), integer(userId));
    out.set(std::string(key::kVars), Value(std::move(vars)));
    out.set(std::string(key::kRemoved), names(removed));
    // The user and everyone who shares a room with them hear of it, once each.
    std::set<Session*> audience{s};
    // The set removes duplicates: someone who shares two rooms with the user gets one frame.
    for (Room* r : s->rooms) audience.insert(r->members.begin(), r->members.end());
    const std::string frame = wire::encodeFrame(out);
    for (Session* member : audience) member->write(frame);
    return {};
  }

  std::string setRoomVariables(std::int64_t roomId, Object vars,
                               std::vector<std::string> removed) override {
    Room* r = room(roomId);
    if (r == nullptr) return noRoom(roomId);
    applyVariables(r->vars, vars, removed);
    Object out = message(kind::kRoomVars);
    out.set(std::string(key::kRoom), integer(roomId));
    out.set(std::string(key::kVars), Value(std::move(vars)));
    out.set(std::string(key::kRemoved), names(removed));
    broadcastFrame(*r, wire::encodeFrame(out), nullptr);
    return {};
  }

  std::string joinRoom(std::int64_t userId, std::int64_t roomId) override {
    Session* s = user(userId);
    if (s == nullptr) return noUser(userId);
    Room* r = room(roomId);
    if (r == nullptr) return noRoom(roomId);
    // Room ids count across the whole server, so an id alone does not prove that the room is in
    // the user's zone.
    if (r->zone != s->zone) return fmt::format("room {} is in another zone", roomId);
    // Joining now would send the room before the login answer.
    if (s->loggingIn) return "the user is still logging in";
    return join(*s, *r);
  }

  // Adds a room to an existing zone, where its name must be new; the same name may exist in
  // another zone.
  std::string createRoom(const std::string& zoneName, const std::string& name,
                         const std::string& group, std::size_t maxUsers) override {
    if (name.empty()) return "a room needs a name";
    for (auto& z : zones) {
      if (z->name != zoneName) continue;
      for (const auto& r : z->rooms) {
        if (r->name == name)
          return fmt::format("room \"{}\" exists in zone \"{}\"", name, zoneName);
      }
      RoomConfig config;
      config.name = name;
      config.groupId = group;
      config.maxUsers = maxUsers;
      addRoom(*z, config);
      return {};
    }
    return fmt::format("zone \"{}\" does not exist", zoneName);
  }

  // Also succeeds when the user was not in the room; leave() then sends nothing.
  std::string leaveRoom(std::int64_t userId, std::int64_t roomId) override {
    Session* s = user(userId);
    if (s == nullptr) return noUser(userId);
    Room* r = room(roomId);
    if (r == nullptr) return noRoom(roomId);
    leave(*s, *r, true);
    return {};
  }

  std::string adminMessage(std::optional<std::int64_t> userId, std::string textValue) override {
    Object out = message(kind::kAdmin);
    out.set(std::string(key::kMessage), text(textValue));
    out.set(std::string(key::kData), Value(Object{}));
    const std::string frame = wire::encodeFrame(out);
    if (userId) {
      Session* s = user(*userId);
      if (s == nullptr) return noUser(*userId);
      s->write(frame);
      return {};
    }
    for (const auto& session : sessions) {
      // Connections without a login are skipped; parked users get the message when they resume.
      if (session->userId != 0) session->write(frame);
    }
    return {};
  }

  std::string closeUser(std::int64_t userId, std::string reason, bool abrupt) override {
    Session* s = user(userId);
    if (s == nullptr) return noUser(userId);
    // An abrupt end acts like a lost connection, so the user may be parked and come back; the
    // graceful one tells the client and ends the session.
    if (abrupt) {
      linkBroken(*s);
    } else {
      closeGracefully(*s, reason);
    }
    return {};
  }

  std::string sendMalformed(std::int64_t userId, const std::string& kindName) override {
    Session* s = user(userId);
    if (s == nullptr) return noUser(userId);
    static const std::map<std::string, MalformedFrame, std::less<>> kinds = {
        {"invalid", MalformedFrame::InvalidBytes},
        {"notmap", MalformedFrame::NotAMap},
        {"truncated", MalformedFrame::Truncated},
        {"oversized", MalformedFrame::Oversized},
        {"badkey", MalformedFrame::TextlessKey}};
    auto it = kinds.find(kindName);
    if (it == kinds.end()) return "unknown malformed frame kind \"" + kindName + "\"";
    sendMalformedTo(*s, it->second);
    return {};
  }

  // The bytes go through write() like any frame, bypassing only the encoder, so they stay in order
  // with the real ones.
  void sendMalformedTo(Session& s, MalformedFrame what) {
    // Puts the body length in front as four bytes, highest first: a body of 3 bytes gets 0, 0, 0,
    // 3.
    auto frame = [](std::initializer_list<std::uint8_t> body) {
      std::string out;
      const auto n = static_cast<std::uint32_t>(body.size());
      out.push_back(static_cast<char>(n >> 24));
      out.push_back(static_cast<char>(n >> 16));
      out.push_back(static_cast<char>(n >> 8));
      out.push_back(static_cast<char>(n));
      for (std::uint8_t b : body) out.push_back(static_cast<char>(b));
      return out;
    };
    switch (what) {
      case MalformedFrame::InvalidBytes:
        s.write(frame({0xc1}));
        break;
      case MalformedFrame::NotAMap:
        s.write(frame({0x92, 0x01, 0x02}));
        break;
      case MalformedFrame::Truncated:
        s.write(frame({0x82, 0xa1, 'a', 0x01, 0xa1}));
        break;
      case MalformedFrame::Oversized:
        // Just the four bytes of a length, with no body behind them. The explicit 4 fixes the
        // number of bytes taken from the literal.
        s.write(std::string("\x7f\xff\xff\xff", 4));
        break;
      case MalformedFrame::TextlessKey:
        s.write(frame({0x81, 0x01, 0x02}));
        break;
    }
  }

  std::optional<ScriptUser> findUser(std::int64_t id) const override {
    Session* s = user(id);
    if (s == nullptr) return std::nullopt;
    return s->scriptUser();
  }

  std::optional<ScriptRoom> findRoom(std::int64_t id) const override {
    Room* r = room(id);
    if (r == nullptr) return std::nullopt;
    return r->scriptRoom();
  }

  // An empty zone name searches all zones in the order they were added and takes the first match.
  std::optional<ScriptRoom> findRoomByName(const std::string& zone,
                                           const std::string& name) const override {
    for (const auto& z : zones) {
      if (!zone.empty() && z->name != zone) continue;
      for (const auto& r : z->rooms) {
        if (r->name == name) return r->scriptRoom();
      }
    }
    return std::nullopt;
  }

  std::vector<ScriptUser> roomUsers(std::int64_t roomId) const override {
    std::vector<ScriptUser> out;
    if (Room* r = room(roomId)) {
      for (const Session* member : r->members) out.push_back(member->scriptUser());
    }
    return out;
  }

  // Points into the session's own variables, so it must not be kept beyond a change to them or a
  // logout.
  const Value* userVariable(std::int64_t userId, const std::string& name) const override {
    Session* s = user(userId);
    return s != nullptr ? s->vars.find(name) : nullptr;
  }

  const Value* roomVariable(std::int64_t roomId, const std::string& name) const override {
    Room* r = room(roomId);
    return r != nullptr ? r->vars.find(name) : nullptr;
  }

  void startTimer(std::int64_t id, double seconds) override {
    // Counted in microseconds: 1.5 seconds become 1500000.
    auto timer = std::make_unique<asio::steady_timer>(
        io, std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6)));
    timer->async_wait([this, id](const asio::error_code& ec) {
      // A timer that was erased or cleared ends up here and must not call the script.
      if (ec) return;
      // Erased before the call, so the entry is already gone if the script's function starts or
      // cancels timers.
      scriptTimers.erase(id);
      if (script) script->onTimer(id);
    });
    scriptTimers[id] = std::move(timer);
  }

  // An unknown or finished id has no effect.
  void stopTimer(std::int64_t id) override { scriptTimers.erase(id); }

  void setAnswerHeartbeats(bool answer) override { answerHeartbeats = answer; }

  void setResponseDelaySeconds(double seconds) override {
    // Fractions of a millisecond are cut off: 0.25 gives 250 ms, 0.0004 gives 0 and so no delay.
    delay = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
  }

  // Runs f on the network thread and waits for it (control calls from other threads).
  template <typename F>
  auto onNetworkThread(F f) -> decltype(f()) {
    // Without a running thread nobody else touches the state, so f runs here. On the network
    // thread itself it must run directly too, as waiting for a posted task would block the thread
    // that has to run it.
    if (!thread.joinable() || std::this_thread::get_id() == thread.get_id()) return f();
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    // Capturing task by reference works because get() keeps this frame alive until the task has
    // run; an exception from f comes out of get().
    asio::post(io, [&task] { task(); });
    return result.get();
  }

  // An empty name selects every session, logged in or not. The result is a separate list, so
  // callers may end sessions, which changes the set, while walking it.
  std::vector<Session*> sessionsNamed(const std::string& name) {
    std::vector<Session*> out;
    for (const auto& session : sessions) {
      if (name.empty() || (session->userId != 0 && session->name == name)) {
        out.push_back(session.get());
      }
    }
    return out;
  }
};

GameServer::GameServer(GameServerSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

// The network thread must have ended before impl_ is destroyed, since its handlers use it.
GameServer::~GameServer() {
  stop();
}

std::string GameServer::start() {
  return impl_->start();
}

void GameServer::stop() {
  impl_->stop();
}

std::uint16_t GameServer::port() const {
  return impl_->boundPort;
}

void GameServer::setAnswerHeartbeats(bool answer) {
  // Capturing by reference is fine because the call waits until the lambda has run; the other
  // control calls below do the same.
  impl_->onNetworkThread([&] { impl_->setAnswerHeartbeats(answer); });
}

void GameServer::setResponseDelay(std::chrono::milliseconds delay) {
  impl_->onNetworkThread([&] { impl_->delay = delay; });
}

// Acts like a network failure: logged-in users may be parked for a resume, other connections end.
void GameServer::dropConnections(const std::string& userName) {
  impl_->onNetworkThread([&] {
    for (auto* session : impl_->sessionsNamed(userName)) impl_->linkBroken(*session);
  });
}

void GameServer::sendMalformedFrame(const std::string& userName, MalformedFrame what) {
  impl_->onNetworkThread([&] {
    for (auto* session : impl_->sessionsNamed(userName)) impl_->sendMalformedTo(*session, what);
  });
}

void GameServer::sendAdminMessage(const std::string& text) {
  impl_->onNetworkThread([&] { impl_->adminMessage(std::nullopt, text); });
}

std::size_t GameServer::connectionCount() const {
  return impl_->connections.load();
}

std::size_t GameServer::userCount() const {
  return impl_->users.load();
}

std::vector<std::string> GameServer::logLines() const {
  // Copies the lines under the lock, so the caller's list does not change as logging goes on.
  std::lock_guard lock(impl_->logMutex);
  return {impl_->logLines.begin(), impl_->logLines.end()};
}

}  // namespace morvane::tools::devserver
