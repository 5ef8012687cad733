#pragma once

#include <memory>
#include <string>
#include <vector>

#include "src/content/download_manager.h"
#include "src/content/http_downloader.h"
#include "src/content/web_fetch.h"

namespace morvane::testing {

// A GET whose state the test sets by hand.
struct FakeTransfer {
  std::string url;
  bool done = false;
  std::string error;
  std::string reason;  // the error without its address
  float progress = 0;
  std::size_t received = 0;
  std::string body;
  bool cancelled = false;  // the downloader released it

  void succeed(std::string content) {
    body = std::move(content);
    received = body.size();
    progress = 1;
    done = true;
  }
  // Without a reason the whole text stands for it.
  void fail(std::string text, std::string why = {}) {
    reason = why.empty() ? text : std::move(why);
    error = std::move(text);
    done = true;
  }
};

class FakeFetcher : public WebFetcher {
 public:
  std::unique_ptr<WebFetch> get(const std::string& url) override;
  std::vector<std::shared_ptr<FakeTransfer>> transfers;
  std::shared_ptr<FakeTransfer> last() const { return transfers.back(); }
};

// Runs download tasks as a frame loop would: each frame steps every running download once.
class ManualFrames {
 public:
  explicit ManualFrames(double frameSeconds = 1.0 / 60) : dt_(frameSeconds) {}
  HttpDownloader::Host host();
  // A host whose owner has already ended.
  static HttpDownloader::Host deadHost();
  void frame();
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }
  // Ends the owner: every running task is dropped.
  void endOwner();
  double frameSeconds() const { return dt_; }
  std::size_t running() const { return tasks_.size(); }

 private:
  double dt_;
  std::vector<std::shared_ptr<HttpDownloader>> tasks_;
};

}  // namespace morvane::testing
