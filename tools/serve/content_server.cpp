#include "tools/serve/content_server.h"
#include "engine/web/web_form.h"

#include <fmt/format.h>

#include <algorithm>

#include "sdk/services/web_checkout_stand_in.h"
#include "tools/serve/content_tree.h"
#include "tools/serve/http_answers.h"
#include "tools/serve/http_listener.h"

namespace morvane::tools {

namespace {

namespace http = boost::beast::http;
namespace net = boost::asio;
namespace fs = std::filesystem;

// Where the host posts its start-up trace when the serve port stands in for its trace host.
constexpr std::string_view kTracePath = "/maven-logwriter/trace/log/tarnwick/ver1";

// Without a '?' find gives npos and the whole target is returned. The view points into the request
// and must not outlive it.
std::string_view pathOf(const HttpRequest& req) {
  const std::string_view target(req.target().data(), req.target().size());
  return target.substr(0, target.find('?'));
}

bool isTrace(const HttpRequest& req) {
  return req.method() == http::verb::post && pathOf(req) == kTracePath;
}

// The field of a form body (application/x-www-form-urlencoded) with '+' and %XX decoded, control
// characters shown as blanks so it stays on its request line; empty when absent or malformed.
std::string formField(std::string_view body, std::string_view name) {
  while (!body.empty()) {
    const std::string_view pair = body.substr(0, body.find('&'));
    // The last pair has no '&' after it, so the step is capped at what is left of the body.
    body.remove_prefix(std::min(body.size(), pair.size() + 1));
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) != name || equals == std::string_view::npos) continue;
    std::string value(pair.substr(equals + 1));
    // Pluses are turned before the %XX decoding, so an encoded plus survives: "1%2B1+2" becomes
    // "1+1 2".
    std::replace(value.begin(), value.end(), '+', ' ');
    std::string decoded = engine::unescapeUrlComponent(value).value_or(value);
    for (char& c : decoded) {
      // The cast keeps UTF-8 bytes from 0x80 up: as a signed char they would be negative and be
      // blanked too.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return decoded;
  }
  return {};
}

bool isWebStore(const sdk::WebCheckoutStandIn* webStore, const HttpRequest& req) {
  return webStore && sdk::WebCheckoutStandIn::handles(pathOf(req));
}

// The order of the cases matters: the trace post has to be matched before the method check, which
// would refuse it with 405. Only a GET reaches the web store; a HEAD on its paths falls through to
// the folder, and a POST there is refused.
HttpResponse answer(const ContentTree& tree, sdk::WebCheckoutStandIn* webStore,
                    const HttpRequest& req) {
  if (isWebStore(webStore, req) && req.method() == http::verb::get) {
    auto store = webStore->answer(std::string_view(req.target().data(), req.target().size()));
    http::response<http::string_body> res{static_cast<http::status>(store.status), req.version()};
    res.set(http::field::content_type, "application/json");
    res.body() = std::move(store.body);
    // Sets Content-Length from the body, which describe later reads for the log line.
    res.prepare_payload();
    return res;
  }
  if (isTrace(req)) {
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.prepare_payload();
    return res;
  }
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    auto res = textAnswer(req, http::status::method_not_allowed, "GET and HEAD only\n");
    // HttpResponse is a variant of response types, hence the visit. HTTP requires an Allow header
    // with a 405.
    std::visit([](auto& r) { r.set(http::field::allow, "GET, HEAD"); }, res);
    return res;
  }
  const auto file = tree.resolve(std::string_view(req.target().data(), req.target().size()));
  if (!file) return textAnswer(req, http::status::not_found, "not found\n");
  return fileAnswer(req, *file);
}

// Builds the request's log line, after the scheme for example "GET /a.bin -> 206, 100 bytes (range
// bytes=0-99)". The size is left out when the response has no Content-Length. The webStore flag
// does not depend on the method, so a refused POST to the store hides its query as well.
std::string describe(std::string_view scheme, const HttpRequest& req, bool webStore,
                     const HttpResponse& response) {
  // A web store request's query carries its signature: only the path is shown.
  const std::string target =
      webStore ? std::string(pathOf(req)) + "?..." : std::string(req.target());
  std::string line = fmt::format("{} {} {} -> ", scheme, std::string(req.method_string()), target);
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
  if (isTrace(req)) line += fmt::format(" (trace: {})", formField(req.body(), "message"));
  return line;
}

}  // namespace

struct ContentServer::Impl {
  ContentTree tree;
  // Not owned and may be null, which turns the web store off; otherwise it has to outlive the
  // server.
  sdk::WebCheckoutStandIn* webStore;
  RequestLog log;
  // Declared last, so it is built after the members its callbacks use and destroyed before them.
  // The callbacks hold this, so an Impl must stay at one address.
  HttpListener listener;

  Impl(ContentServerSettings& settings, RequestLog requestLog)
      : tree(std::move(settings.folder)),
        webStore(settings.webStore),
        log(std::move(requestLog)),
        listener(
            {.name = "content server",
             .tls = std::move(settings.tls),
             .ioThreads = settings.ioThreads},
            [this](HttpExchange& exchange) { return serve(exchange); },
            [this](const std::string& line) { report(line); }) {}

  void report(const std::string& line) const {
    if (log) log(line);
  }

  net::awaitable<bool> serve(HttpExchange& exchange) {
    HttpResponse response = answer(tree, webStore, exchange.request);
    std::visit([&](auto& res) { res.keep_alive(exchange.request.keep_alive()); }, response);
    report(describe(exchange.scheme, exchange.request, isWebStore(webStore, exchange.request),
                    response));
    // The response is a local of this coroutine: awaiting the write here keeps it alive until the
    // write is done.
    co_return co_await writeAnswer(exchange.stream, response);
  }
};

ContentServer::ContentServer(ContentServerSettings settings, RequestLog log)
    : impl_(std::make_unique<Impl>(settings, std::move(log))) {}

ContentServer::~ContentServer() {
  // Runs after an explicit stop too, and when start was never called, so the listener's stop has
  // to bear both.
  stop();
}

const std::string& ContentServer::mountPoint() const {
  return impl_->tree.mountPoint();
}

engine::Status ContentServer::start(int port) {
  const fs::path& folder = impl_->tree.folder();
  std::error_code fsError;
  // The error_code overload does not throw: a folder that cannot be examined is reported as not
  // found.
  if (!fs::is_directory(folder, fsError)) {
    return engine::Status::failure(fmt::format("content folder not found: {}", folder.string()));
  }
  auto started = impl_->listener.start(port);
  // Taken from the listener instead of the argument, and left unchanged when the start fails.
  if (started) port_ = impl_->listener.port();
  return started;
}

void ContentServer::stop() {
  impl_->listener.stop();
}

}  // namespace morvane::tools
