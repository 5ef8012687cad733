#include "tools/serve/content_server.h"

#include <fmt/format.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <fstream>
#include <thread>
#include <variant>
#include <vector>

#include "tools/serve/content_tree.h"

namespace morvane::tools {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;
using Response = std::variant<http::response<http::empty_body>, http::response<http::string_body>,
                              http::response<http::file_body>>;

// How long a connection may sit without a request (or a TLS client without its handshake).
constexpr std::chrono::seconds kIdle{30};

struct Shared {
  ContentTree tree;
  ContentServer::RequestLog log;
  std::optional<ssl::context> tls;

  void report(const std::string& line) const {
    if (log) log(line);
  }
};

const char* mimeType(const fs::path& file) {
  const std::string extension = file.extension().string();
  if (extension == ".txt") return "text/plain";
  if (extension == ".json") return "application/json";
  return "application/octet-stream";
}

// A short text answer; a HEAD request gets its length without the text.
Response textAnswer(const Request& req, http::status status, std::string text) {
  if (req.method() == http::verb::head) {
    http::response<http::empty_body> res{status, req.version()};
    res.set(http::field::content_type, "text/plain");
    res.content_length(text.size());
    return res;
  }
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, "text/plain");
  res.body() = std::move(text);
  res.prepare_payload();
  return res;
}

template <class Body>
void setFileHeaders(http::response<Body>& res, const fs::path& file, std::uint64_t length) {
  res.set(http::field::content_type, mimeType(file));
  res.set(http::field::accept_ranges, "bytes");
  res.content_length(length);
}

Response answer(const ContentTree& tree, const Request& req) {
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    auto res = textAnswer(req, http::status::method_not_allowed, "GET and HEAD only\n");
    std::visit([](auto& r) { r.set(http::field::allow, "GET, HEAD"); }, res);
    return res;
  }
  const auto file = tree.resolve(std::string_view(req.target().data(), req.target().size()));
  std::error_code ec;
  const std::uint64_t size = file ? fs::file_size(*file, ec) : 0;
  if (!file || ec) return textAnswer(req, http::status::not_found, "not found\n");

  RangeAnswer range{RangeAnswer::Kind::Whole, {0, size}};
  if (auto header = req.find(http::field::range); header != req.end()) {
    range = answerRange(std::string_view(header->value().data(), header->value().size()), size);
    if (range.kind == RangeAnswer::Kind::Whole) range.range = {0, size};
  }
  if (range.kind == RangeAnswer::Kind::Unsatisfiable) {
    auto res = textAnswer(req, http::status::range_not_satisfiable, "range not satisfiable\n");
    std::visit([&](auto& r) { r.set(http::field::content_range, fmt::format("bytes */{}", size)); },
               res);
    return res;
  }
  const bool part = range.kind == RangeAnswer::Kind::Part;
  const auto status = part ? http::status::partial_content : http::status::ok;
  const auto [first, length] = range.range;
  auto finish = [&](auto res) -> Response {
    setFileHeaders(res, *file, length);
    if (part) {
      res.set(http::field::content_range,
              fmt::format("bytes {}-{}/{}", first, first + length - 1, size));
    }
    return res;
  };

  if (req.method() == http::verb::head) {
    return finish(http::response<http::empty_body>{status, req.version()});
  }
  if (!part) {
    http::response<http::file_body> res{status, req.version()};
    beast::error_code opened;
    res.body().open(file->c_str(), beast::file_mode::scan, opened);
    if (opened) return textAnswer(req, http::status::not_found, "not found\n");
    // The file's own size: it may have changed since it was looked at.
    const std::uint64_t current = res.body().size();
    setFileHeaders(res, *file, current);
    return res;
  }
  // A part is a resumed download's tail or a probe: read it whole.
  std::string bytes(length, '\0');
  std::ifstream in(*file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(first));
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  if (!in) return textAnswer(req, http::status::not_found, "not found\n");
  http::response<http::string_body> res{status, req.version()};
  res.body() = std::move(bytes);
  return finish(std::move(res));
}

std::string describe(std::string_view scheme, const Request& req, const Response& response) {
  std::string line = fmt::format("{} {} {} -> ", scheme, std::string(req.method_string()),
                                 std::string(req.target()));
  std::visit(
      [&](const auto& res) {
        line += std::to_string(res.result_int());
        if (auto length = res.find(http::field::content_length); length != res.end()) {
          line += fmt::format(", {} bytes", std::string(length->value()));
        }
      },
      response);
  if (auto range = req.find(http::field::range); range != req.end()) {
    line += fmt::format(" (range {})", std::string(range->value()));
  }
  return line;
}

// Reads requests and writes answers on one connection until either side ends it. Derived gives
// the stream (plain or TLS) and how to close it.
template <class Derived>
class HttpSession {
 protected:
  HttpSession(const Shared& shared, beast::flat_buffer buffer, std::string_view scheme)
      : shared_(shared), buffer_(std::move(buffer)), scheme_(scheme) {}

  void readRequest() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(64 * 1024);
    beast::get_lowest_layer(self().stream()).expires_after(kIdle);
    http::async_read(self().stream(), buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::onRead, self().shared_from_this()));
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }

  void onRead(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) return self().close();
    // The client went away mid-request: nobody to answer.
    if (ec == http::error::partial_message) return;
    if (ec && ec.category() == http::make_error_code(http::error::bad_target).category()) {
      shared_.report(fmt::format("{} (not an HTTP request: {}) -> 400", scheme_, ec.message()));
      http::response<http::string_body> res{http::status::bad_request, 11};
      res.set(http::field::content_type, "text/plain");
      res.body() = "bad request\n";
      res.keep_alive(false);
      res.prepare_payload();
      response_ = std::move(res);
      return write();
    }
    if (ec) return;  // timed out, reset or cut off: nothing to answer
    const Request& req = parser_->get();
    response_ = answer(shared_.tree, req);
    std::visit([&](auto& res) { res.keep_alive(req.keep_alive()); }, *response_);
    shared_.report(describe(scheme_, req, *response_));
    write();
  }

  void write() {
    std::visit(
        [&](auto& res) {
          http::async_write(self().stream(), res,
                            beast::bind_front_handler(&HttpSession::onWrite,
                                                      self().shared_from_this(), res.need_eof()));
        },
        *response_);
  }

  void onWrite(bool close, beast::error_code ec, std::size_t) {
    if (ec) return;
    if (close) return self().close();
    response_.reset();
    readRequest();
  }

  const Shared& shared_;
  beast::flat_buffer buffer_;
  std::string_view scheme_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<Response> response_;

 protected:
  beast::flat_buffer& buffer() { return buffer_; }
  const Shared& shared() const { return shared_; }
};

class PlainSession : public HttpSession<PlainSession>,
                     public std::enable_shared_from_this<PlainSession> {
 public:
  PlainSession(beast::tcp_stream&& stream, beast::flat_buffer&& buffer, const Shared& shared)
      : HttpSession(shared, std::move(buffer), "http"), stream_(std::move(stream)) {}
  void run() { readRequest(); }
  beast::tcp_stream& stream() { return stream_; }
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

 private:
  beast::tcp_stream stream_;
};

class TlsSession : public HttpSession<TlsSession>, public std::enable_shared_from_this<TlsSession> {
 public:
  TlsSession(beast::tcp_stream&& stream, ssl::context& context, beast::flat_buffer&& buffer,
             const Shared& shared)
      : HttpSession(shared, std::move(buffer), "https"), stream_(std::move(stream), context) {}
  void run() {
    beast::get_lowest_layer(stream_).expires_after(kIdle);
    // The bytes read to tell TLS from plain HTTP are the start of the handshake.
    stream_.async_handshake(
        ssl::stream_base::server, buffer().data(),
        beast::bind_front_handler(&TlsSession::onHandshake, shared_from_this()));
  }
  beast::ssl_stream<beast::tcp_stream>& stream() { return stream_; }
  void close() {
    beast::get_lowest_layer(stream_).expires_after(kIdle);
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
  }

 private:
  void onHandshake(beast::error_code ec, std::size_t used) {
    if (ec) {
      shared().report(fmt::format("https (TLS handshake failed: {})", ec.message()));
      return;
    }
    buffer().consume(used);
    readRequest();
  }

  beast::ssl_stream<beast::tcp_stream> stream_;
};

// Looks at a new connection's first bytes and hands it to the TLS or the plain session.
class Detector : public std::enable_shared_from_this<Detector> {
 public:
  Detector(tcp::socket&& socket, Shared& shared) : stream_(std::move(socket)), shared_(shared) {}
  void run() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&Detector::detect, shared_from_this()));
  }

 private:
  void detect() {
    stream_.expires_after(kIdle);
    beast::async_detect_ssl(stream_, buffer_,
                            beast::bind_front_handler(&Detector::onDetect, shared_from_this()));
  }
  void onDetect(beast::error_code ec, bool tls) {
    if (ec) return;
    // Without a certificate a TLS greeting goes to the plain session, which refuses it.
    if (tls && shared_.tls) {
      std::make_shared<TlsSession>(std::move(stream_), *shared_.tls, std::move(buffer_), shared_)
          ->run();
    } else {
      std::make_shared<PlainSession>(std::move(stream_), std::move(buffer_), shared_)->run();
    }
  }

  beast::tcp_stream stream_;
  Shared& shared_;
  beast::flat_buffer buffer_;
};

}  // namespace

struct ContentServer::Impl {
  // Declared before the I/O context: pending handlers hold sessions that refer to it.
  Shared shared;
  std::optional<PemCredentials> credentials;
  int ioThreads;
  net::io_context io;
  tcp::acceptor acceptor{io};
  net::steady_timer retry{io};
  std::vector<std::thread> threads;

  Impl(ContentServerSettings& settings, RequestLog log)
      : shared{ContentTree(std::move(settings.folder)), std::move(log), std::nullopt},
        credentials(std::move(settings.tls)),
        ioThreads(std::max(1, settings.ioThreads)),
        io(ioThreads) {}

  void accept() {
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors or the like: try again shortly instead of spinning.
        retry.expires_after(std::chrono::milliseconds(50));
        retry.async_wait([this](beast::error_code waited) {
          if (!waited) accept();
        });
        return;
      }
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Detector>(std::move(socket), shared)->run();
      accept();
    });
  }
};

ContentServer::ContentServer(ContentServerSettings settings, RequestLog log)
    : impl_(std::make_unique<Impl>(settings, std::move(log))) {}

ContentServer::~ContentServer() {
  stop();
}

const std::string& ContentServer::mountPoint() const {
  return impl_->shared.tree.mountPoint();
}

engine::Status ContentServer::start(int port) {
  const fs::path& folder = impl_->shared.tree.folder();
  std::error_code fsError;
  if (!fs::is_directory(folder, fsError)) {
    return engine::Status::failure(fmt::format("content folder not found: {}", folder.string()));
  }
  if (const auto& credentials = impl_->credentials; credentials && !impl_->shared.tls) {
    auto& context = impl_->shared.tls.emplace(ssl::context::tls_server);
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    beast::error_code ec;
    context.use_certificate_chain(net::buffer(credentials->certificate), ec);
    if (!ec) context.use_private_key(net::buffer(credentials->privateKey), ssl::context::pem, ec);
    if (ec) {
      return engine::Status::failure(
          fmt::format("content server: the TLS certificate is not usable: {}", ec.message()));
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
    return engine::Status::failure(
        port == 0
            ? fmt::format("content server: cannot listen on 127.0.0.1 (any port): {}", ec.message())
            : fmt::format("content server: cannot listen on 127.0.0.1:{} (port in use?): {}", port,
                          ec.message()));
  }
  acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return engine::Status::failure(
        fmt::format("content server: listening on 127.0.0.1:{} failed: {}", port, ec.message()));
  }
  port_ = acceptor.local_endpoint().port();
  impl_->accept();
  for (int i = 0; i < impl_->ioThreads; ++i) {
    impl_->threads.emplace_back([this] { impl_->io.run(); });
  }
  return {};
}

void ContentServer::stop() {
  if (impl_->threads.empty()) return;
  impl_->io.stop();
  for (auto& thread : impl_->threads) thread.join();
  impl_->threads.clear();
}

}  // namespace morvane::tools
