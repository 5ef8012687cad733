#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/async_operation.h"
#include "engine/tracked.h"
#include "engine/web/web_form.h"

namespace morvane::engine {

// Why a request failed. None means it succeeded.
enum class WebError {
  None,
  MalformedUrl,       // the address cannot be parsed
  UnsupportedScheme,  // not http(s) (or file for the URL loader)
  Resolve,            // host name unknown
  Connect,            // refused or unreachable
  Timeout,            // the whole transfer took longer than its time-out
  Stalled,            // nothing received for the stall time-out
  Tls,                // handshake or certificate check failed
  PlainHttpAnswer,    // a TLS handshake answered by a server that speaks plain HTTP there
  ConnectionLost,     // reset, closed early, or fewer bytes than announced
  HttpStatus,         // the server answered with a status outside 200..299
  Cancelled,          // cancelled or its owner went away
  FileRead,           // a local file (file:// address) is missing or unreadable
  FileWrite,          // the download's file could not be written or put in place
  SizeMismatch,       // the body's size differs from the expected length
  InvalidRequest,     // a header with a line break, a download without a target, ...
  UnconfiguredHost,   // a name under ".invalid": a placeholder, refused without a look-up
  Other,
};
std::string_view webErrorName(WebError error);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What to send. The helpers build the common shapes.
struct WebRequestOptions {
  std::string url;
  std::string method = "GET";  // GET, POST, PUT, DELETE, HEAD
  std::string body;            // sent with POST and PUT
  // Content type of the body; absent means no Content-Type header unless `headers` has one.
  std::optional<std::string> contentType;
  HttpHeaders headers;
  double timeoutSeconds = 0;  // whole transfer; 0: none
  double connectTimeoutSeconds = 30;
  double stallTimeoutSeconds = 0;  // fail (Stalled) after this long without a byte; 0: never
  // Stream the body into this file: written to a temporary file beside it, which replaces the
  // file only when the transfer completed with a 2xx status and the announced length (and
  // expectedBytes, if given). Any failure leaves the previous file as it was.
  std::filesystem::path downloadTo;
  std::optional<std::uint64_t> expectedBytes;
  // Flush the download to the storage before it replaces the target, so not even a power loss
  // can leave a short file in its place. Off only for files that are cheap to fetch again.
  bool syncToDisk = true;
  bool followRedirects = true;
  // False for a request nothing waits on (a fire-and-forget trace): it is outside I/O all the
  // same, but it does not hold the frame clock to the wall clock.
  bool holdsFrameClock = true;
  // Extra certificate authorities trusted for this request, on top of the service's.
  std::filesystem::path caFile;
  // Called on the I/O thread with the body of a request that succeeded (not for downloadTo),
  // before the main thread hears of it: hands the bytes to a worker without waiting for a frame.
  // It must be quick and thread-safe; it does not run for failed or cancelled requests.
  std::function<void(const std::string& body)> onBodyOnIoThread;

  static WebRequestOptions get(std::string url);
  static WebRequestOptions post(std::string url, std::string body,
                                std::optional<std::string> contentType = std::nullopt);
  // A form post with escaped fields.
  static WebRequestOptions postForm(std::string url,
                                    const std::vector<std::pair<std::string, std::string>>& fields);
  // A multipart form post with a fresh boundary.
  static WebRequestOptions postMultipart(std::string url, const std::vector<FormSection>& sections);
  static WebRequestOptions download(std::string url, std::filesystem::path target);
};

struct WebTransfer;
class WebService;

// One request in flight or finished. It is created by WebService::start() and owned by the caller;
// everything it reports (progress, completion, the result fields) changes only on the main thread
// when the service delivers, so a stepwise task can await it (it is an AsyncOperation) and
// callbacks run on the main thread. Cancelling it, or destroying it, ends it at once: no callback
// of it runs afterwards.
class WebRequest : public AsyncOperation, public Tracked {
 public:
  ~WebRequest() override;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  const std::string& url() const { return url_; }

  // The result, once done (progress fields also before).
  bool succeeded() const { return isDone() && error_ == WebError::None; }
  WebError error() const { return error_; }
  // Empty on success; otherwise what failed, the detail and the address.
  const std::string& errorText() const { return errorText_; }
  // Empty on success; otherwise the failure without any address, path or count, fit to be
  // matched against: the status line for an HTTP status ("HTTP/1.1 404 Not Found"), else the
  // failure's kind (webErrorName).
  std::string errorReason() const;
  // The HTTP status of the final response; 0 when none arrived (or for a local file).
  int status() const { return status_; }
  const HttpHeaders& responseHeaders() const { return headers_; }
  // The first header of that name, ignoring case.
  std::optional<std::string> responseHeader(std::string_view name) const;
  // The response body, kept in memory unless it went to a file (an error response's body is kept
  // here even for a download).
  const std::string& body() const { return body_; }
  std::string takeBody() { return std::move(body_); }
  std::uint64_t bytesReceived() const { return received_; }
  // The announced length, when the server gave one.
  std::optional<std::uint64_t> totalBytes() const { return total_; }

  // True while the request waits for one of its host's connections; its stall time-out starts
  // when it gets one.
  bool waitingForConnection() const;

  void cancel();

  // Called on the main thread each time more bytes have arrived (at most once per delivery).
  void setOnProgress(std::function<void(const WebRequest&)> callback) {
    onProgress_ = std::move(callback);
  }
  // Called once on the main thread when the request finishes (not after cancel()). The request may
  // be destroyed inside the callback.
  void setOnComplete(std::function<void(WebRequest&)> callback) {
    onComplete_ = std::move(callback);
  }

 private:
  friend class WebService;
  WebRequest(WebService& service, std::string url);
  void fail(WebError error, std::string text);
  void updateProgress(std::uint64_t received, std::optional<std::uint64_t> total);

  WebService* service_;
  std::uint64_t waitTicket_ = 0;  // the outside wait counted for it while it runs
  std::string url_;
  std::shared_ptr<WebTransfer> transfer_;
  std::function<void(const WebRequest&)> onProgress_;
  std::function<void(WebRequest&)> onComplete_;
  WebError error_ = WebError::None;
  std::string errorText_;
  int status_ = 0;
  std::string statusLine_;
  HttpHeaders headers_;
  std::string body_;
  std::uint64_t received_ = 0;
  std::optional<std::uint64_t> total_;
};

}  // namespace morvane::engine
