#pragma once

#include <memory>
#include <string>

#include "src/content/web_fetch.h"

namespace morvane::engine {
class WebService;
}

namespace morvane {

// Content GETs on the engine's web requests. The download's own stall timer decides when a
// transfer has hung, so the requests carry no time-out of their own.
class EngineWebFetcher : public WebFetcher {
 public:
  explicit EngineWebFetcher(engine::WebService& service);
  std::unique_ptr<WebFetch> get(const std::string& url) override;
  std::unique_ptr<WebFetch> getWithBodySink(const std::string& url, BodySink onBody) override;

 private:
  engine::WebService& service_;
};

}  // namespace morvane
