/*
 * Wraps Beast's asynchronous WebSocket operations in blocking calls. The io_context runs on the
 * caller's thread and only inside these calls, so nothing progresses between them. After
 * connect(), send() and read() use the same socket; a read may stay pending across calls, and
 * close() finishes it before the state is destroyed.
 */
#include "tests/support/websocket_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

namespace morvane::testing {

namespace beast = boost::beast;
namespace net = boost::asio;

// The context is declared before the socket built on it, so it is also destroyed after it.
struct WebSocketClient::Impl {
  net::io_context context;
  beast::websocket::stream<beast::tcp_stream> socket{context};
  beast::flat_buffer buffer;
  bool reading = false;
  bool readDone = false;
  beast::error_code readError;

  // Runs the started operation until it completes or the time is up (then the socket is
  // closed, which completes it).
  bool runFor(std::chrono::milliseconds limit, const bool& done) {
    // A context that ran out of work stays stopped until restarted, and the run would return at
    // once.
    context.restart();
    context.run_for(limit);
    if (done) return true;
    beast::get_lowest_layer(socket).close();
    context.restart();
    // Runs until the aborted handler has been called. It refers to locals of connect(), which must
    // not go out of scope before that.
    context.run();
    return false;
  }
};

WebSocketClient::WebSocketClient() : impl_(std::make_unique<Impl>()) {}

WebSocketClient::~WebSocketClient() {
  close();
}

bool WebSocketClient::connect(std::uint16_t port, const std::string& target,
                              std::chrono::milliseconds limit) {
  auto& tcp = beast::get_lowest_layer(impl_->socket);
  beast::error_code ec;
  tcp.socket().connect({net::ip::address_v4::loopback(), port}, ec);
  if (ec) {
    error_ = "connect to 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  // Sends small messages at once instead of holding them back to be merged.
  tcp.socket().set_option(net::ip::tcp::no_delay(true), ec);
  bool done = false;
  impl_->socket.async_handshake("127.0.0.1:" + std::to_string(port), target,
                                [&](beast::error_code handshake) {
                                  ec = handshake;
                                  done = true;
                                });
  if (!impl_->runFor(limit, done) || ec) {
    error_ = "WebSocket handshake for " + target + ": " + (ec ? ec.message() : "timed out");
    return false;
  }
  return true;
}

bool WebSocketClient::send(const std::string& text) {
  beast::error_code ec;
  impl_->socket.text(true);
  impl_->socket.write(net::buffer(text), ec);
  if (ec) error_ = "send: " + ec.message();
  return !ec;
}

std::optional<WebSocketMessage> WebSocketClient::read(std::chrono::milliseconds limit) {
  // A read that outlives its time limit stays pending for the next call: nothing is lost.
  if (!impl_->reading) {
    impl_->reading = true;
    impl_->readDone = false;
    // Cleared only when a new read starts; a pending read may already have put part of its message
    // here.
    impl_->buffer.clear();
    impl_->socket.async_read(impl_->buffer, [this](beast::error_code read, std::size_t) {
      impl_->readError = read;
      impl_->readDone = true;
    });
  }
  impl_->context.restart();
  impl_->context.run_for(limit);
  if (!impl_->readDone) {
    error_ = "read: timed out";
    return std::nullopt;
  }
  impl_->reading = false;
  if (impl_->readError) {
    error_ = "read: " + impl_->readError.message();
    return std::nullopt;
  }
  return WebSocketMessage{impl_->socket.got_binary(),
                          beast::buffers_to_string(impl_->buffer.data())};
}

void WebSocketClient::close() {
  beast::error_code ec;
  // Closes the TCP socket without a WebSocket closing handshake. The destructor calls this again
  // after an explicit close(), which then finds no read to finish.
  beast::get_lowest_layer(impl_->socket).socket().close(ec);
  // A read still pending completes (aborted) before its buffer goes.
  if (impl_->reading) {
    impl_->context.restart();
    impl_->context.run();
    impl_->reading = false;
  }
}

}  // namespace morvane::testing
