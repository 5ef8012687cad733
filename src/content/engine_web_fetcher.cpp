#include "src/content/engine_web_fetcher.h"

#include "engine/web/web_request.h"
#include "engine/web/web_service.h"

namespace morvane {

namespace {

class EngineFetch final : public WebFetch {
 public:
  explicit EngineFetch(std::unique_ptr<engine::WebRequest> request)
      : request_(std::move(request)) {}
  // Destroying the request cancels the transfer.
  bool isDone() const override { return request_->isDone(); }
  const std::string& error() const override { return request_->errorText(); }
  std::string errorReason() const override { return request_->errorReason(); }
  float progress() const override { return request_->progress(); }
  std::size_t bytesReceived() const override {
    return static_cast<std::size_t>(request_->bytesReceived());
  }
  const std::string& body() const override { return request_->body(); }

 private:
  std::unique_ptr<engine::WebRequest> request_;
};

}  // namespace

EngineWebFetcher::EngineWebFetcher(engine::WebService& service) : service_(service) {}

std::unique_ptr<WebFetch> EngineWebFetcher::get(const std::string& url) {
  return std::make_unique<EngineFetch>(service_.start(engine::WebRequestOptions::get(url)));
}

}  // namespace morvane
