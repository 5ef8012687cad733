#pragma once

// Headless Chromium driven through the DevTools protocol over its WebSocket, for tests that
// check a page in a real browser:
//
//   auto browser = morvane::testing::HeadlessBrowser::open(url, folder);  // nullptr: see why()
//   browser->evaluate("document.title");          // the value as JSON text
//   browser->click(120, 300);                     // page (CSS) pixels
//   browser->screenshot("page.png");

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/websocket_client.h"

namespace morvane::testing {

class HeadlessBrowser {
 public:
  // The browser's program, or empty when none is installed.
  static std::string program();
  // Starts the browser on the page with its profile in folder, in a window of that size. Null
  // when it cannot: why() says so.
  static std::unique_ptr<HeadlessBrowser> open(const std::string& url,
                                               const std::filesystem::path& folder, int width = 600,
                                               int height = 1100);
  static const std::string& why();
  ~HeadlessBrowser();

  // Runs an expression in the page; its value as JSON, or nullopt when it threw or the browser
  // did not answer.
  std::optional<std::string> evaluate(const std::string& expression);
  // Polls the expression until it is true or the time is up.
  bool waitFor(const std::string& expression, std::chrono::milliseconds limit);
  // A mouse press and release at page pixels.
  bool click(double x, double y);
  bool screenshot(const std::filesystem::path& file);

 private:
  HeadlessBrowser() = default;
  std::optional<std::string> call(const std::string& method, const std::string& params);

  std::unique_ptr<ChildProcess> process_;
  WebSocketClient socket_;
  int nextId_ = 1;
};

}  // namespace morvane::testing
