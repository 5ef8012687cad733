#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace morvane {

// One HTTP GET in flight, polled once per frame on the main thread. Destroying it cancels the
// transfer.
class WebFetch {
 public:
  virtual ~WebFetch() = default;

  // Complete or failed.
  virtual bool isDone() const = 0;
  // The failure text (an HTTP error status included); empty while running and on success.
  virtual const std::string& error() const = 0;
  // The failure without its address (the status line, or the kind of transport failure): what a
  // rule may match against, as an address can hold any text.
  virtual std::string errorReason() const = 0;
  // 0..1 as far as the transfer can tell.
  virtual float progress() const = 0;
  // Body bytes received so far; moves even when the length is not announced.
  virtual std::size_t bytesReceived() const = 0;
  // The response body once complete.
  virtual const std::string& body() const = 0;
  // Still waiting for a connection to its host: no time without progress counts yet.
  virtual bool waitingForConnection() const { return false; }
  // Failed because the server answered the TLS handshake in plain HTTP: it speaks HTTP there.
  virtual bool answeredTlsInPlainHttp() const { return false; }
};

// Starts GETs: the engine's web requests in the host, scripted fakes in tests.
class WebFetcher {
 public:
  virtual ~WebFetcher() = default;
  virtual std::unique_ptr<WebFetch> get(const std::string& url) = 0;
  // Gets the body of a successful GET as soon as the transport has it, on the transport's
  // thread, before the fetch reports done. A fetcher without such a thread never calls it.
  using BodySink = std::function<void(std::string_view body)>;
  virtual std::unique_ptr<WebFetch> getWithBodySink(const std::string& url, BodySink) {
    return get(url);
  }
};

}  // namespace morvane
