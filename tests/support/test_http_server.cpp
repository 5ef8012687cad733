/*
 * Answers loopback requests with scripted responses and keeps a record of what was asked. The
 * listener hands each request to State::answer, which has plan() record it and pick a route, a
 * file or a 404; serveRoute then delays, paces, cuts or stalls a routed body. Server threads and
 * the test's thread share State, and its mutex covers the routes, folders, records, byte count and
 * stall generation. Test callbacks are copied under that lock and called after its release, so
 * they may use methods that take it.
 */
#include "tests/support/test_http_server.h"
#include "engine/web/web_form.h"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include "engine/text_case.h"
#include "tools/serve/content_tree.h"
#include "tools/serve/http_answers.h"
#include "tools/serve/http_listener.h"

namespace morvane::testing {

std::string RecordedRequest::header(std::string_view name) const {
  std::string wanted = engine::toLowerAscii(name);
  for (const auto& [key, value] : headers) {
    if (engine::toLowerAscii(key) == wanted) return value;
  }
  return {};
}

// Tells a header sent with an empty value from one not sent at all; header() returns an empty
// string for both.
bool RecordedRequest::hasHeader(std::string_view name) const {
  std::string wanted = engine::toLowerAscii(name);
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return engine::toLowerAscii(h.first) == wanted; });
}

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tools::HttpExchange;
using tools::HttpRequest;

// How long a stalled response waits at most when nobody releases it.
constexpr std::chrono::seconds kStallLimit{30};
// A stall checks for its end once per interval, so a release or a departed client is noticed after
// about 20 ms.
constexpr std::chrono::milliseconds kStallPoll{20};

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("test server: cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An empty certificate path selects plain HTTP. State sets its tls flag by the same test, which
// keeps the scheme in url() in step with the listener.
std::optional<tools::PemCredentials> credentialsOf(const TlsFiles& tls) {
  if (tls.certificate.empty()) return std::nullopt;
  return tools::PemCredentials{fileText(tls.certificate), fileText(tls.privateKey)};
}

// The value of `key="..."` (or key=token) in a header such as Content-Disposition.
std::string parameter(std::string_view header, std::string_view key) {
  for (std::size_t at = header.find(key); at != std::string_view::npos;
       at = header.find(key, at + 1)) {
    // A hit counts only at the start of a parameter. Looking up "name" in `form-data;
    // filename="b.txt"; name="a"` first hits inside filename, after an 'e', and moves on to the
    // hit after the space, giving "a".
    const bool starts = at == 0 || header[at - 1] == ' ' || header[at - 1] == ';';
    if (!starts || header.substr(at + key.size(), 1) != "=") continue;
    std::string_view value = header.substr(at + key.size() + 1);
    // The closing quote's index less one is the length: in "ab" with its quotes it sits at 3, so
    // two characters are taken. Without a closing quote the rest of the header is the value.
    // Backslash escapes are kept as they are.
    if (value.starts_with('"')) return std::string(value.substr(1, value.find('"', 1) - 1));
    return std::string(value.substr(0, value.find(';')));
  }
  return {};
}

// The sections of a multipart/form-data body, in the order sent.
std::vector<RecordedPart> multipartSections(std::string_view body, std::string_view contentType) {
  std::vector<RecordedPart> parts;
  const std::string boundary = parameter(contentType, "boundary");
  if (boundary.empty()) return parts;
  const std::string delimiter = "--" + boundary;
  std::size_t at = body.find(delimiter);
  while (at != std::string_view::npos) {
    at += delimiter.size();
    // After a delimiter, "--" ends the form and a line break opens a section. Anything else stops
    // the parse, and the sections found so far are returned.
    if (body.substr(at, 2) == "--" || body.substr(at, 2) != "\r\n") break;
    const std::size_t headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string_view::npos) break;
    RecordedPart part;
    std::string_view headers = body.substr(at + 2, headersEnd - at - 2);
    while (!headers.empty()) {
      const std::string_view line = headers.substr(0, headers.find("\r\n"));
      // The last header line has no line break of its own, as headersEnd points at it. With a
      // 10-character line left, min(10, 12) removes 10 and keeps remove_prefix within range.
      headers.remove_prefix(std::min(headers.size(), line.size() + 2));
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = engine::toLowerAscii(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      if (name == "content-disposition") {
        part.name = parameter(value, "name");
        part.fileName = parameter(value, "filename");
      } else if (name == "content-type") {
        part.contentType = std::string(value);
      }
    }
    const std::size_t dataStart = headersEnd + 4;
    // The line break before a delimiter belongs to the delimiter, so data that ends in its own
    // line break keeps it. An empty section matches right at dataStart. A section with no
    // delimiter after it is not recorded.
    const std::size_t next = body.find("\r\n" + delimiter, dataStart);
    if (next == std::string_view::npos) break;
    part.data = std::string(body.substr(dataStart, next - dataStart));
    parts.push_back(std::move(part));
    // Steps over that line break, so at is on the delimiter again, as the top of the loop expects.
    at = next + 2;
  }
  return parts;
}

// Whether the peer has closed or reset the connection, without taking any of its bytes.
bool peerGone(tools::HttpStream& stream) {
  char byte;
  // Zero means the peer has closed its side. Waiting bytes or "nothing yet" both count as still
  // there. The peek leaves the bytes for a later read, and MSG_DONTWAIT keeps the thread from
  // blocking on a quiet client.
  const ssize_t got =
      ::recv(stream.tcp().socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Suspends only the calling coroutine, so its thread can serve other connections during the wait.
net::awaitable<void> pause(double seconds) {
  net::steady_timer timer(co_await net::this_coro::executor);
  timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds)));
  // Capturing the error instead of throwing makes a cancelled timer merely end the pause early;
  // the caller goes on to its next step.
  beast::error_code ignored;
  co_await timer.async_wait(net::redirect_error(net::use_awaitable, ignored));
}

}  // namespace

struct TestHttpServer::State {
  mutable std::mutex mutex;
  bool keepConnections = false;
  // Raised by releaseStalls(). Each response compares it with the value it read before its body,
  // so one increment ends all current stalls without a list of them.
  std::uint64_t stallGeneration = 0;
  std::map<std::string, HttpRoute> routes;
  std::map<std::string, std::function<HttpRoute(const RecordedRequest&)>> answers;
  std::vector<std::pair<std::string, std::filesystem::path>> folders;
  std::vector<RecordedRequest> recorded;
  std::function<void(std::uint64_t)> bodyObserver;
  std::uint64_t bodyBytesSent = 0;
  bool tls = false;
  // Last: its connections refer to the state above until it has stopped.
  tools::HttpListener listener;

  explicit State(const TlsFiles& files)
      : tls(!files.certificate.empty()),
        listener({.name = "test server",
                  .tls = credentialsOf(files),
                  .ioThreads = 4,
                  .bodyLimit = 256u << 20},
                 [this](HttpExchange& exchange) { return answer(exchange); }, {}) {}

  // What to answer a request with: a route, a file, or neither (404).
  struct Plan {
    std::string path;
    bool keep = false;
    std::optional<HttpRoute> route;
    // May name something that does not exist or is a folder; answer() checks that.
    std::optional<std::filesystem::path> file;
  };
  // Records the request before choosing, so even a 404 shows up in requests(). A callback for the
  // path comes first, then a fixed route, then the folders in the order they were added.
  Plan plan(const HttpRequest& request) {
    const RecordedRequest asked = record(request);
    Plan out;
    out.path = asked.path;
    std::function<HttpRoute(const RecordedRequest&)> made;
    {
      std::lock_guard lock(mutex);
      // A connection stays open only if both the test and the client's request want it.
      out.keep = keepConnections && request.keep_alive();
      if (auto it = routes.find(out.path); it != routes.end()) out.route = it->second;
      if (auto it = answers.find(out.path); it != answers.end()) made = it->second;
      for (const auto& [prefix, folder] : folders) {
        if (!out.route && !made && !out.file && out.path.starts_with(prefix)) {
          // With prefix "/files/", the path "/files/a/b.txt" leaves "a/b.txt". An empty or
          // absolute rest, or one with a ".." part, is not served. The path is already decoded
          // here, so an encoded ".." is recognised too.
          std::filesystem::path relative = out.path.substr(prefix.size());
          bool inside = !relative.empty() && relative.is_relative();
          for (const auto& part : relative) inside = inside && part != "..";
          if (inside) out.file = folder / relative;
        }
      }
    }
    // Runs without the lock, because the mutex is not recursive and a callback may call requests()
    // or route(). The result replaces a fixed route for the same path.
    if (made) out.route = made(asked);
    return out;
  }

  net::awaitable<bool> answer(HttpExchange& exchange) {
    const HttpRequest& request = exchange.request;
    Plan p = plan(request);
    const bool keep = p.keep;
    if (p.file) {
      // With the error code overload, a missing file or a failed lookup gives false, and so a 404,
      // instead of an exception inside the coroutine.
      std::error_code error;
      auto response =
          std::filesystem::is_regular_file(*p.file, error)
              ? tools::fileAnswer(request, *p.file)
              : tools::textAnswer(request, http::status::not_found, "no file " + p.file->string());
      // The answer is a variant of response types, so the flag is set through a visitor on
      // whichever one it holds.
      std::visit([&](auto& r) { r.keep_alive(keep); }, response);
      co_return co_await tools::writeAnswer(exchange.stream, response);
    }
    if (!p.route) {
      auto response = tools::textAnswer(request, http::status::not_found, "no route for " + p.path);
      std::visit([&](auto& r) { r.keep_alive(keep); }, response);
      co_return co_await tools::writeAnswer(exchange.stream, response);
    }
    co_return co_await serveRoute(exchange, *p.route, keep);
  }

  // Records the request and returns it (its path decoded and without the query).
  RecordedRequest record(const HttpRequest& request) {
    RecordedRequest entry;
    entry.method = std::string(request.method_string());
    const std::string target(request.target());
    const std::size_t q = target.find('?');
    const std::string rawPath = target.substr(0, q);
    // "/a%20b?x=1" is recorded as path "/a b" and query "x=1". A path that cannot be decoded is
    // kept as sent; the query is not decoded.
    entry.path = engine::unescapeUrlComponent(rawPath).value_or(rawPath);
    if (q != std::string::npos) entry.query = target.substr(q + 1);
    for (const auto& field : request) {
      entry.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    const std::string contentType(request[http::field::content_type]);
    if (engine::toLowerAscii(contentType).starts_with("multipart/form-data")) {
      entry.parts = multipartSections(request.body(), contentType);
      // The stable sort keeps sections of the same name in the order they were sent.
      std::stable_sort(entry.parts.begin(), entry.parts.end(),
                       [](const auto& a, const auto& b) { return a.name < b.name; });
    } else {
      entry.body = request.body();
    }
    // Parsing works on the local entry, so the lock is held just for the append.
    std::lock_guard lock(mutex);
    recorded.push_back(entry);
    return entry;
  }

  void noteBodyBytes(std::size_t count);

  // Not inlined into answer(): there g++ 12 reports its coroutine frame's delete as mismatched
  // (a false positive of that release).
  [[gnu::noinline]] net::awaitable<bool> serveRoute(HttpExchange& exchange, HttpRoute route,
                                                    bool keep) {
    // The request is already recorded, so a test can see it arrive while its client is still
    // waiting.
    if (route.delaySeconds > 0) co_await pause(route.delaySeconds);
    const bool head = exchange.request.method() == http::verb::head;
    const std::size_t length = route.announcedLength.value_or(route.body.size());
    http::response<http::empty_body> header{static_cast<http::status>(route.status),
                                            exchange.request.version()};
    header.set(http::field::content_type, route.contentType);
    // set() replaces, so a Content-Type among the route's headers overrides contentType, while a
    // Content-Length there is replaced by the call below.
    for (const auto& [name, value] : route.headers) header.set(name, value);
    header.content_length(length);
    header.keep_alive(keep);
    beast::error_code ec;
    // Beast sends only the header, from an empty-body response. The body is written by hand below,
    // which lets the bytes sent differ from the announced length.
    http::response_serializer<http::empty_body> serializer(header);
    co_await http::async_write_header(exchange.stream, serializer,
                                      net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return false;
    if (head) co_return keep;

    std::uint64_t generation;
    {
      std::lock_guard lock(mutex);
      // Read before the first body byte: a release during the transfer then ends the stall at its
      // first check instead of being missed.
      generation = stallGeneration;
    }
    const std::size_t stopAt =
        std::min(route.body.size(), route.dropAfter.value_or(route.body.size()));
    std::size_t sent = 0;
    // Sends pieces up to stopAt or the stall point, whichever comes first. For a 1000-byte body
    // with chunkBytes 300 and stallAfter 700 the pieces are 300, 300 and 100. chunkBytes has to be
    // above zero for sent to advance.
    while (sent < stopAt && !(route.stallAfter && sent >= *route.stallAfter)) {
      if (sent > 0 && route.chunkDelaySeconds > 0) co_await pause(route.chunkDelaySeconds);
      std::size_t end = std::min(stopAt, sent + route.chunkBytes);
      if (route.stallAfter) end = std::min(end, std::max(sent, *route.stallAfter));
      co_await net::async_write(exchange.stream, net::buffer(route.body.data() + sent, end - sent),
                                net::redirect_error(net::use_awaitable, ec));
      if (ec) co_return false;
      noteBodyBytes(end - sent);
      sent = end;
    }
    // Stalls only while announced bytes are still owed. If dropAfter is below stallAfter, the loop
    // ends before the stall point and the connection is dropped instead.
    if (route.stallAfter && sent >= *route.stallAfter && sent < length) {
      // Silence until the client leaves, the test releases stalls or the server stops.
      exchange.stream.tcp().expires_never();
      const auto until = std::chrono::steady_clock::now() + kStallLimit;
      while (std::chrono::steady_clock::now() < until && !peerGone(exchange.stream)) {
        {
          std::lock_guard lock(mutex);
          if (stallGeneration != generation) break;
        }
        co_await pause(std::chrono::duration<double>(kStallPoll).count());
      }
      co_return false;
    }
    // A dropped or short body ends the connection.
    co_return sent == length&& keep;
  }
};

// The new total and the observer are taken under one lock, but the call is made outside it. Two
// connections sending at once may therefore report their totals in either order.
void TestHttpServer::State::noteBodyBytes(std::size_t count) {
  std::function<void(std::uint64_t)> observer;
  std::uint64_t total;
  {
    std::lock_guard lock(mutex);
    total = bodyBytesSent += count;
    observer = bodyObserver;
  }
  if (observer) observer(total);
}

TestHttpServer::TestHttpServer() : TestHttpServer(TlsFiles{}) {}

TestHttpServer::TestHttpServer(const TlsFiles& tls) : state_(std::make_unique<State>(tls)) {
  // Port 0 lets the system pick a free port, which port() and url() then report.
  if (auto started = state_->listener.start(0); !started) {
    throw std::runtime_error(tls.certificate.empty() ? started.error()
                                                     : started.error() + " (certificate " +
                                                           tls.certificate.string() + ")");
  }
}

TestHttpServer::~TestHttpServer() {
  state_->listener.stop();
}

int TestHttpServer::port() const {
  return state_->listener.port();
}

std::string TestHttpServer::url(std::string_view path) const {
  return std::string(state_->tls ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(state_->listener.port()) + std::string(path);
}

// Replaces an earlier fixed route for the path. Requests already planned go on with their own copy
// of the old one.
void TestHttpServer::route(std::string path, HttpRoute route) {
  std::lock_guard lock(state_->mutex);
  state_->routes[std::move(path)] = std::move(route);
}

void TestHttpServer::route(std::string path,
                           std::function<HttpRoute(const RecordedRequest&)> answer) {
  std::lock_guard lock(state_->mutex);
  state_->answers[std::move(path)] = std::move(answer);
}

// The first folder whose prefix fits decides the answer: a file missing there gives a 404 even if
// a later folder has it.
void TestHttpServer::serveFolder(std::string prefix, std::filesystem::path folder) {
  std::lock_guard lock(state_->mutex);
  state_->folders.emplace_back(std::move(prefix), std::move(folder));
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded;
}

// Compares with the recorded path, so a request for "/a?x=1" counts under "/a".
std::size_t TestHttpServer::requestCount(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::count_if(state_->recorded.begin(), state_->recorded.end(),
                                                [&](const auto& r) { return r.path == path; }));
}

void TestHttpServer::keepConnections(bool keep) {
  std::lock_guard lock(state_->mutex);
  state_->keepConnections = keep;
}

// Setting an observer and zeroing the count under one lock makes its first total start from zero.
void TestHttpServer::observeBodyBytes(std::function<void(std::uint64_t sent)> observer) {
  std::lock_guard lock(state_->mutex);
  state_->bodyObserver = std::move(observer);
  state_->bodyBytesSent = 0;
}

void TestHttpServer::releaseStalls() {
  std::lock_guard lock(state_->mutex);
  ++state_->stallGeneration;
}

}  // namespace morvane::testing
