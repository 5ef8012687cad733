#pragma once

// A real HTTP(S) server on 127.0.0.1 for tests, on a free port, with scripted behaviour per path:
//
//   morvane::testing::TestHttpServer server;              // plain HTTP, listening at once
//   server.route("/hello", {.body = "hi"});                 // 200 with that body
//   server.route("/slow", {.body = big, .delaySeconds = 0.2});
//   server.route("/cut", {.body = big, .dropAfter = 1000});       // closes after 1000 body bytes
//   server.route("/short", {.body = "abc", .announcedLength = 10}); // claims 10, sends 3, closes
//   server.route("/hang", {.body = big, .stallAfter = 100});      // 100 bytes, then silence
//   server.route("/missing", {.status = 404, .body = "gone"});
//   server.route("/echo", [](const RecordedRequest& r) { return HttpRoute{.body = r.query}; });
//   server.serveFolder("/files/", folder);                  // GET /files/a/b.txt -> folder/a/b.txt
//   std::string url = server.url("/hello");                 // "http://127.0.0.1:PORT/hello"
//
//   auto tls = morvane::testing::makeSelfSignedCertificate(dir.path());
//   morvane::testing::TestHttpServer secure(tls);           // HTTPS with that certificate
//
// Paths match exactly (decoded, the query ignored); anything else answers 404. Folders answer
// like `morvane serve` (the same server code): exact lengths, single byte ranges, HEAD. Every
// request is recorded (method, path, query, headers, body, multipart parts). Stalled responses
// end when the client goes away, releaseStalls() is called, or the server stops (its destructor,
// which never waits on them), so a test never waits on them. Connections close after each
// response unless keepConnections(true) is called. Folders are not counted by observeBodyBytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::testing {

struct HttpRoute {
  int status = 200;
  std::string body{};
  std::string contentType = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers{};
  double delaySeconds = 0;  // before the response starts
  // Content-Length to announce; above the body's size the server sends the body, then closes.
  std::optional<std::size_t> announcedLength{};
  std::optional<std::size_t> dropAfter{};   // close the connection after this many body bytes
  std::optional<std::size_t> stallAfter{};  // send this many body bytes, then nothing more
  std::size_t chunkBytes = 256 * 1024;      // the body goes out in pieces of this size
  double chunkDelaySeconds = 0;             // pause between pieces (a slow link)
};

struct RecordedPart {
  std::string name;
  std::string fileName;
  std::string contentType;
  std::string data;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // without the '?'
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                 // empty for multipart bodies, see parts
  std::vector<RecordedPart> parts;  // parsed multipart form sections, sorted by name
  // The first header of that name ignoring case, or empty.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

struct TlsFiles {
  std::filesystem::path certificate;  // PEM, also usable as the client's CA file
  std::filesystem::path privateKey;   // PEM
};

// A self-signed certificate valid for a day, written into folder. It names 127.0.0.1 and localhost
// unless other subject names are given ("DNS:example.test").
TlsFiles makeSelfSignedCertificate(const std::filesystem::path& folder,
                                   const std::string& subjectNames = "IP:127.0.0.1,DNS:localhost");

class TestHttpServer {
 public:
  TestHttpServer();                              // HTTP
  explicit TestHttpServer(const TlsFiles& tls);  // HTTPS
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT" + path (https for a TLS server).
  std::string url(std::string_view path = "/") const;

  void route(std::string path, HttpRoute route);
  // The route is made per request from what was asked (called on a server thread).
  void route(std::string path, std::function<HttpRoute(const RecordedRequest&)> answer);
  // GET prefix + relative path serves the file below folder, streamed from disk.
  void serveFolder(std::string prefix, std::filesystem::path folder);

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount(std::string_view path) const;
  // Ends every stalled response now (they close their connection).
  void releaseStalls();
  void keepConnections(bool keep);
  // Called on a server thread after each piece of a routed body goes out, with the body bytes
  // sent over all routes since it was set: a point in a transfer that repeats from run to run.
  void observeBodyBytes(std::function<void(std::uint64_t sent)> observer);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace morvane::testing
