#include "sdk/gameserver/client_connection.h"

#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "sdk/gameserver/client_codec.h"
#include "sdk/gameserver/protocol.h"
#include "sdk/gameserver/wire.h"

namespace morvane::sdk::gameserver {

namespace kind = protocol::kind;
namespace key = protocol::key;
using asio::ip::tcp;

namespace {

// Reads per turn before the network thread lets other work run, and per call of the owner's.
constexpr int kNetworkReadChunks = 16;
constexpr int kOwnerReadChunks = 8;

}  // namespace

// refusal: why the host is not even looked up (empty: it is).
void ClientConnection::start(std::string toHost, std::uint16_t toPort, const std::string& refusal) {
  host = std::move(toHost);
  port = toPort;
  endpoint = fmt::format("{}:{}", host, port);
  if (!refusal.empty()) return failConnect(refusal);
  auto self = shared_from_this();
  auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(settings.connectTimeoutSeconds));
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

void ClientConnection::onTcpConnected() {
  asio::error_code ignored;
  socket().set_option(tcp::no_delay(true), ignored);
  if (!secure) return sendHandshake();
  auto self = shared_from_this();
  const ClientSettings& s = settings;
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

void ClientConnection::sendHandshake() {
  Object hello;
  hello.set(std::string(key::kKind), Value(kind::kHandshake));
  hello.set(std::string(key::kVersionKey), Value(static_cast<long long>(protocol::kVersion)));
  if (resuming) hello.set(std::string(key::kResume), Value(resumeToken));
  enqueue(wire::encodeFrame(hello));
  flush();
  readMore();
}

void ClientConnection::failConnect(const std::string& why) {
  if (closed) return;
  inbox.log(generation, ClientLogLevel::Error,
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
void ClientConnection::lose(const std::string& reason, bool broken) {
  if (closed) return;
  close();
  if (broken && owner.retry(*this, reason)) return;
  owner.connectionEnded(generation, Incoming::Kind::Lost, reason);
}

void ClientConnection::close() {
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
    if (inbox.isPolled(this)) inbox.wakePoller();
  }
  asio::error_code ignored;
  timer.cancel();
  resolver.cancel();
  socket().shutdown(tcp::socket::shutdown_both, ignored);
  socket().close(ignored);
}

void ClientConnection::readMore() {
  auto self = shared_from_this();
  if (!secure && handshaken) {
    // Waits for readability only: the bytes are read by whichever thread gets to them.
    plain.async_wait(tcp::socket::wait_read,
                     [self](const asio::error_code& ec) { self->onReadable(ec); });
    return;
  }
  withStream([&](auto& stream) {
    stream.async_read_some(asio::buffer(scratch), [self](const asio::error_code& ec,
                                                         std::size_t n) { self->onRead(ec, n); });
  });
}

void ClientConnection::onRead(const asio::error_code& ec, std::size_t n) {
  if (closed) return;
  if (ec) return readFailed(ec);
  std::optional<ReadEnd> end;
  {
    std::lock_guard lock(readMutex);
    std::vector<Incoming> batch;
    end = feed(n, batch);
    inbox.pushAll(batch);
  }
  if (end) return endRead(std::move(*end));
  if (mayReadOn()) readMore();
}

void ClientConnection::onReadable(const asio::error_code& ec) {
  if (closed) return;
  if (ec) return readFailed(ec);
  std::optional<ReadEnd> end;
  bool more = false;
  {
    std::lock_guard lock(readMutex);
    // The owner ended reading; its verdict is posted to this thread already.
    if (readFd < 0) return;
    // The owner is blocked polling this socket and reads it itself when it wakes.
    if (!inbox.isPolled(this)) end = drain(kNetworkReadChunks, more);
  }
  if (end) return endRead(std::move(*end));
  if (!mayReadOn()) return;
  if (more) {
    // Gives other work its turn; readability is not signalled again for bytes already there.
    asio::post(io, [self = shared_from_this()] { self->onReadable({}); });
    return;
  }
  readMore();
}

bool ClientConnection::mayReadOn() {
  if (inbox.size() < settings.maxHeldEvents) return true;
  readingPaused.store(true);
  // The owner may have taken the queue between the count and the mark: then it saw no mark, and
  // reading goes on here unless it has claimed the restart itself.
  return inbox.size() < settings.maxHeldEvents && readingPaused.exchange(false);
}

void ClientConnection::resumeReadingIfPaused() {
  if (!readingPaused.exchange(false)) return;
  asio::post(io, [self = shared_from_this()] {
    if (self->closed) return;
    // A plain link past its handshake re-arms its readability wait; bytes already there are
    // read at once.
    if (!self->secure && self->handshaken) return self->onReadable({});
    self->readMore();
  });
}

// Owner's thread: the descriptor to poll, with the link marked as the polled one, or -1 when
// the owner cannot read this link itself. Under readMutex, so close() sees the mark and wakes
// the poller before the number can be reused.
int ClientConnection::watchForOwner() {
  std::lock_guard lock(readMutex);
  if (readFd >= 0) inbox.setPolledLink(this);
  return readFd;
}

// Owner's thread: reads what a plain link has ready, without blocking. While the network
// thread holds the lock it is reading and queues what it finds, so the owner does not wait
// for it. The verdict of a broken or refused link goes to the network thread, which closes
// and reports it.
void ClientConnection::readDirect() {
  std::optional<ReadEnd> end;
  {
    std::unique_lock lock(readMutex, std::try_to_lock);
    if (!lock.owns_lock() || readFd < 0) return;
    bool more = false;
    end = drain(kOwnerReadChunks, more);
  }
  if (end) {
    asio::post(io, [self = shared_from_this(), e = std::move(*end)]() mutable {
      if (!self->closed) self->endRead(std::move(e));
    });
  }
}

// Under readMutex, readFd open: recv()s up to `chunks` reads; more: the last read filled
// the buffer, so bytes may be left. Whatever is decoded is queued in one go.
std::optional<ClientConnection::ReadEnd> ClientConnection::drain(int chunks, bool& more) {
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
  inbox.pushAll(batch);
  return end;
}

// Under readMutex: the n bytes read into scratch, cut into frames.
std::optional<ClientConnection::ReadEnd> ClientConnection::feed(std::size_t n,
                                                                std::vector<Incoming>& batch) {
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
void ClientConnection::endRead(ReadEnd end) {
  switch (end.why) {
    case ReadEnd::Why::Refused:
      return refuse(end.text);
    case ReadEnd::Why::Closed:
      return lose(end.text);
    case ReadEnd::Why::Failed:
      return readFailed(end.ec);
  }
}

void ClientConnection::readFailed(const asio::error_code& ec) {
  if (closed) return;
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
    return lose("connection closed by the server", true);
  }
  inbox.log(generation, ClientLogLevel::Error,
            "Client: General error reading data from socket: " + ec.message());
  lose("read error: " + ec.message(), true);
}

void ClientConnection::refuse(const std::string& reason) {
  inbox.log(generation, ClientLogLevel::Error,
            "Client: Refused a frame from the server: " + reason);
  lose(reason);
}

// One whole frame, under readMutex; a verdict when it ends the link. The handshake only
// ever arrives here on the network thread: the owner reads only links past it.
std::optional<ClientConnection::ReadEnd> ClientConnection::onFrame(const std::uint8_t* body,
                                                                   std::uint32_t size,
                                                                   std::vector<Incoming>& batch) {
  auto refused = [](std::string why) {
    return ReadEnd{ReadEnd::Why::Refused, "malformed frame: " + std::move(why), {}};
  };
  wire::DecodeResult decoded = wire::decodeBody(body, size);
  if (!decoded.message) return refused(decoded.error);
  Object& message = *decoded.message;
  const std::string* what = message.getText(key::kKind);
  if (what == nullptr) return refused("no message kind");
  if (settings.traceFrames) {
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
    inbox.pushAll(batch);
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

void ClientConnection::enqueue(std::string frame) {
  std::lock_guard lock(outMutex);
  outgoing += frame;
}

// Called by the owner's thread. When nothing is waiting to go out, a plain socket is written
// right here, sparing a hand-over to the network thread; whatever the kernel does not take
// at once (and everything over TLS) is queued for the network thread.
void ClientConnection::post(const std::string& frame) {
  bool needPost = false;
  {
    std::lock_guard lock(outMutex);
    std::size_t written = 0;
    if (directFd >= 0 && !ioWriting && outgoing.empty()) {
      const ssize_t n = ::send(directFd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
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
    asio::post(io, [self = shared_from_this()] { self->flush(); });
  }
}

void ClientConnection::flush() {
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
            self->inbox.log(self->generation, ClientLogLevel::Error,
                            "Client: Connection error while writing: " + ec.message());
            return self->lose("write error: " + ec.message(), true);
          }
          self->flush();
        });
  });
}

void ClientConnection::closeGracefully() {
  closing = true;
  flush();
}

}  // namespace morvane::sdk::gameserver
