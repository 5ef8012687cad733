/*
 * Test doubles that put both the transport and the frame clock in a test's hands. Fetched requests
 * read a FakeTransfer that the test shares and edits, while the host keeps unfinished downloaders
 * and steps them by a fixed time per frame.
 */
#include "tests/host/content/download_fakes.h"

#include <algorithm>

namespace morvane::testing {

namespace {

class FakeFetch : public WebFetch {
 public:
  explicit FakeFetch(std::shared_ptr<FakeTransfer> transfer) : transfer_(std::move(transfer)) {}
  ~FakeFetch() override {
    // Only a request released before its end counts as cancelled.
    if (!transfer_->done) transfer_->cancelled = true;
  }
  bool isDone() const override { return transfer_->done; }
  const std::string& error() const override { return transfer_->error; }
  std::string errorReason() const override { return transfer_->reason; }
  float progress() const override { return transfer_->progress; }
  std::size_t bytesReceived() const override { return transfer_->received; }
  const std::string& body() const override { return transfer_->body; }

 private:
  std::shared_ptr<FakeTransfer> transfer_;
};

}  // namespace

std::unique_ptr<WebFetch> FakeFetcher::get(const std::string& url) {
  auto transfer = std::make_shared<FakeTransfer>();
  transfer->url = url;
  transfers.push_back(transfer);
  return std::make_unique<FakeFetch>(transfer);
}

HttpDownloader::Host ManualFrames::host() {
  return [this](const std::shared_ptr<HttpDownloader>& downloader) {
    // The first step runs inside the start call, so a download that ends there is not stored.
    if (!downloader->step(dt_)) tasks_.push_back(downloader);
    return true;
  };
}

HttpDownloader::Host ManualFrames::deadHost() {
  return [](const std::shared_ptr<HttpDownloader>&) { return false; };
}

void ManualFrames::frame() {
  // Iterates over a copy, since a step may run a callback that starts another download and so
  // changes tasks_.
  auto current = tasks_;
  for (auto& task : current)
    if (task->step(dt_)) std::erase(tasks_, task);
}

void ManualFrames::endOwner() {
  auto current = std::move(tasks_);
  tasks_.clear();
  for (auto& task : current)
    task->abandon("download stopped: its host component was destroyed or deactivated");
}

}  // namespace morvane::testing
