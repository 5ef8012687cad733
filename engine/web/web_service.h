#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/main_thread_queue.h"
#include "engine/io/runtime_link.h"
#include "engine/web/reserved_host.h"
#include "engine/web/web_request.h"

namespace morvane::engine {

struct WebServiceSettings {
  // Certificate authorities trusted on top of the system's (a self-signed test CA, a pinned
  // server CA). Certificates are always verified.
  std::filesystem::path caFile{};
  std::string userAgent = "Morvane";
  // Names the setting behind a host under ".invalid" when such a request is refused.
  HostAdvice hostAdvice{};
  // Transfers running at once per scheme, host and port, like a browser: a burst of new
  // connections overflows a small listen queue, and the kernel retries the dropped ones only a
  // second later. The others wait their turn and reuse the connections that come free.
  int maxConnectionsPerHost = 6;
};

// The web request facility: every transfer runs on one I/O thread (one libcurl multi handle,
// at most maxConnectionsPerHost transfers per host at once);
// results and progress wait in a queue that the main thread drains once per frame with
// deliverCompleted(). Requests are started and owned on the main thread. While an engine runtime
// runs, the drain is one of its frame pumps and every outstanding request counts as an outside
// wait, so the frame clock keeps to the wall clock until the answer is in.
class WebService {
 public:
  explicit WebService(WebServiceSettings settings = {});
  // Stops the I/O thread; requests still alive end as Cancelled without callbacks.
  ~WebService();
  WebService(const WebService&) = delete;
  WebService& operator=(const WebService&) = delete;

  // The process-wide service the engine and host use.
  static WebService& instance();

  void setCaFile(std::filesystem::path caFile);
  void setHostAdvice(HostAdvice advice) { settings_.hostAdvice = std::move(advice); }
  const WebServiceSettings& settings() const { return settings_; }

  // Starts a request. Bad input (malformed address, unknown scheme, a header with a line break,
  // a host under ".invalid") never throws: the request fails with that error at the next
  // delivery, without any look-up or connection.
  std::unique_ptr<WebRequest> start(WebRequestOptions options);
  // Starts a request the service keeps until it finishes (fire and forget); onComplete, if given,
  // runs once on the main thread and must not rely on objects that may be gone by then unless it
  // checks them (a Ref).
  void startDetached(WebRequestOptions options, std::function<void(WebRequest&)> onComplete = {});

  // Main thread, once per frame: hands over progress and results. Returns how many events ran.
  std::size_t deliverCompleted();
  // Blocks until something is ready to deliver or the time is up (tests, shutdown waits).
  bool waitForEvents(std::chrono::milliseconds timeout) { return events_.waitForItems(timeout); }
  // Main thread, when a run ends: gives fire-and-forget requests (a start-up trace) up to `limit`
  // to finish, so the process does not exit with what they carry unsent. Their completion
  // functions no longer run, since the game they report to has ended. Returns how many are left.
  std::size_t finishDetached(std::chrono::milliseconds limit);
  // Requests started and not yet finished or cancelled (detached ones included).
  std::size_t pendingCount() const { return live_.size(); }

 private:
  friend class WebRequest;
  // Internal start used by the URL loader: it may also read file:// addresses.
  friend class UrlLoader;
  std::unique_ptr<WebRequest> startInternal(WebRequestOptions options, bool allowFile,
                                            std::string label);
  std::unique_ptr<WebRequest> startFailed(std::string label, WebError error,
                                          const std::string& what);
  // A request that ended before it was returned (a local file the URL loader read on the main
  // thread): nothing is delivered later and it is no outside wait. `what` is the failure, if any.
  std::unique_ptr<WebRequest> finishedAtOnce(std::string label, WebError error,
                                             const std::string& what, std::string body);
  void failAtNextDelivery(const std::shared_ptr<WebTransfer>& transfer, WebError error,
                          const std::string& what);

  void track(WebRequest& request);
  void untrack(WebRequest& request);
  void ioLoop();
  void wake();
  void cancelTransfer(WebRequest& request);
  void deliverProgress(const std::shared_ptr<WebTransfer>& transfer);
  void deliverDone(const std::shared_ptr<WebTransfer>& transfer);

  // Threads: the main thread starts, cancels and delivers, and owns settings_, live_, detached_
  // and each request's side of its transfer; events_ is filled by the I/O thread and drained by
  // the main thread. io_ is the I/O thread's (running transfers, per-host queues, the trust
  // store) but for one mutex through which the main thread hands over new requests and the stop;
  // a cancellation crosses as the transfer's atomic flag and a wake of the multi handle.
  struct Io;
  WebServiceSettings settings_;
  MainThreadQueue events_;
  std::set<WebRequest*> live_;                                   // main thread
  std::map<WebRequest*, std::unique_ptr<WebRequest>> detached_;  // main thread
  bool detachedCallbacksOff_ = false;                            // main thread
  std::unique_ptr<RuntimeLink> link_;
  std::unique_ptr<Io> io_;
  std::thread thread_;
};

}  // namespace morvane::engine
