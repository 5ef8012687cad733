/*
 * Turns content GETs into requests of the engine's web service and presents each one through the
 * WebFetch interface. Both entry points meet in getWithBodySink, which builds the options, starts
 * the request and wraps it in an EngineFetch; the caller then polls that object, which forwards to
 * the request it owns.
 */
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
  // The reference may point into the request, so it must not be kept once this object is
  // destroyed; the same holds for body().
  const std::string& error() const override { return request_->errorText(); }
  std::string errorReason() const override { return request_->errorReason(); }
  float progress() const override { return request_->progress(); }
  std::size_t bytesReceived() const override {
    return static_cast<std::size_t>(request_->bytesReceived());
  }
  const std::string& body() const override { return request_->body(); }
  bool waitingForConnection() const override { return request_->waitingForConnection(); }
  bool answeredTlsInPlainHttp() const override {
    return request_->error() == engine::WebError::PlainHttpAnswer;
  }

 private:
  std::unique_ptr<engine::WebRequest> request_;
};

}  // namespace

EngineWebFetcher::EngineWebFetcher(engine::WebService& service) : service_(service) {}

std::unique_ptr<WebFetch> EngineWebFetcher::get(const std::string& url) {
  return getWithBodySink(url, nullptr);
}

std::unique_ptr<WebFetch> EngineWebFetcher::getWithBodySink(const std::string& url,
                                                            BodySink onBody) {
  auto options = engine::WebRequestOptions::get(url);
  // Without a sink, as from get(), the option stays unset. With one, the call comes on the I/O
  // thread, so the sink must not touch main-thread state unguarded.
  if (onBody) {
    options.onBodyOnIoThread = [onBody = std::move(onBody)](const std::string& body) {
      onBody(body);
    };
  }
  return std::make_unique<EngineFetch>(service_.start(std::move(options)));
}

}  // namespace morvane
