#pragma once

// The HTTP(S) server core shared by `serve`'s content server and the tests' loopback server:
// accepts on 127.0.0.1, tells TLS from plain HTTP by a connection's first bytes, reads requests
// and hands each to an answering coroutine, on a pool of its own threads.

#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/result.h"
#include "tools/tls/certificates.h"

namespace morvane::tools {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// A plain or TLS connection as one stream type, so answering code is written once for both.
class HttpStream {
 public:
  using Plain = boost::beast::tcp_stream;
  using Secure = boost::beast::ssl_stream<boost::beast::tcp_stream>;
  using executor_type = Plain::executor_type;

  explicit HttpStream(Plain plain) : stream_(std::move(plain)) {}
  explicit HttpStream(Secure secure) : stream_(std::move(secure)) {}

  executor_type get_executor() { return tcp().get_executor(); }
  Plain& tcp() {
    return std::visit([](auto& s) -> Plain& { return boost::beast::get_lowest_layer(s); }, stream_);
  }
  bool secure() const { return std::holds_alternative<Secure>(stream_); }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return std::visit(
        [&](auto& s) { return s.async_read_some(buffers, std::forward<Token>(token)); }, stream_);
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return std::visit(
        [&](auto& s) { return s.async_write_some(buffers, std::forward<Token>(token)); }, stream_);
  }

  // Ends the connection politely: TLS close_notify, or the sending half of TCP.
  boost::asio::awaitable<void> close();

 private:
  std::variant<Plain, Secure> stream_;
};

// One request and the connection to answer it on.
struct HttpExchange {
  HttpStream& stream;
  const HttpRequest& request;
  std::string_view scheme;  // "http" or "https"
};

struct HttpListenerSettings {
  std::string name;                   // starts error texts ("content server")
  std::optional<PemCredentials> tls;  // none: plain HTTP only
  int ioThreads = 0;                  // 0: one per core
  std::uint64_t bodyLimit = 64 * 1024;
  std::chrono::seconds idle{
      30};  // a connection without a request (or TLS handshake) this long ends
};

class HttpListener {
 public:
  // Writes the answer; true keeps the connection for the next request.
  using Answer = std::function<boost::asio::awaitable<bool>(HttpExchange&)>;
  // A request refused before any answer could see it ("http (not an HTTP request: ...) -> 400").
  using Note = std::function<void(const std::string& line)>;

  HttpListener(HttpListenerSettings settings, Answer answer, Note note);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and serves on its own threads.
  engine::Status start(int port);
  // Ends every connection and joins the threads; answers in progress are dropped.
  void stop();
  std::uint16_t port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace morvane::tools
