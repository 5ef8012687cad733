/*
 * Runs one GET as a state machine that a host advances once per frame, with a stall limit,
 * repeated attempts and a fall-back from HTTPS to HTTP. create() either registers the downloader
 * with the manager or starts it at once; DOStart hands it to the host, whose calls of step() take
 * it from attempt to waiting and, after a failure, usually through a pause to the next attempt. It
 * ends through finish(), which calls the callback on success and on final failure alike, or
 * through abandon(), which does not. Both then unregister it from the manager.
 */
#include "src/content/http_downloader.h"

#include "engine/bundle/bundle.h"
#include "engine/engine_log.h"
#include "src/content/content_trace.h"
#include "src/content/download_manager.h"
#include "src/content/plain_http_hosts.h"

namespace morvane {

namespace {

// Process-wide, as the trace lines need one number per downloader.
int nextUid = 0;

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // The search goes on behind the inserted text, so the replacement is never searched itself.
    at += to.size();
  }
  return text;
}

}  // namespace

std::string applySchemeRule(std::string url, bool preferHttps) {
  if (!preferHttps || url.find("192.168") != std::string::npos) return url;
  return replaceAll(std::move(url), "http://", "https://");
}

std::string downgradeToHttp(std::string url) {
  return replaceAll(std::move(url), "https://", "http://");
}

std::shared_ptr<HttpDownloader> HttpDownloader::create(std::string url, Host host,
                                                       Callback callback, std::int32_t totalBytes,
                                                       std::int32_t tryoutTimes, float tryoutTime,
                                                       bool cacheDownload) {
  return create(DownloadManager::instance(), std::move(url), std::move(host), std::move(callback),
                totalBytes, tryoutTimes, tryoutTime, cacheDownload);
}

std::shared_ptr<HttpDownloader> HttpDownloader::create(DownloadManager& manager, std::string url,
                                                       Host host, Callback callback,
                                                       std::int32_t totalBytes,
                                                       std::int32_t tryoutTimes, float tryoutTime,
                                                       bool cacheDownload,
                                                       DownloadOptions options) {
  auto downloader = std::make_shared<HttpDownloader>(
      MadeByCreate(), manager, std::move(url), std::move(host), std::move(callback), totalBytes,
      tryoutTimes, tryoutTime, std::move(options));
  if (cacheDownload) {
    manager.RegisterDownload(downloader);
  } else {
    // The host calls step() at once, so a request that is already done can run the callback before
    // create() returns.
    downloader->DOStart();
  }
  return downloader;
}

HttpDownloader::HttpDownloader(MadeByCreate, DownloadManager& manager, std::string url, Host host,
                               Callback callback, std::int32_t totalBytes, std::int32_t tryoutTimes,
                               float tryoutTime, DownloadOptions options)
    : manager_(manager),
      uid_(nextUid++),
      host_(std::move(host)),
      callback_(std::move(callback)),
      totalBytes_(totalBytes),
      options_(std::move(options)) {
  // The settings are read once, here; a later change affects only downloaders made after it.
  DownloadSettings settings = manager.downloadSettings();
  url_ = applySchemeRule(std::move(url), settings.preferHttps);
  tryoutTimes_ = tryoutTimes > 0 ? tryoutTimes : settings.attempts;
  tryoutTime_ = tryoutTime > 0 ? tryoutTime : settings.stallTimeout;
  downgradeRetries_ = settings.downgradeRetriesToHttp;
  retryPause_ = settings.retryPause;
}

HttpDownloader::~HttpDownloader() = default;  // here, where the bundle type is complete

void HttpDownloader::DOStart() {
  if (phase_ != Phase::Created) return;  // never restarted
  contentTrace("down start " + url_ + " " + std::to_string(uid_));
  // An empty host, or one that refuses, ends the download here without the callback, so it does
  // not stay registered with the manager.
  if (!host_ || !host_(shared_from_this())) abandon("download host is gone");
}

std::string HttpDownloader::error() const {
  // The downloader's own error goes first, because after a stall the request itself has no error
  // to report.
  if (!ownError_.empty()) return ownError_;
  if (!request_) return "unknown";
  return request_->error();
}

std::string HttpDownloader::errorReason() const {
  if (!ownError_.empty()) return ownError_;
  if (!request_) return "unknown";
  return request_->errorReason();
}

// Done means succeeded: a failed, abandoned or disposed download gives false here even when
// finished() is true.
bool HttpDownloader::IsDone() const {
  return request_ && request_->isDone() && request_->error().empty() && ownError_.empty();
}

float HttpDownloader::Progress() const {
  return request_ ? request_->progress() : 0.0f;
}

std::optional<std::string_view> HttpDownloader::bytes() const {
  if (!IsDone()) return std::nullopt;
  // The view points into the request's body and dies with it, on Dispose() or when the downloader
  // is destroyed.
  return std::string_view(request_->body());
}

std::string HttpDownloader::text() const {
  return IsDone() ? request_->body() : std::string();
}

engine::Bundle* HttpDownloader::assetBundle() {
  if (bundle_) return bundle_.get();
  if (!IsDone()) return nullptr;
  auto opened = engine::Bundle::openFromMemory(request_->body(), url_);
  // A failed open is not remembered: the next call tries the same bytes and logs again.
  if (!opened) {
    engine::EngineLog::instance().error("download " + std::to_string(uid_) +
                                        " is no bundle: " + opened.error());
    return nullptr;
  }
  bundle_ = std::move(opened).value();
  return bundle_.get();
}

std::unique_ptr<engine::Bundle> HttpDownloader::takeAssetBundle() {
  // Opens the bundle if that has not happened yet. The move then leaves bundle_ null, so a later
  // assetBundle() opens a second one from the body as long as the request is held.
  assetBundle();
  return std::move(bundle_);
}

engine::Texture* HttpDownloader::texture() {
  if (texture_) return texture_.get();
  if (!IsDone()) return nullptr;
  auto decoded = std::make_unique<engine::Texture>(1, 1);
  // texture_ is set only after the decoding succeeds, so a failure never leaves the 1 by 1
  // placeholder to be returned.
  if (!decoded->loadImage(request_->body())) {
    engine::EngineLog::instance().error("download " + std::to_string(uid_) + " is no image");
    return nullptr;
  }
  texture_ = std::move(decoded);
  return texture_.get();
}

// On a running download this costs the current attempt: step() finds no request and treats that as
// a failure. On a finished one IsDone() turns false and the body is gone, while a bundle or
// texture already made stays held.
void HttpDownloader::Dispose() {
  request_.reset();
}

bool HttpDownloader::step(double deltaSeconds) {
  // The callback and the queue may drop every other reference to this downloader.
  std::shared_ptr<HttpDownloader> self = shared_from_this();
  // A break goes on to the next phase within the same frame; returning false waits for the next
  // frame.
  for (;;) {
    switch (phase_) {
      case Phase::Created:
        outsideWait_.emplace();
        isDownloading_ = true;
        attempt_ = 0;
        phase_ = Phase::Attempt;
        break;
      case Phase::Attempt:
        // The test comes before the resets below, so the error of the last attempt survives for
        // the callback. With 3 tries attempt_ runs through 0, 1 and 2, and the download ends when
        // it reaches 3.
        if (attempt_ >= tryoutTimes_) {
          finish();
          return true;
        }
        ownError_.clear();
        stallTimer_ = 0;
        curProgress_ = 0;
        bytesSeen_ = 0;
        request_.reset();
        if (batchKnowsPlainHttp()) url_ = downgradeToHttp(std::move(url_));
        startRequest();
        ++attemptsMade_;
        phase_ = Phase::Waiting;
        break;
      case Phase::Waiting: {
        if (!request_) {
          ownError_ = "request released while downloading";
          phase_ = Phase::Failed;
          break;
        }
        if (request_->isDone()) {
          if (request_->error().empty()) {
            curProgress_ = request_->progress();
            finish();
            return true;
          }
          phase_ = Phase::Failed;
          break;
        }
        // Time without progress: any new byte counts, even when no length was announced. A request
        // still waiting its turn for a connection has not started to progress.
        if (request_->waitingForConnection()) {
          // Learned meanwhile by another download of the batch: this one need not try TLS.
          if (batchKnowsPlainHttp()) {
            // This restart belongs to the same attempt: attempt_, attemptsMade_ and the stall
            // timer stay as they are.
            url_ = downgradeToHttp(std::move(url_));
            startRequest();
          }
          return false;
        }
        float progress = request_->progress();
        std::size_t received = request_->bytesReceived();
        if (progress == curProgress_ && received == bytesSeen_) {
          stallTimer_ += deltaSeconds;
        } else {
          curProgress_ = progress;
          bytesSeen_ = received;
          stallTimer_ = 0;
        }
        // With a limit of 10 seconds and frames of 0.5, the twentieth frame in a row without
        // progress brings the timer to 10.0 and still waits; the twenty-first fails the attempt.
        if (stallTimer_ > tryoutTime_) {
          ownError_ = "Timeout";
          phase_ = Phase::Failed;
          break;
        }
        return false;
      }
      case Phase::Failed:
        contentTrace("down error " + std::to_string(uid_) + " error:" + ownError_ +
                     " werror:" + (request_ ? request_->error() : std::string()));
        // A host that answered in plain HTTP (to this download or another of its batch) is asked
        // again at once in plain HTTP: no pause can make it speak TLS.
        if (downgradeRetries_ && options_.plainHttpHosts && url_.starts_with("https://") &&
            ((request_ && request_->answeredTlsInPlainHttp()) || batchKnowsPlainHttp())) {
          options_.plainHttpHosts->learn(url_);
          url_ = downgradeToHttp(std::move(url_));
          ++attempt_;
          phase_ = Phase::Attempt;
          break;
        }
        // The pause follows the last attempt too, so a final failure is reported after it.
        pauseLeft_ = retryPause_;
        phase_ = Phase::Pausing;
        return false;
      case Phase::Pausing:
        pauseLeft_ -= deltaSeconds;
        // The margin absorbs rounding: a pause of 1 second in frames of 0.1 leaves about 1e-16
        // after the tenth, which would otherwise cost one more frame.
        if (pauseLeft_ > 1e-9) return false;
        // With the fall-back on, any failure that gets here, a stall included, makes the next
        // attempt plain HTTP.
        if (downgradeRetries_) url_ = downgradeToHttp(std::move(url_));
        ++attempt_;
        phase_ = Phase::Attempt;
        break;
      case Phase::Finished:
        return true;
    }
  }
}

// False once the address has been downgraded, which keeps the waiting phase from restarting the
// request on every frame.
bool HttpDownloader::batchKnowsPlainHttp() const {
  return downgradeRetries_ && options_.plainHttpHosts && url_.starts_with("https://") &&
         options_.plainHttpHosts->knows(url_);
}

void HttpDownloader::startRequest() {
  // The old request is released first, so its transfer does not run beside the new one.
  request_.reset();
  request_ = options_.onBody ? manager_.fetcher()->getWithBodySink(url_, options_.onBody)
                             : manager_.fetcher()->get(url_);
}

void HttpDownloader::finish() {
  outsideWait_.reset();
  isDownloading_ = false;
  // Set before the callback runs, so a callback that calls DOStart() or abandon() finds the
  // download finished and changes nothing.
  phase_ = Phase::Finished;
  contentTrace("down finish " + std::to_string(uid_));
  // One-shot: released once called, so a script callback that holds this downloader leaves no
  // cycle behind.
  Callback callback = std::move(callback_);
  // A moved-from std::function is left in an unspecified state, so it is cleared explicitly.
  callback_ = nullptr;
  if (callback) callback(*this);
  // The manager hears of the end only after the callback has returned.
  manager_.UnregisterDownload(*this);
}

void HttpDownloader::abandon(std::string_view reason) {
  if (phase_ == Phase::Finished) return;
  // Keeps the object alive to the end of this method, as dropping the callback or the manager's
  // entry may release the last other reference.
  std::shared_ptr<HttpDownloader> self = shared_from_this();
  ownError_ = std::string(reason);
  callback_ = nullptr;
  request_.reset();
  outsideWait_.reset();
  isDownloading_ = false;
  phase_ = Phase::Finished;
  contentTrace("down error " + std::to_string(uid_) + " error:" + ownError_ + " werror:");
  contentTrace("down finish " + std::to_string(uid_));
  manager_.UnregisterDownload(*this);
}

}  // namespace morvane
