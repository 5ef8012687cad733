/*
 * Drives a headless Chromium over its DevTools WebSocket. open() starts the browser as a child
 * process, reads the port from its error output, asks over HTTP for the page's own socket and
 * connects to it. From then on call() sends one numbered command and waits for the answer with
 * that number; evaluate(), click() and screenshot() are built on it, and waitFor() polls
 * evaluate().
 */
#include "tests/support/headless_browser.h"

#include <signal.h>

#include <boost/beast/core/detail/base64.hpp>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/http_client.h"

namespace morvane::testing {

namespace {

// One text for the whole process, without a lock. Success does not clear it, so it is meaningful
// only right after open() returned null.
std::string& lastReason() {
  static std::string reason;
  return reason;
}

// "ws://127.0.0.1:PORT/rest" -> PORT and "/rest"; false for anything else.
bool splitWebSocketUrl(const std::string& url, std::uint16_t& port, std::string& target) {
  const std::string prefix = "ws://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return false;
  const auto slash = url.find('/', prefix.size());
  if (slash == std::string::npos) return false;
  // For port 9222 the prefix is 15 characters long, the slash is found at 19, and the four
  // characters between go to stoi, which throws if they are not a number.
  port = static_cast<std::uint16_t>(std::stoi(url.substr(prefix.size(), slash - prefix.size())));
  target = url.substr(slash);
  return true;
}

}  // namespace

std::string HeadlessBrowser::program() {
  for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (std::filesystem::exists(name)) return name;
  return {};
}

const std::string& HeadlessBrowser::why() {
  return lastReason();
}

std::unique_ptr<HeadlessBrowser> HeadlessBrowser::open(const std::string& url,
                                                       const std::filesystem::path& folder,
                                                       int width, int height) {
  const std::string browser = program();
  if (browser.empty()) {
    lastReason() = "no Chromium installed (Debian package chromium; ./run setup installs it)";
    return nullptr;
  }
  std::unique_ptr<HeadlessBrowser> made(new HeadlessBrowser());
  // Port 0 lets the browser pick a free one, so several can run at once. An early return below
  // destroys this object and thereby stops the browser.
  made->process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      browser, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
      "--no-default-browser-check", "--disable-extensions", "--remote-debugging-port=0",
      "--remote-debugging-address=127.0.0.1", "--user-data-dir=" + folder.string(),
      "--window-size=" + std::to_string(width) + "," + std::to_string(height), url});
  const std::string line = made->process_->waitForLine(
      "DevTools listening on ws://", std::chrono::seconds(30), ChildProcess::Stream::Err);
  std::uint16_t port = 0;
  std::string target;
  // An empty line, from a timeout or a browser that quit, has no match and ends here too.
  const auto at = line.find("ws://");
  if (at == std::string::npos || !splitWebSocketUrl(line.substr(at), port, target)) {
    lastReason() = "Chromium did not open its DevTools port";
    return nullptr;
  }
  // The page's own endpoint, from the browser's list of targets.
  HttpClient http;
  std::string pageSocket;
  // The page may not be listed yet, so this tries up to 50 times with 100 ms pauses. An unparsable
  // answer becomes a discarded value instead of an exception and counts as another miss.
  for (int attempt = 0; attempt < 50 && pageSocket.empty(); ++attempt) {
    const auto list = http.get("http://127.0.0.1:" + std::to_string(port) + "/json/list");
    const auto targets = nlohmann::json::parse(list.body, nullptr, false);
    if (targets.is_array())
      for (const auto& entry : targets)
        if (entry.value("type", "") == "page") pageSocket = entry.value("webSocketDebuggerUrl", "");
    if (pageSocket.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!splitWebSocketUrl(pageSocket, port, target)) {
    lastReason() = "Chromium listed no page to drive";
    return nullptr;
  }
  if (!made->socket_.connect(port, target)) {
    lastReason() = "DevTools: " + made->socket_.error();
    return nullptr;
  }
  return made;
}

HeadlessBrowser::~HeadlessBrowser() {
  // The connection is closed before the browser is asked to quit. It gets 10 s to end by itself,
  // after which wait() kills it.
  socket_.close();
  if (process_) {
    process_->signal(SIGTERM);
    process_->wait(std::chrono::seconds(10));
  }
}

std::optional<std::string> HeadlessBrowser::call(const std::string& method,
                                                 const std::string& params) {
  // A fresh number per command, so a late answer to a call that timed out cannot be taken for this
  // one. The params text must be valid JSON, or parse throws.
  const int id = nextId_++;
  if (!socket_.send(
          nlohmann::json{{"id", id}, {"method", method}, {"params", nlohmann::json::parse(params)}}
              .dump()))
    return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    // Reads in slices of at most 500 ms so the 15 s deadline is checked regularly.
    const auto message = socket_.read(std::chrono::milliseconds(500));
    if (!message) continue;
    const auto answer = nlohmann::json::parse(message->data, nullptr, false);
    // Events (no id) and older answers pass by.
    if (!answer.is_object() || answer.value("id", 0) != id) continue;
    if (answer.contains("error")) return std::nullopt;
    return answer["result"].dump();
  }
  return std::nullopt;
}

// Returns the value as JSON text: 1+1 gives 2, but a string comes back with its quotes. A promise
// is awaited first, an exception in the page gives no value, and undefined, which carries no value
// field, becomes null.
std::optional<std::string> HeadlessBrowser::evaluate(const std::string& expression) {
  const auto result = call(
      "Runtime.evaluate",
      nlohmann::json{{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}
          .dump());
  if (!result) return std::nullopt;
  const auto parsed = nlohmann::json::parse(*result);
  if (parsed.contains("exceptionDetails")) return std::nullopt;
  const auto& value = parsed["result"];
  return value.contains("value") ? value["value"].dump() : std::string("null");
}

bool HeadlessBrowser::waitFor(const std::string& expression, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // The double negation turns any result into true or false so the text comparison works, and
    // the parentheses keep an expression such as a || b whole. A page error counts as not yet. The
    // limit is checked between evaluations only.
    if (evaluate("!!(" + expression + ")") == "true") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool HeadlessBrowser::click(double x, double y) {
  // A click is a press and a release at the same point; if the press is refused, no release is
  // sent.
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    const auto done = call("Input.dispatchMouseEvent", nlohmann::json{{"type", type},
                                                                      {"x", x},
                                                                      {"y", y},
                                                                      {"button", "left"},
                                                                      {"buttons", 1},
                                                                      {"clickCount", 1}}
                                                           .dump());
    if (!done) return false;
  }
  return true;
}

bool HeadlessBrowser::screenshot(const std::filesystem::path& file) {
  const auto result = call("Page.captureScreenshot", R"({"format":"png"})");
  if (!result) return false;
  const std::string data = nlohmann::json::parse(*result).value("data", "");
  // decoded_size is an upper bound that ignores padding: 8 characters ending in == reserve 6 bytes
  // but decode to 4. The resize to the written count cuts off the surplus zeros.
  std::string bytes(boost::beast::detail::base64::decoded_size(data.size()), '\0');
  const auto used = boost::beast::detail::base64::decode(bytes.data(), data.data(), data.size());
  bytes.resize(used.first);
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace morvane::testing
