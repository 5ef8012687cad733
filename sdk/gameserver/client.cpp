#include "sdk/gameserver/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "sdk/gameserver/frame_assembler.h"
#include "sdk/gameserver/protocol.h"
#include "sdk/gameserver/wire.h"

namespace morvane::sdk::gameserver {

namespace kind = protocol::kind;
namespace key = protocol::key;
using asio::ip::tcp;

namespace {

constexpr std::size_t kReadChunkBytes = 16 * 1024;
// Reads per turn before the network thread lets other work run, and per call of the owner's.
constexpr int kNetworkReadChunks = 16;
constexpr int kOwnerReadChunks = 8;
// Between attempts to reconnect a broken link.
constexpr std::chrono::milliseconds kRetryPause{200};

// What the network thread hands over; the owner's thread turns it into events.
struct Incoming {
  enum class Kind { Connected, ConnectFailed, Lost, Message, Log, Retry, Resumed };
  Kind kind;
  std::uint64_t generation = 0;
  Object message;
  std::string text;
  ClientLogLevel level = ClientLogLevel::Info;
};

std::string_view logEventType(ClientLogLevel level) {
  switch (level) {
    case ClientLogLevel::Info:
      return event::kLogInfo;
    case ClientLogLevel::Warning:
      return event::kLogWarning;
    case ClientLogLevel::Error:
      return event::kLogError;
  }
  return event::kLogInfo;
}

// A frame for the trace log, with the password masked.
std::string traceText(const Object& message) {
  if (!message.contains(key::kPassword)) return Value(message).describe();
  Object masked = message;
  masked.set(std::string(key::kPassword), Value("***"));
  return Value(masked).describe();
}

Value textArray(const std::vector<std::string>& names) {
  Array array;
  array.reserve(names.size());
  for (const auto& name : names) array.emplace_back(name);
  return Value(std::move(array));
}

}  // namespace

std::string describeRequest(const Request& request) {
  struct Describe {
    std::string operator()(const LoginRequest& r) const {
      return fmt::format("LoginRequest(user \"{}\", zone \"{}\")", r.userName, r.zoneName);
    }
    std::string operator()(const LogoutRequest&) const { return "LogoutRequest"; }
    std::string operator()(const JoinRoomRequest& r) const {
      return fmt::format("JoinRoomRequest(\"{}\")", r.roomName);
    }
    std::string operator()(const LeaveRoomRequest& r) const {
      return fmt::format("LeaveRoomRequest(\"{}\")", r.room ? r.room->name() : "");
    }
    std::string operator()(const ExtensionRequest& r) const {
      return fmt::format("ExtensionRequest(\"{}\"{})", r.command,
                         r.room ? ", room \"" + r.room->name() + "\"" : "");
    }
    std::string operator()(const PublicMessageRequest& r) const {
      return fmt::format("PublicMessageRequest({} chars)", r.message.size());
    }
  };
  return std::visit(Describe{}, request);
}

struct Client::Impl {
  // One TCP (or TLS) link. Lives on the network thread; the owner's thread only appends to the
  // outgoing buffer, under its lock.
  struct Connection : std::enable_shared_from_this<Connection> {
    Connection(Impl& owner, std::uint64_t generation, asio::ssl::context* tls)
        : owner(owner),
          generation(generation),
          resolver(owner.io),
          timer(owner.io),
          plain(owner.io) {
      if (tls != nullptr) secure.emplace(owner.io, *tls);
    }

    Impl& owner;
    const std::uint64_t generation;
    tcp::resolver resolver;
    asio::steady_timer timer;
    tcp::socket plain;
    std::optional<asio::ssl::stream<tcp::socket>> secure;
    // Guards reading: whichever thread reads (the network thread, or the owner's on a plain link
    // past its handshake) recv()s and feeds under it, so bytes stay in order and none is read
    // twice.
    std::mutex readMutex;
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(kReadChunkBytes);
    wire::FrameAssembler assembler{owner.settings.maxFrameBytes};
    int readFd = -1;  // a plain socket past its handshake, open for reads by either thread
    std::string writing;
    bool writeInFlight = false;
    bool closing = false;  // a goodbye is on its way; close once it is written
    bool closed = false;
    bool handshaken = false;
    std::string endpoint;
    std::string host;
    std::uint16_t port = 0;
    // A new link that tries to resume the session of one that broke.
    bool resuming = false;
    std::string resumeToken;
    std::string lostReason;
    std::chrono::steady_clock::time_point retryUntil;

    // Guards the outgoing buffer and the direct-write path of the owner's thread.
    std::mutex outMutex;
    std::string outgoing;
    bool flushPosted = false;
    bool ioWriting = false;  // the network thread holds bytes that are not yet written
    int directFd = -1;       // a plain socket past its handshake, open for direct writes

    tcp::socket& socket() { return secure ? secure->next_layer() : plain; }

    template <typename F>
    void withStream(F&& f) {
      if (secure) {
        f(*secure);
      } else {
        f(plain);
      }
    }

    // refusal: why the host is not even looked up (empty: it is).
    void start(std::string toHost, std::uint16_t toPort, const std::string& refusal = {}) {
      host = std::move(toHost);
      port = toPort;
      endpoint = fmt::format("{}:{}", host, port);
      if (!refusal.empty()) return failConnect(refusal);
      auto self = shared_from_this();
      auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(owner.settings.connectTimeoutSeconds));
      if (resuming) limit = std::min(limit, retryUntil - std::chrono::steady_clock::now());
      timer.expires_after(limit);
      timer.async_wait([self](const asio::error_code& ec) {
        if (!ec && !self->handshaken && !self->closed) {
          self->failConnect("timed out");
        }
      });
      resolver.async_resolve(
          host, std::to_string(port),
          [self](const asio::error_code& ec, const tcp::resolver::results_type& results) {
            if (self->closed) return;
            if (ec) return self->failConnect(ec.message());
            asio::async_connect(self->socket(), results,
                                [self](const asio::error_code& ec2, const tcp::endpoint&) {
                                  if (self->closed) return;
                                  if (ec2) return self->failConnect(ec2.message());
                                  self->onTcpConnected();
                                });
          });
    }

    void onTcpConnected() {
      asio::error_code ignored;
      socket().set_option(tcp::no_delay(true), ignored);
      if (!secure) return sendHandshake();
      auto self = shared_from_this();
      const ClientSettings& s = owner.settings;
      if (s.verifyPeer) {
        const std::string name =
            s.serverName.empty() ? endpoint.substr(0, endpoint.rfind(':')) : s.serverName;
        secure->set_verify_mode(asio::ssl::verify_peer);
        secure->set_verify_callback(asio::ssl::host_name_verification(name));
        SSL_set_tlsext_host_name(secure->native_handle(), name.c_str());
      } else {
        secure->set_verify_mode(asio::ssl::verify_none);
      }
      secure->async_handshake(asio::ssl::stream_base::client, [self](const asio::error_code& ec) {
        if (self->closed) return;
        if (ec) return self->failConnect("TLS handshake failed: " + ec.message());
        self->sendHandshake();
      });
    }

    void sendHandshake() {
      Object hello;
      hello.set(std::string(key::kKind), Value(kind::kHandshake));
      hello.set(std::string(key::kVersionKey), Value(static_cast<long long>(protocol::kVersion)));
      if (resuming) hello.set(std::string(key::kResume), Value(resumeToken));
      enqueue(wire::encodeFrame(hello));
      flush();
      readMore();
    }

    void failConnect(const std::string& why) {
      if (closed) return;
      owner.log(generation, ClientLogLevel::Error,
                fmt::format("Client: Could not connect to {}: {}", endpoint, why));
      close();
      if (!resuming) return owner.connectionEnded(generation, Incoming::Kind::ConnectFailed, why);
      if (std::chrono::steady_clock::now() + kRetryPause < retryUntil) {
        return owner.retryLater(*this);
      }
      owner.connectionEnded(generation, Incoming::Kind::Lost,
                            lostReason + "; could not reconnect: " + why);
    }

    // broken: the link failed under us (not a refusal or a goodbye), so it may be resumed.
    void lose(const std::string& reason, bool broken = false) {
      if (closed) return;
      close();
      if (broken && owner.retry(*this, reason)) return;
      owner.connectionEnded(generation, Incoming::Kind::Lost, reason);
    }

    void close() {
      if (closed) return;
      closed = true;
      {
        // No direct write may race the descriptor being closed and reused.
        std::lock_guard lock(outMutex);
        directFd = -1;
      }
      {
        // Nor a direct read; an owner polling the descriptor is woken, since it may be waiting
        // on a number that is about to be reused.
        std::lock_guard lock(readMutex);
        readFd = -1;
        if (owner.polledLink.load() == this) owner.wakePoller();
      }
      asio::error_code ignored;
      timer.cancel();
      resolver.cancel();
      socket().shutdown(tcp::socket::shutdown_both, ignored);
      socket().close(ignored);
    }

    // Why reading ended the link; acted on by the network thread, whoever read.
    struct ReadEnd {
      enum class Why { Refused, Closed, Failed } why;
      std::string text;
      asio::error_code ec;
    };

    void readMore() {
      auto self = shared_from_this();
      if (!secure && handshaken) {
        // Waits for readability only: the bytes are read by whichever thread gets to them.
        plain.async_wait(tcp::socket::wait_read,
                         [self](const asio::error_code& ec) { self->onReadable(ec); });
        return;
      }
      withStream([&](auto& stream) {
        stream.async_read_some(
            asio::buffer(scratch),
            [self](const asio::error_code& ec, std::size_t n) { self->onRead(ec, n); });
      });
    }

    void onRead(const asio::error_code& ec, std::size_t n) {
      if (closed) return;
      if (ec) return readFailed(ec);
      std::optional<ReadEnd> end;
      {
        std::lock_guard lock(readMutex);
        std::vector<Incoming> batch;
        end = feed(n, batch);
        owner.pushAll(batch);
      }
      if (end) return endRead(std::move(*end));
      readMore();
    }

    void onReadable(const asio::error_code& ec) {
      if (closed) return;
      if (ec) return readFailed(ec);
      std::optional<ReadEnd> end;
      bool more = false;
      {
        std::lock_guard lock(readMutex);
        // The owner ended reading; its verdict is posted to this thread already.
        if (readFd < 0) return;
        // The owner is blocked polling this socket and reads it itself when it wakes.
        if (owner.polledLink.load() != this) end = drain(kNetworkReadChunks, more);
      }
      if (end) return endRead(std::move(*end));
      if (more) {
        // Gives other work its turn; readability is not signalled again for bytes already there.
        asio::post(owner.io, [self = shared_from_this()] { self->onReadable({}); });
        return;
      }
      readMore();
    }

    // Owner's thread: the descriptor to poll, with the link marked as the polled one, or -1 when
    // the owner cannot read this link itself. Under readMutex, so close() sees the mark and wakes
    // the poller before the number can be reused.
    int watchForOwner() {
      std::lock_guard lock(readMutex);
      if (readFd >= 0) owner.polledLink.store(this);
      return readFd;
    }

    // Owner's thread: reads what a plain link has ready, without blocking. While the network
    // thread holds the lock it is reading and queues what it finds, so the owner does not wait
    // for it. The verdict of a broken or refused link goes to the network thread, which closes
    // and reports it.
    void readDirect() {
      std::optional<ReadEnd> end;
      {
        std::unique_lock lock(readMutex, std::try_to_lock);
        if (!lock.owns_lock() || readFd < 0) return;
        bool more = false;
        end = drain(kOwnerReadChunks, more);
      }
      if (end) {
        asio::post(owner.io, [self = shared_from_this(), e = std::move(*end)]() mutable {
          if (!self->closed) self->endRead(std::move(e));
        });
      }
    }

    // Under readMutex, readFd open: recv()s up to `chunks` reads; more: the last read filled
    // the buffer, so bytes may be left. Whatever is decoded is queued in one go.
    std::optional<ReadEnd> drain(int chunks, bool& more) {
      std::vector<Incoming> batch;
      std::optional<ReadEnd> end;
      more = false;
      for (int i = 0; i < chunks && !end; ++i) {
        const ssize_t n = ::recv(readFd, scratch.data(), scratch.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
          --i;
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
          end = ReadEnd{ReadEnd::Why::Failed,
                        {},
                        n == 0 ? asio::error_code(asio::error::eof)
                               : asio::error_code(errno, asio::error::get_system_category())};
          break;
        }
        end = feed(static_cast<std::size_t>(n), batch);
        more = static_cast<std::size_t>(n) == scratch.size();
        if (!more) break;
      }
      if (end) {
        more = false;
        readFd = -1;  // nobody reads past the end
      }
      owner.pushAll(batch);
      return end;
    }

    // Under readMutex: the n bytes read into scratch, cut into frames.
    std::optional<ReadEnd> feed(std::size_t n, std::vector<Incoming>& batch) {
      std::optional<ReadEnd> end;
      const bool ok =
          assembler.feed(scratch.data(), n, [&](const std::uint8_t* body, std::uint32_t size) {
            end = onFrame(body, size, batch);
            return !end;
          });
      if (!ok && !end) end = ReadEnd{ReadEnd::Why::Refused, assembler.error(), {}};
      return end;
    }

    // Network thread.
    void endRead(ReadEnd end) {
      switch (end.why) {
        case ReadEnd::Why::Refused:
          return refuse(end.text);
        case ReadEnd::Why::Closed:
          return lose(end.text);
        case ReadEnd::Why::Failed:
          return readFailed(end.ec);
      }
    }

    void readFailed(const asio::error_code& ec) {
      if (closed) return;
      if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
        return lose("connection closed by the server", true);
      }
      owner.log(generation, ClientLogLevel::Error,
                "Client: General error reading data from socket: " + ec.message());
      lose("read error: " + ec.message(), true);
    }

    void refuse(const std::string& reason) {
      owner.log(generation, ClientLogLevel::Error,
                "Client: Refused a frame from the server: " + reason);
      lose(reason);
    }

    // One whole frame, under readMutex; a verdict when it ends the link. The handshake only
    // ever arrives here on the network thread: the owner reads only links past it.
    std::optional<ReadEnd> onFrame(const std::uint8_t* body, std::uint32_t size,
                                   std::vector<Incoming>& batch) {
      auto refused = [](std::string why) {
        return ReadEnd{ReadEnd::Why::Refused, "malformed frame: " + std::move(why), {}};
      };
      wire::DecodeResult decoded = wire::decodeBody(body, size);
      if (!decoded.message) return refused(decoded.error);
      Object& message = *decoded.message;
      const std::string* what = message.getText(key::kKind);
      if (what == nullptr) return refused("no message kind");
      if (owner.settings.traceFrames) {
        batch.push_back(Incoming{Incoming::Kind::Log,
                                 generation,
                                 {},
                                 "Client: received " + traceText(message),
                                 ClientLogLevel::Info});
      }
      if (*what == kind::kClose) {
        const std::string* reason = message.getText(key::kReason);
        return ReadEnd{ReadEnd::Why::Closed,
                       reason != nullptr && !reason->empty() ? *reason : "closed by the server",
                       {}};
      }
      if (*what == kind::kLogin) {
        if (const std::string* token = message.getText(key::kToken)) owner.setToken(*token);
      } else if (*what == kind::kLogout) {
        owner.setToken({});
      }
      if (*what == kind::kHandshake && !handshaken) {
        handshaken = true;
        timer.cancel();
        if (resuming && message.getBool(key::kResumed) != true) {
          return ReadEnd{
              ReadEnd::Why::Closed, lostReason + "; the server did not resume the session", {}};
        }
        if (!secure) {
          readFd = plain.native_handle();
          std::lock_guard lock(outMutex);
          directFd = readFd;
        }
        owner.pushAll(batch);
        if (resuming) {
          owner.resumed(shared_from_this());
        } else {
          owner.handshaken(generation, std::move(message));
        }
      } else if (!handshaken) {
        return refused(*what + " before the handshake");
      } else {
        batch.push_back(Incoming{Incoming::Kind::Message, generation, std::move(message), {}, {}});
      }
      return std::nullopt;
    }

    void enqueue(std::string frame) {
      std::lock_guard lock(outMutex);
      outgoing += frame;
    }

    // Called by the owner's thread. When nothing is waiting to go out, a plain socket is written
    // right here, sparing a hand-over to the network thread; whatever the kernel does not take
    // at once (and everything over TLS) is queued for the network thread.
    void post(const std::string& frame) {
      bool needPost = false;
      {
        std::lock_guard lock(outMutex);
        std::size_t written = 0;
        if (directFd >= 0 && !ioWriting && outgoing.empty()) {
          const ssize_t n =
              ::send(directFd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
          // A failed write is left to the reader, which sees the broken link and reports it.
          if (n > 0) written = static_cast<std::size_t>(n);
          if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
        }
        if (written == frame.size()) return;
        outgoing.append(frame, written);
        needPost = !flushPosted;
        flushPosted = true;
      }
      if (needPost) {
        asio::post(owner.io, [self = shared_from_this()] { self->flush(); });
      }
    }

    void flush() {
      if (closed || writeInFlight) return;
      {
        std::lock_guard lock(outMutex);
        flushPosted = false;
        writing.swap(outgoing);
        ioWriting = !writing.empty();
      }
      if (writing.empty()) {
        if (closing) close();
        return;
      }
      writeInFlight = true;
      auto self = shared_from_this();
      withStream([&](auto& stream) {
        asio::async_write(
            stream, asio::buffer(writing), [self](const asio::error_code& ec, std::size_t) {
              self->writeInFlight = false;
              self->writing.clear();
              if (self->closed) return;
              if (ec) {
                self->owner.log(self->generation, ClientLogLevel::Error,
                                "Client: Connection error while writing: " + ec.message());
                return self->lose("write error: " + ec.message(), true);
              }
              self->flush();
            });
      });
    }

    void closeGracefully() {
      closing = true;
      flush();
    }
  };

  explicit Impl(ClientSettings s)
      : settings(std::move(s)),
        work(asio::make_work_guard(io)),
        wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    thread = std::thread([this] { io.run(); });
  }

  ~Impl() {
    work.reset();
    if (conn) {
      asio::post(io, [c = conn] { c->close(); });
    }
    io.stop();
    thread.join();
    if (wakeFd >= 0) ::close(wakeFd);
  }

  ClientSettings settings;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::thread thread;
  std::unique_ptr<asio::ssl::context> tlsContext;
  std::shared_ptr<Connection> conn;  // owner's thread only

  mutable std::mutex stateMutex;
  State state = State::Disconnected;
  std::uint64_t generation = 0;
  std::string resumeToken;                  // of the logged-in session, for resuming a broken link
  std::shared_ptr<Connection> ioLink;       // the latest link the network thread opened itself
  std::shared_ptr<Connection> pendingLink;  // a resumed link the owner has yet to take over

  mutable std::mutex queueMutex;
  std::condition_variable queueSignal;
  std::deque<Incoming> queue;
  std::atomic<std::size_t> queued{0};  // queue.size(), readable without the lock
  // The link whose socket the owner is blocked polling in waitForEvents (with wakeFd beside it),
  // or none: whoever queues something then wakes it through wakeFd.
  std::atomic<const Connection*> polledLink{nullptr};
  const int wakeFd;

  // Owner's thread only.
  std::string zone;
  std::shared_ptr<User> self;
  std::vector<std::shared_ptr<Room>> rooms;  // in join order
  std::shared_ptr<Room> lastRoom;
  std::map<std::int64_t, std::weak_ptr<User>> users;

  struct ListenerEntry {
    ListenerId id;
    std::string type;
    std::shared_ptr<Listener> listener;
  };
  std::vector<ListenerEntry> listeners;
  ListenerId nextListenerId = 1;

  // --- both threads ---------------------------------------------------------------------------

  void push(Incoming item) {
    std::vector<Incoming> items;
    items.push_back(std::move(item));
    pushAll(items);
  }

  void pushAll(std::vector<Incoming>& items) {
    if (items.empty()) return;
    {
      std::lock_guard lock(queueMutex);
      for (auto& item : items) queue.push_back(std::move(item));
      // Sequentially consistent with polledLink: a waiter that set it before this store sees
      // the queue filled, or is woken below.
      queued.store(queue.size());
    }
    items.clear();
    queueSignal.notify_one();
    if (polledLink.load() != nullptr) wakePoller();
  }

  void wakePoller() const {
    const std::uint64_t one = 1;
    // A full counter already wakes the poller, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
  }

  void log(std::uint64_t gen, ClientLogLevel level, std::string text) {
    Incoming item{Incoming::Kind::Log, gen, {}, std::move(text), level};
    push(std::move(item));
  }

  // --- network thread -------------------------------------------------------------------------

  void handshaken(std::uint64_t gen, Object message) {
    {
      std::lock_guard lock(stateMutex);
      if (gen != generation) return;
      state = State::Connected;
    }
    push(Incoming{Incoming::Kind::Connected, gen, std::move(message), {}, {}});
  }

  void setToken(std::string token) {
    std::lock_guard lock(stateMutex);
    resumeToken = std::move(token);
  }

  // A broken link of a logged-in session: tries to resume it on a new link, if allowed.
  bool retry(Connection& broken, const std::string& reason) {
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
    push(Incoming{Incoming::Kind::Retry, broken.generation, {}, reason, {}});
    log(broken.generation, ClientLogLevel::Info,
        "Client: Link lost (" + reason + "), reconnecting");
    attempt(broken.generation, broken.host, broken.port, token, reason, until);
    return true;
  }

  void attempt(std::uint64_t gen, const std::string& toHost, std::uint16_t toPort,
               const std::string& token, const std::string& reason,
               std::chrono::steady_clock::time_point until) {
    auto next = std::make_shared<Connection>(*this, gen, tlsContext.get());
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

  void retryLater(Connection& failed) {
    auto wait = std::make_shared<asio::steady_timer>(io, kRetryPause);
    wait->async_wait([this, wait, gen = failed.generation, toHost = failed.host,
                      toPort = failed.port, token = failed.resumeToken, reason = failed.lostReason,
                      until = failed.retryUntil](const asio::error_code& ec) {
      if (!ec) attempt(gen, toHost, toPort, token, reason, until);
    });
  }

  void resumed(std::shared_ptr<Connection> link) {
    const std::uint64_t gen = link->generation;
    {
      std::lock_guard lock(stateMutex);
      if (gen != generation) return;
      pendingLink = std::move(link);
    }
    push(Incoming{Incoming::Kind::Resumed, gen, {}, {}, {}});
  }

  void connectionEnded(std::uint64_t gen, Incoming::Kind what, const std::string& reason) {
    {
      std::lock_guard lock(stateMutex);
      if (gen != generation) return;
      state = State::Disconnected;
    }
    push(Incoming{what, gen, {}, reason, {}});
  }

  // --- owner's thread -------------------------------------------------------------------------

  // Ends the current link at once; what it had queued is dropped.
  void endLink(bool graceful) {
    std::shared_ptr<Connection> attempts[2];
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
    {
      std::lock_guard lock(queueMutex);
      std::erase_if(queue, [](const Incoming& item) { return item.kind != Incoming::Kind::Log; });
      queued.store(queue.size(), std::memory_order_release);
    }
    if (conn) {
      if (graceful && wasConnected) {
        Object bye;
        bye.set(std::string(key::kKind), Value(kind::kBye));
        conn->enqueue(wire::encodeFrame(bye));
        asio::post(io, [c = conn] { c->closeGracefully(); });
      } else {
        asio::post(io, [c = conn] { c->close(); });
      }
      conn.reset();
    }
    forgetSession();
  }

  void forgetSession() {
    zone.clear();
    self.reset();
    for (auto& room : rooms) room->setJoined(false);
    rooms.clear();
    lastRoom.reset();
    users.clear();
  }

  std::uint64_t currentGeneration() const {
    std::lock_guard lock(stateMutex);
    return generation;
  }

  void warn(std::string text) {
    log(currentGeneration(), ClientLogLevel::Warning, "Client: " + std::move(text));
  }

  std::shared_ptr<User> userFrom(const Object* wireUser) {
    if (wireUser == nullptr) return nullptr;
    const std::int64_t id = wireUser->getInt(key::kId).value_or(-1);
    std::shared_ptr<User> user;
    if (auto it = users.find(id); it != users.end()) user = it->second.lock();
    if (!user) {
      const std::string* name = wireUser->getText(key::kName);
      user = std::make_shared<User>(id, name != nullptr ? *name : std::string());
      users[id] = user;
    }
    if (const Object* vars = wireUser->getObject(key::kVars)) user->mutableVariables() = *vars;
    return user;
  }

  std::shared_ptr<User> knownUser(std::int64_t id) {
    if (auto it = users.find(id); it != users.end()) return it->second.lock();
    return nullptr;
  }

  std::shared_ptr<Room> joinedRoom(std::int64_t id) const {
    for (const auto& room : rooms) {
      if (room->id() == id) return room;
    }
    return nullptr;
  }

  static std::vector<std::string> applyVariables(Object& target, const Object& message) {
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

  static void copyError(const Object& message, Event& event) {
    event.set("errorCode", Value(static_cast<long long>(message.getInt(key::kCode).value_or(0))));
    const std::string* text = message.getText(key::kMessage);
    event.set("errorMessage", Value(text != nullptr ? *text : std::string()));
  }

  // Turns one server message into the event it stands for, updating rooms, users and zone.
  std::optional<Event> eventFor(Object& message) {
    const std::string what = *message.getText(key::kKind);
    if (what == kind::kLogin) {
      Event e{std::string(event::kLogin)};
      const std::string* zoneName = message.getText(key::kZone);
      zone = zoneName != nullptr ? *zoneName : std::string();
      self = userFrom(message.getObject(key::kUser));
      e.set("zone", Value(zone));
      if (self) e.set("user", std::shared_ptr<const User>(self));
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
      e.set("zone", Value(zone));
      forgetSession();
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
          if (auto user = userFrom(member.asObject())) room->mutableUsers().push_back(user);
        }
      }
      std::erase_if(rooms, [&](const auto& r) { return r->id() == room->id(); });
      rooms.push_back(room);
      lastRoom = room;
      Event e{std::string(event::kRoomJoin)};
      e.set("room", std::shared_ptr<const Room>(room));
      return e;
    }
    if (what == kind::kRoomLeave) {
      auto room = joinedRoom(message.getInt(key::kRoom).value_or(-1));
      if (!room) return std::nullopt;
      room->setJoined(false);
      std::erase(rooms, room);
      if (lastRoom == room) lastRoom = rooms.empty() ? nullptr : rooms.back();
      Event e{std::string(event::kUserExitRoom)};
      e.set("room", std::shared_ptr<const Room>(room));
      if (self) e.set("user", std::shared_ptr<const User>(self));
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
        if (!room->userById(user->id())) members.push_back(user);
      } else {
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
        if (auto room = joinedRoom(*roomId)) e.set("room", std::shared_ptr<const Room>(room));
      }
      return e;
    }
    if (what == kind::kPublic) {
      auto room = joinedRoom(message.getInt(key::kRoom).value_or(-1));
      if (!room) return std::nullopt;
      const std::int64_t senderId = message.getInt(key::kSender).value_or(-1);
      std::shared_ptr<User> sender = room->userById(senderId);
      if (!sender) sender = knownUser(senderId);
      if (!sender) sender = std::make_shared<User>(senderId, std::string());
      Event e{std::string(event::kPublicMessage)};
      e.set("room", std::shared_ptr<const Room>(room));
      e.set("sender", std::shared_ptr<const User>(sender));
      const std::string* text = message.getText(key::kMessage);
      e.set("message", Value(text != nullptr ? *text : std::string()));
      Value* data = message.find(key::kData);
      e.set("data", data != nullptr && data->asObject() ? std::move(*data) : Value(Object{}));
      return e;
    }
    if (what == kind::kAdmin) {
      Event e{std::string(event::kAdminMessage)};
      const std::string* text = message.getText(key::kMessage);
      e.set("message", Value(text != nullptr ? *text : std::string()));
      Value* data = message.find(key::kData);
      e.set("data", data != nullptr && data->asObject() ? std::move(*data) : Value(Object{}));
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
    return badMessage(what, "unknown message kind");
  }

  std::optional<Event> badMessage(const std::string& what, std::string_view why) {
    Event e{std::string(event::kLogWarning)};
    e.set("message", Value(fmt::format("Client: Ignored a \"{}\" message: {}", what, why)));
    return e;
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
        forgetSession();
        Event e{std::string(event::kConnectionLost)};
        e.set("reason", Value(item.text));
        return e;
      }
      case Incoming::Kind::Message:
        return eventFor(item.message);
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
    if (queued.load(std::memory_order_acquire) == 0) return 0;
    std::deque<Incoming> batch;
    {
      std::lock_guard lock(queueMutex);
      batch.swap(queue);
      queued.store(0, std::memory_order_release);
    }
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
      if (queued.load() > 0) return true;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      const int fd = conn && wakeFd >= 0 ? conn->watchForOwner() : -1;
      if (fd < 0) {
        // No socket of ours to watch (TLS, a link still connecting, none): the network thread
        // reads and signals.
        std::unique_lock lock(queueMutex);
        return queueSignal.wait_for(lock, left, [&] { return !queue.empty(); });
      }
      // polledLink is set: whatever is queued from now on also writes wakeFd.
      if (queued.load() == 0) {
        std::array<pollfd, 2> watched{pollfd{fd, POLLIN, 0}, pollfd{wakeFd, POLLIN, 0}};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        ::poll(watched.data(), watched.size(), static_cast<int>(ms));
        if ((watched[1].revents & POLLIN) != 0) {
          std::uint64_t count = 0;
          [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        }
      }
      polledLink.store(nullptr);
    }
  }

  std::optional<Object> messageFor(Request& request) {
    Object m;
    auto put = [&](std::string_view k, Value v) { m.set(std::string(k), std::move(v)); };
    if (auto* login = std::get_if<LoginRequest>(&request)) {
      put(key::kKind, Value(kind::kLogin));
      put(key::kUser, Value(std::move(login->userName)));
      put(key::kPassword, Value(std::move(login->password)));
      put(key::kZone, Value(std::move(login->zoneName)));
      put(key::kParams, Value(std::move(login->params)));
    } else if (std::holds_alternative<LogoutRequest>(request)) {
      put(key::kKind, Value(kind::kLogout));
    } else if (auto* join = std::get_if<JoinRoomRequest>(&request)) {
      put(key::kKind, Value(kind::kJoin));
      put(key::kRoom, Value(std::move(join->roomName)));
    } else if (auto* leave = std::get_if<LeaveRoomRequest>(&request)) {
      auto room = leave->room ? leave->room : lastRoom;
      if (!room) {
        warn("No room to leave");
        return std::nullopt;
      }
      put(key::kKind, Value(kind::kLeave));
      put(key::kRoom, Value(static_cast<long long>(room->id())));
    } else if (auto* ext = std::get_if<ExtensionRequest>(&request)) {
      put(key::kKind, Value(kind::kExtension));
      put(key::kCmd, Value(std::move(ext->command)));
      put(key::kParams, Value(std::move(ext->params)));
      if (ext->room) put(key::kRoom, Value(static_cast<long long>(ext->room->id())));
    } else if (auto* pub = std::get_if<PublicMessageRequest>(&request)) {
      auto room = pub->room ? pub->room : lastRoom;
      if (!room) {
        warn("No room for the public message");
        return std::nullopt;
      }
      put(key::kKind, Value(kind::kPublic));
      put(key::kRoom, Value(static_cast<long long>(room->id())));
      put(key::kMessage, Value(std::move(pub->message)));
      put(key::kData, Value(std::move(pub->params)));
    }
    return m;
  }

  bool send(Request request) {
    if (!conn) {
      warn("You are not connected. Request cannot be sent: " + describeRequest(request));
      return false;
    }
    const std::string description = describeRequest(request);
    std::optional<Object> message = messageFor(request);
    if (!message) return false;
    std::string frame = wire::encodeFrame(*message);
    if (frame.size() - wire::kHeaderBytes > settings.maxFrameBytes) {
      warn(fmt::format("Request too large to send: {} ({} bytes, limit {})", description,
                       frame.size() - wire::kHeaderBytes, settings.maxFrameBytes));
      return false;
    }
    if (settings.traceFrames) {
      log(currentGeneration(), ClientLogLevel::Info, "Client: sent " + traceText(*message));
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
  impl_->conn = std::make_shared<Impl::Connection>(*impl_, generation, impl_->tls());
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
  return impl_->zone;
}

std::shared_ptr<const User> Client::mySelf() const {
  return impl_->self;
}

std::shared_ptr<const Room> Client::lastJoinedRoom() const {
  return impl_->lastRoom;
}

std::vector<std::shared_ptr<const Room>> Client::joinedRooms() const {
  return {impl_->rooms.begin(), impl_->rooms.end()};
}

std::shared_ptr<const Room> Client::roomByName(std::string_view name) const {
  for (const auto& room : impl_->rooms) {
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
  std::lock_guard lock(impl_->queueMutex);
  return impl_->queue.size();
}

const ClientSettings& Client::settings() const {
  return impl_->settings;
}

}  // namespace morvane::sdk::gameserver
