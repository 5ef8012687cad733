#include "tools/serve/content_server.h"

#include <fmt/format.h>
#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace morvane::tools {

namespace {
// The library's default also sets SO_REUSEPORT, which would let two servers share a port
// silently; a port in use must be an error here.
void reuseAddressOnly(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string describe(const httplib::Request& req, const httplib::Response& res) {
  std::string line =
      req.method.empty()
          ? fmt::format("http (not an HTTP request: TLS to a plain port?) -> {}", res.status)
          : fmt::format("http {} {} -> {}", req.method, req.target, res.status);
  if (res.has_header("Content-Length")) {
    line += fmt::format(", {} bytes", res.get_header_value("Content-Length"));
  }
  if (req.has_header("Range")) line += fmt::format(" (range {})", req.get_header_value("Range"));
  return line;
}
}  // namespace

struct ContentServer::Impl {
  std::filesystem::path root;
  RequestLog log;
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> ended{false};
};

ContentServer::ContentServer(std::filesystem::path root, RequestLog log)
    : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(root);
  impl_->log = std::move(log);
}

ContentServer::~ContentServer() {
  stop();
}

std::string ContentServer::start(int port) {
  std::error_code ec;
  if (!std::filesystem::is_directory(impl_->root, ec)) {
    return fmt::format("content folder not found: {}", impl_->root.string());
  }
  auto& server = impl_->server;
  server.set_socket_options(reuseAddressOnly);
  // Paths with ".." or other escapes are refused by the mount point itself.
  if (!server.set_mount_point("/", impl_->root.string())) {
    return fmt::format("cannot serve the content folder {}", impl_->root.string());
  }
  server.set_file_extension_and_mimetype_mapping("txt", "text/plain");
  server.set_file_extension_and_mimetype_mapping("brik", "application/octet-stream");
  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (impl_->log) impl_->log(describe(req, res));
  });
  if (port == 0) {
    const int bound = server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return "content server: cannot listen on 127.0.0.1 (any port)";
    port_ = static_cast<std::uint16_t>(bound);
  } else {
    if (!server.bind_to_port("127.0.0.1", port)) {
      return fmt::format("content server: cannot listen on 127.0.0.1:{} (port in use?)", port);
    }
    port_ = static_cast<std::uint16_t>(port);
  }
  impl_->thread = std::thread([this] {
    impl_->server.listen_after_bind();
    impl_->ended = true;
  });
  // stop() only reaches a server that has begun to listen.
  while (!server.is_running() && !impl_->ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (impl_->ended) {
    impl_->thread.join();
    return fmt::format("content server: listening on 127.0.0.1:{} failed", port_);
  }
  return {};
}

void ContentServer::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->server.stop();
  impl_->thread.join();
}

}  // namespace morvane::tools
