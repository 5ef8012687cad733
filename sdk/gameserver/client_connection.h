#pragma once

// Internal to the game-server client: one TCP (or TLS) link to the server.

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/gameserver/client_inbox.h"
#include "sdk/gameserver/client_settings.h"
#include "sdk/gameserver/frame_assembler.h"
#include "sdk/gameserver/value.h"

namespace morvane::sdk::gameserver {

// Between attempts to reconnect a broken link.
inline constexpr std::chrono::milliseconds kRetryPause{200};

class ClientConnection;

// What a link reports to its client, which keeps the link state (state, generation, resume token,
// the links in flight) under its lock. Called on the network thread.
class ClientConnectionOwner {
 public:
  virtual void setToken(std::string token) = 0;
  virtual void handshaken(std::uint64_t generation, Object message) = 0;
  virtual void resumed(std::shared_ptr<ClientConnection> link) = 0;
  // A broken link of a logged-in session: true when a new link tries to resume it.
  virtual bool retry(ClientConnection& broken, const std::string& reason) = 0;
  virtual void retryLater(ClientConnection& failed) = 0;
  virtual void connectionEnded(std::uint64_t generation, Incoming::Kind what,
                               const std::string& reason) = 0;

 protected:
  ~ClientConnectionOwner() = default;
};

// Threads: the link lives on the network thread, which connects, writes, closes and reports.
// The owner's thread only appends to the outgoing buffer (post, enqueue; under outMutex, where a
// plain link past its handshake is also written directly), and on such a link reads the socket
// itself (watchForOwner, readDirect; under readMutex). Fields without a lock are the network
// thread's; generation never changes, and the resume fields are set before start().
class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
 public:
  static constexpr std::size_t kReadChunkBytes = 16 * 1024;

  ClientConnection(asio::io_context& io, const ClientSettings& settings, ClientInbox& inbox,
                   ClientConnectionOwner& owner, std::uint64_t generation, asio::ssl::context* tls)
      : io(io),
        settings(settings),
        inbox(inbox),
        owner(owner),
        generation(generation),
        resolver(io),
        timer(io),
        plain(io) {
    if (tls != nullptr) secure.emplace(io, *tls);
  }

  // Network thread.
  void start(std::string toHost, std::uint16_t toPort, const std::string& refusal = {});
  void close();
  // Sends what is queued, then closes.
  void closeGracefully();
  void flush();

  // Either thread, under outMutex: the handshake from the network thread, a goodbye from the
  // owner's before it hands the link over to be closed.
  void enqueue(std::string frame);
  // Owner's thread.
  void post(const std::string& frame);
  int watchForOwner();
  void readDirect();
  // Owner's thread, after taking the queue: restarts a network thread that stopped reading
  // because the owner held too many events.
  void resumeReadingIfPaused();

  asio::io_context& io;
  const ClientSettings& settings;
  ClientInbox& inbox;
  ClientConnectionOwner& owner;
  const std::uint64_t generation;
  asio::ip::tcp::resolver resolver;
  asio::steady_timer timer;
  asio::ip::tcp::socket plain;
  std::optional<asio::ssl::stream<asio::ip::tcp::socket>> secure;
  // Guards reading: whichever thread reads (the network thread, or the owner's on a plain link
  // past its handshake) recv()s and feeds under it, so bytes stay in order and none is read
  // twice.
  std::mutex readMutex;
  // The network thread stopped reading while maxHeldEvents waited for the owner; whoever clears
  // it (the owner after a take, or the network thread finding the queue taken) reads on.
  std::atomic<bool> readingPaused{false};
  std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(kReadChunkBytes);
  wire::FrameAssembler assembler{settings.maxFrameBytes};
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

 private:
  // Why reading ended the link; acted on by the network thread, whoever read.
  struct ReadEnd {
    enum class Why { Refused, Closed, Failed } why;
    std::string text;
    asio::error_code ec;
  };

  asio::ip::tcp::socket& socket() { return secure ? secure->next_layer() : plain; }

  template <typename F>
  void withStream(F&& f) {
    if (secure) {
      f(*secure);
    } else {
      f(plain);
    }
  }

  void onTcpConnected();
  void sendHandshake();
  void failConnect(const std::string& why);
  void lose(const std::string& reason, bool broken = false);
  void readMore();
  // Network thread: reads on unless the owner holds too many events; false when paused.
  bool mayReadOn();
  void onRead(const asio::error_code& ec, std::size_t n);
  void onReadable(const asio::error_code& ec);
  std::optional<ReadEnd> drain(int chunks, bool& more);
  std::optional<ReadEnd> feed(std::size_t n, std::vector<Incoming>& batch);
  void endRead(ReadEnd end);
  void readFailed(const asio::error_code& ec);
  void refuse(const std::string& reason);
  std::optional<ReadEnd> onFrame(const std::uint8_t* body, std::uint32_t size,
                                 std::vector<Incoming>& batch);
};

}  // namespace morvane::sdk::gameserver
