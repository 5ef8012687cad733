/*
 * Runs an HTTP(S) server as coroutines spread over single-threaded I/O contexts. start() prepares
 * TLS, binds the port and starts the threads; acceptLoop() then gives each new socket to a
 * context, where connection() detects TLS and session() reads requests in a loop and passes them
 * to the answer callback. A connection stays on its context's thread, while the callbacks are
 * shared by all contexts and may run on several threads at once. stop() halts the contexts before
 * it joins the threads.
 */
#include "tools/serve/http_listener.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <thread>
#include <vector>

namespace morvane::tools {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// How long a TLS client may take to answer our close_notify.
constexpr std::chrono::seconds kCloseGrace{5};

}  // namespace

// Errors are dropped, since the connection is ending either way. The TLS branch sets a deadline
// because async_shutdown waits for the peer's reply; the plain branch only sends and waits for
// nothing.
net::awaitable<void> HttpStream::close() {
  beast::error_code ec;
  if (auto* secure = std::get_if<Secure>(&stream_)) {
    tcp().expires_after(kCloseGrace);
    co_await secure->async_shutdown(net::redirect_error(net::use_awaitable, ec));
  } else {
    tcp().socket().shutdown(tcp::socket::shutdown_send, ec);
  }
}

struct HttpListener::Impl {
  // Declared before the I/O context: connections still pending when it goes refer to these.
  HttpListenerSettings settings;
  // Shared by all connections, so it must bear calls from several threads at once when there is
  // more than one context.
  Answer answer;
  Note note;
  // Filled by start() when credentials are given. TLS streams are built from it, and while it is
  // empty every connection is handled as plain HTTP.
  std::optional<ssl::context> tls;
  // One single-threaded context per thread, connections dealt out in turn: threads sharing one
  // context queue on its lock under many parallel clients.
  std::vector<std::unique_ptr<net::io_context>> contexts;
  // Keeps run() from returning on a context that has no connection yet.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
  // Only acceptLoop() touches this, on the acceptor's single thread, so it needs no lock.
  std::size_t nextContext = 0;
  tcp::acceptor acceptor;
  std::vector<std::thread> threads;

  // The thread count is read from the settings member, as s has been moved from by then; this
  // relies on settings being declared before contexts. The acceptor lives on the first context,
  // which makeContexts() guarantees to exist.
  Impl(HttpListenerSettings s, Answer a, Note n)
      : settings(std::move(s)),
        answer(std::move(a)),
        note(std::move(n)),
        contexts(makeContexts(settings.ioThreads)),
        acceptor(*contexts.front()) {}

  static std::vector<std::unique_ptr<net::io_context>> makeContexts(int wanted) {
    // hardware_concurrency() may return 0 when the count is unknown; max() still gives one
    // context.
    const int count =
        wanted > 0 ? wanted : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::vector<std::unique_ptr<net::io_context>> made;
    for (int i = 0; i < count; ++i) made.push_back(std::make_unique<net::io_context>(1));
    return made;
  }

  void report(const std::string& line) const {
    if (note) note(line);
  }

  // Serves one connection until it closes, fails or the answer declines to keep it. Stream and
  // buffer are taken by value so that they live in the coroutine's frame. The buffer outlasts each
  // request because a read may already have brought in the start of the next one.
  net::awaitable<void> session(HttpStream stream, beast::flat_buffer buffer) {
    const std::string_view scheme = stream.secure() ? "https" : "http";
    for (;;) {
      // A parser handles a single message, so each request gets a new one.
      http::request_parser<http::string_body> parser;
      parser.header_limit(16 * 1024);
      parser.body_limit(settings.bodyLimit);
      // One deadline covers the header, the go-ahead and the body together, so sending slowly does
      // not extend it.
      stream.tcp().expires_after(settings.idle);
      beast::error_code ec;
      co_await http::async_read_header(stream, buffer, parser,
                                       net::redirect_error(net::use_awaitable, ec));
      // The header is read apart from the body so that Expect can be answered in between. A
      // request without a body is already done here and gets no go-ahead.
      if (!ec && !parser.is_done() &&
          beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        // A client waiting for the go-ahead to send its body would otherwise stall a while first.
        http::response<http::empty_body> goOn{http::status::continue_, parser.get().version()};
        co_await http::async_write(stream, goOn, net::redirect_error(net::use_awaitable, ec));
      }
      if (!ec) {
        co_await http::async_read(stream, buffer, parser,
                                  net::redirect_error(net::use_awaitable, ec));
      }
      // The client closed between two requests, which is the normal end of a keep-alive
      // connection.
      if (ec == http::error::end_of_stream) co_return co_await stream.close();
      // The client went away mid-request: nobody to answer.
      if (ec == http::error::partial_message) co_return;
      // Comparing categories catches every HTTP parser error, not just a bad target: a header or
      // body over its limit gets the 400 too. Socket errors and timeouts belong to other
      // categories and fall through.
      if (ec && ec.category() == http::make_error_code(http::error::bad_target).category()) {
        report(fmt::format("{} (not an HTTP request: {}) -> 400", scheme, ec.message()));
        http::response<http::string_body> res{http::status::bad_request, 11};
        res.set(http::field::content_type, "text/plain");
        res.body() = "bad request\n";
        // After a parse error the start of the next request is unknown, so the connection cannot
        // be reused.
        res.keep_alive(false);
        res.prepare_payload();
        co_await http::async_write(stream, res, net::redirect_error(net::use_awaitable, ec));
        if (!ec) co_await stream.close();
        co_return;
      }
      if (ec) co_return;  // timed out, reset or cut off: nothing to answer
      const HttpRequest request = parser.release();
      // Starts the deadline afresh, so time spent reading the request is not taken from the
      // answer.
      stream.tcp().expires_after(settings.idle);
      // Holds references to this coroutine's locals, so an answer must not keep it beyond its own
      // end.
      HttpExchange exchange{stream, request, scheme};
      if (!co_await answer(exchange)) co_return co_await stream.close();
    }
  }

  net::awaitable<void> connection(tcp::socket socket) {
    beast::tcp_stream plain(std::move(socket));
    beast::flat_buffer buffer;
    beast::error_code ec;
    plain.expires_after(settings.idle);
    // Detection reads into the buffer without consuming, so whichever protocol follows still finds
    // its first bytes there.
    const bool greetsWithTls = co_await beast::async_detect_ssl(
        plain, buffer, net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return;
    // Without a certificate a TLS greeting goes to the plain session, which refuses it.
    if (!greetsWithTls || !tls)
      co_return co_await session(HttpStream(std::move(plain)), std::move(buffer));
    HttpStream::Secure secure(std::move(plain), *tls);
    // The bytes read to tell TLS from plain HTTP are the start of the handshake.
    const std::size_t used = co_await secure.async_handshake(
        ssl::stream_base::server, buffer.data(), net::redirect_error(net::use_awaitable, ec));
    if (ec) {
      report(fmt::format("https (TLS handshake failed: {})", ec.message()));
      co_return;
    }
    // The handshake only reads from the buffer; bytes it used would otherwise be parsed as the
    // start of a request.
    buffer.consume(used);
    co_await session(HttpStream(std::move(secure)), std::move(buffer));
  }

  net::awaitable<void> acceptLoop() {
    net::steady_timer retry(acceptor.get_executor());
    for (;;) {
      // The socket is tied to its context before the accept, which is what spreads the load: with
      // three contexts, successive accepts use 0, 1, 2, then 0 again.
      tcp::socket socket(*contexts[nextContext++ % contexts.size()]);
      beast::error_code ec;
      co_await acceptor.async_accept(socket, net::redirect_error(net::use_awaitable, ec));
      // The acceptor was closed or cancelled, so retrying would be pointless.
      if (ec == net::error::operation_aborted) co_return;
      if (ec) {
        // Out of descriptors or the like: try again shortly instead of spinning.
        retry.expires_after(std::chrono::milliseconds(50));
        co_await retry.async_wait(net::redirect_error(net::use_awaitable, ec));
        continue;
      }
      // Sends small writes at once instead of holding them for an acknowledgement. A failure here
      // costs only speed and is ignored.
      socket.set_option(tcp::no_delay(true), ec);
      // Taken beforehand, because the next call moves the socket away and argument order is not
      // fixed.
      auto executor = socket.get_executor();
      net::co_spawn(executor, connection(std::move(socket)), net::detached);
    }
  }
};

HttpListener::HttpListener(HttpListenerSettings settings, Answer answer, Note note)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(answer), std::move(note))) {}

// The threads use the contexts inside impl_, and destroying a thread that was not joined ends the
// process.
HttpListener::~HttpListener() {
  stop();
}

engine::Status HttpListener::start(int port) {
  const std::string& name = impl_->settings.name;
  // A TLS context left by an earlier start() whose bind failed is used again.
  if (const auto& credentials = impl_->settings.tls; credentials && !impl_->tls) {
    auto& context = impl_->tls.emplace(ssl::context::tls_server);
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    beast::error_code ec;
    context.use_certificate_chain(net::buffer(credentials->certificate), ec);
    if (!ec) context.use_private_key(net::buffer(credentials->privateKey), ssl::context::pem, ec);
    if (ec) {
      // Dropped so that a half-configured context is never used and a later start() loads the
      // credentials again.
      impl_->tls.reset();
      return engine::Status::failure(
          fmt::format("{}: the TLS certificate is not usable: {}", name, ec.message()));
    }
  }
  const tcp::endpoint endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  auto& acceptor = impl_->acceptor;
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Only SO_REUSEADDR: a port another server holds must be an error, not shared.
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (ec) {
    // Leaves the acceptor closed so that start() can open it again, perhaps with another port.
    acceptor.close();
    return engine::Status::failure(
        port == 0 ? fmt::format("{}: cannot listen on 127.0.0.1 (any port): {}", name, ec.message())
                  : fmt::format("{}: cannot listen on 127.0.0.1:{} (port in use?): {}", name, port,
                                ec.message()));
  }
  acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close();
    return engine::Status::failure(
        fmt::format("{}: listening on 127.0.0.1:{} failed: {}", name, port, ec.message()));
  }
  // Read back from the socket, since for port 0 the system chose the number.
  port_ = acceptor.local_endpoint().port();
  // The loop is only queued here and begins once the first context's thread runs.
  net::co_spawn(acceptor.get_executor(), impl_->acceptLoop(), net::detached);
  for (auto& context : impl_->contexts) {
    impl_->keepRunning.push_back(net::make_work_guard(*context));
    // The lambda refers to an element of contexts, which is not resized after construction.
    impl_->threads.emplace_back([&context] { context->run(); });
  }
  return {};
}

// Does nothing before a successful start() or on a second call. stop() on a context makes run()
// return without waiting for open connections. Call it from outside the listener's threads, since
// a thread cannot join itself.
void HttpListener::stop() {
  if (impl_->threads.empty()) return;
  impl_->keepRunning.clear();
  for (auto& context : impl_->contexts) context->stop();
  for (auto& thread : impl_->threads) thread.join();
  impl_->threads.clear();
}

}  // namespace morvane::tools
