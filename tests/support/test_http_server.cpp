#include "tests/support/test_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/text_case.h"

namespace morvane::testing {

std::string RecordedRequest::header(std::string_view name) const {
  std::string wanted = engine::toLowerAscii(name);
  for (const auto& [key, value] : headers) {
    if (engine::toLowerAscii(key) == wanted) return value;
  }
  return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
  std::string wanted = engine::toLowerAscii(name);
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return engine::toLowerAscii(h.first) == wanted; });
}

struct TestHttpServer::State {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool keepConnections = false;
  std::uint64_t stallGeneration = 0;
  std::map<std::string, HttpRoute> routes;
  std::vector<std::pair<std::string, std::filesystem::path>> folders;
  std::vector<RecordedRequest> recorded;

  // Waits until the time passes or the server stops; false when stopping.
  bool pause(double seconds) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping; });
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    record(request);
    {
      std::lock_guard lock(mutex);
      if (!keepConnections) response.set_header("Connection", "close");
    }
    std::optional<HttpRoute> route;
    std::optional<std::filesystem::path> file;
    {
      std::lock_guard lock(mutex);
      if (auto it = routes.find(request.path); it != routes.end()) route = it->second;
      for (const auto& [prefix, folder] : folders) {
        if (!route && request.path.starts_with(prefix)) {
          std::filesystem::path relative = request.path.substr(prefix.size());
          bool inside = !relative.empty() && relative.is_relative();
          for (const auto& part : relative) inside = inside && part != "..";
          if (inside) file = folder / relative;
        }
      }
    }
    if (file) return serveFile(*file, response);
    if (!route) {
      response.status = 404;
      response.set_content("no route for " + request.path, "text/plain");
      return;
    }
    serveRoute(*route, response);
  }

  void record(const httplib::Request& request) {
    RecordedRequest entry;
    entry.method = request.method;
    entry.path = request.path;
    auto q = request.target.find('?');
    if (q != std::string::npos) entry.query = request.target.substr(q + 1);
    for (const auto& [key, value] : request.headers) entry.headers.emplace_back(key, value);
    entry.body = request.body;
    for (const auto& [key, part] : request.files) {
      entry.parts.push_back({part.name, part.filename, part.content_type, part.content});
    }
    std::lock_guard lock(mutex);
    recorded.push_back(std::move(entry));
  }

  void serveFile(const std::filesystem::path& file, httplib::Response& response) {
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    if (error || !std::filesystem::is_regular_file(file)) {
      response.status = 404;
      response.set_content("no file " + file.string(), "text/plain");
      return;
    }
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    auto buffer = std::make_shared<std::vector<char>>(1 << 20);
    response.set_content_provider(
        static_cast<std::size_t>(size), "application/octet-stream",
        [in, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          in->seekg(static_cast<std::streamoff>(offset));
          std::size_t want = std::min(length, buffer->size());
          in->read(buffer->data(), static_cast<std::streamsize>(want));
          auto got = static_cast<std::size_t>(in->gcount());
          return got > 0 && sink.write(buffer->data(), got);
        });
  }

  void serveRoute(const HttpRoute& route, httplib::Response& response) {
    if (route.delaySeconds > 0 && !pause(route.delaySeconds)) return;
    response.status = route.status;
    for (const auto& [key, value] : route.headers) response.set_header(key, value);
    bool scripted =
        route.announcedLength || route.dropAfter || route.stallAfter || route.chunkDelaySeconds > 0;
    if (!scripted) {
      response.set_content(route.body, route.contentType);
      return;
    }
    std::size_t length = route.announcedLength.value_or(route.body.size());
    std::size_t stopAt = std::min(route.body.size(), route.dropAfter.value_or(route.body.size()));
    std::uint64_t generation;
    {
      std::lock_guard lock(mutex);
      generation = stallGeneration;
    }
    response.set_content_provider(
        length, route.contentType,
        [this, route, stopAt, generation](std::size_t offset, std::size_t,
                                          httplib::DataSink& sink) {
          if (route.stallAfter && offset >= *route.stallAfter) {
            // Silence until the client leaves, the test releases stalls or the server stops.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            std::unique_lock lock(mutex);
            while (!stopping && stallGeneration == generation && sink.is_writable() &&
                   std::chrono::steady_clock::now() < until) {
              wake.wait_for(lock, std::chrono::milliseconds(50));
            }
            return false;
          }
          if (offset >= stopAt) return false;  // closes the connection
          if (offset > 0 && route.chunkDelaySeconds > 0 && !pause(route.chunkDelaySeconds)) {
            return false;
          }
          std::size_t end = std::min(stopAt, offset + route.chunkBytes);
          if (route.stallAfter) end = std::min(end, std::max(offset, *route.stallAfter));
          return sink.write(route.body.data() + offset, end - offset);
        });
  }
};

TestHttpServer::TestHttpServer() : TestHttpServer(TlsFiles{}) {}

TestHttpServer::TestHttpServer(const TlsFiles& tls) : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (!tls.certificate.empty()) {
    auto secure =
        std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.privateKey.c_str());
    if (!secure->is_valid()) {
      throw std::runtime_error("test server: cannot use certificate " + tls.certificate.string());
    }
    s.server = std::move(secure);
    s.tls = true;
  } else {
    s.server = std::make_unique<httplib::Server>();
  }
  s.server->set_keep_alive_timeout(1);
  s.server->set_tcp_nodelay(true);
  s.server->new_task_queue = [] { return new httplib::ThreadPool(8); };
  auto handler = [&s](const httplib::Request& request, httplib::Response& response) {
    s.handle(request, response);
  };
  s.server->Get(".*", handler);
  s.server->Post(".*", handler);
  s.server->Put(".*", handler);
  s.server->Delete(".*", handler);
  s.port = s.server->bind_to_any_port("127.0.0.1");
  if (s.port <= 0) throw std::runtime_error("test server: cannot bind a port on 127.0.0.1");
  s.thread = std::thread([&s] { s.server->listen_after_bind(); });
  while (!s.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
  }
  s.wake.notify_all();
  s.server->stop();
  s.thread.join();
}

int TestHttpServer::port() const {
  return state_->port;
}

std::string TestHttpServer::url(std::string_view path) const {
  return std::string(state_->tls ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

void TestHttpServer::route(std::string path, HttpRoute route) {
  std::lock_guard lock(state_->mutex);
  state_->routes[std::move(path)] = std::move(route);
}

void TestHttpServer::serveFolder(std::string prefix, std::filesystem::path folder) {
  std::lock_guard lock(state_->mutex);
  state_->folders.emplace_back(std::move(prefix), std::move(folder));
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded;
}

std::size_t TestHttpServer::requestCount(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::count_if(state_->recorded.begin(), state_->recorded.end(),
                                                [&](const auto& r) { return r.path == path; }));
}

void TestHttpServer::keepConnections(bool keep) {
  std::lock_guard lock(state_->mutex);
  state_->keepConnections = keep;
}

void TestHttpServer::releaseStalls() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->stallGeneration;
  }
  state_->wake.notify_all();
}

}  // namespace morvane::testing
