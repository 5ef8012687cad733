#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/assets/texture.h"
#include "engine/runtime.h"
#include "src/content/web_fetch.h"

namespace morvane::engine {
class Bundle;
}

namespace morvane {

class DownloadManager;
class PlainHttpHosts;

// What a batch of downloads (one content check or update) shares beyond the common settings.
struct DownloadOptions {
  // The hosts found to speak plain HTTP where HTTPS was tried; absent outside a batch.
  std::shared_ptr<PlainHttpHosts> plainHttpHosts{};
  // Gets the body of a successful attempt on the transport's thread, before the downloader
  // sees it (WebFetcher::getWithBodySink).
  WebFetcher::BodySink onBody{};
};

// One HTTP GET of one file, run as a stepwise task on a host, with a stall time-out (time without
// progress), a fixed number of attempts, a pause between attempts, and the scheme rule
// (script-visible as HttpDownloader). Made only through create(); shared by its creator, the
// download queue, the running task and the scripts.
class HttpDownloader : public std::enable_shared_from_this<HttpDownloader> {
 public:
  using Callback = std::function<void(HttpDownloader&)>;
  // Where the download task runs (a host component's stepwise tasks). It must call step() at
  // once and then once per frame with the frame's duration until step() returns true; if the
  // host ends first it calls abandon(). It returns false when the host is already gone.
  using Host = std::function<bool(const std::shared_ptr<HttpDownloader>&)>;

  // tryoutTimes <= 0 and tryoutTime <= 0 take the configured defaults. With cacheDownload the
  // downloader waits for a slot of the download queue, otherwise it starts at once.
  static std::shared_ptr<HttpDownloader> create(std::string url, Host host, Callback callback,
                                                std::int32_t totalBytes, std::int32_t tryoutTimes,
                                                float tryoutTime, bool cacheDownload);
  static std::shared_ptr<HttpDownloader> create(DownloadManager& manager, std::string url,
                                                Host host, Callback callback,
                                                std::int32_t totalBytes, std::int32_t tryoutTimes,
                                                float tryoutTime, bool cacheDownload,
                                                DownloadOptions options = {});
  // Only create() can make the key, so every downloader is shared from its start.
  class MadeByCreate {
    friend class HttpDownloader;
    MadeByCreate() = default;
  };
  HttpDownloader(MadeByCreate, DownloadManager& manager, std::string url, Host host,
                 Callback callback, std::int32_t totalBytes, std::int32_t tryoutTimes,
                 float tryoutTime, DownloadOptions options);
  ~HttpDownloader();
  HttpDownloader(const HttpDownloader&) = delete;
  HttpDownloader& operator=(const HttpDownloader&) = delete;

  // Logs "down start" and starts the download task on the host.
  void DOStart();

  bool IsDownloading() const { return isDownloading_; }
  void setIsDownloading(bool value) { isDownloading_ = value; }
  // The downloader's own error if set, else the request's, else "unknown" when there is no
  // request; empty after a successful download.
  std::string error() const;
  // The same failure without the address (WebFetch::errorReason), for rules that sort failures.
  std::string errorReason() const;
  bool IsDone() const;
  float Progress() const;
  // The response, only once IsDone.
  std::optional<std::string_view> bytes() const;
  std::string text() const;
  // The response opened as a bundle file, kept by the downloader; null when not done or when the
  // bytes are no bundle (the reason is logged). takeAssetBundle() hands it over to the caller.
  engine::Bundle* assetBundle();
  // The response decoded as an image, kept by the downloader; null when not done or when the
  // bytes are no image.
  engine::Texture* texture();
  std::unique_ptr<engine::Bundle> takeAssetBundle();
  // curProgress x totalBytes.
  float bytesDownloaded() const { return curProgress_ * static_cast<float>(totalBytes_); }
  // Releases the current request.
  void Dispose();

  int uid() const { return uid_; }
  const std::string& url() const { return url_; }
  std::int32_t totalBytes() const { return totalBytes_; }
  std::int32_t tryoutTimes() const { return tryoutTimes_; }
  float tryoutTime() const { return tryoutTime_; }
  // Attempts started so far.
  int attemptsMade() const { return attemptsMade_; }
  bool started() const { return phase_ != Phase::Created; }
  bool finished() const { return phase_ == Phase::Finished; }

  // Host side: one frame of the download task; true once the download has finished.
  bool step(double deltaSeconds);
  // The task's host ended before the download finished: finish with `reason` as the error and
  // free the queue slot. The callback is not called (its owner is going away).
  void abandon(std::string_view reason);

 private:
  enum class Phase { Created, Attempt, Waiting, Failed, Pausing, Finished };

  void finish();
  // With the fall-back on, the address is HTTPS to a host its batch found speaking plain HTTP.
  bool batchKnowsPlainHttp() const;
  // Replaces the current request with a new GET of url_.
  void startRequest();

  DownloadManager& manager_;
  const int uid_;
  std::string url_;
  Host host_;
  Callback callback_;
  std::int32_t totalBytes_;
  std::int32_t tryoutTimes_;
  float tryoutTime_;
  bool downgradeRetries_;
  double retryPause_;
  DownloadOptions options_;

  Phase phase_ = Phase::Created;
  std::unique_ptr<WebFetch> request_;
  std::unique_ptr<engine::Bundle> bundle_;
  std::unique_ptr<engine::Texture> texture_;
  int attempt_ = 0;
  int attemptsMade_ = 0;
  double stallTimer_ = 0;
  double pauseLeft_ = 0;
  float curProgress_ = 0;
  std::size_t bytesSeen_ = 0;
  std::string ownError_;
  bool isDownloading_ = false;
  // From start to finish the frame clock must not outrun the wall clock, or the stall timer and
  // the pause between attempts would lose their real meaning.
  std::optional<engine::ExternalWait> outsideWait_;
};

// The scheme rule: unless the address is on a local network (contains "192.168"), every
// "http://" becomes "https://" when HTTPS is preferred.
std::string applySchemeRule(std::string url, bool preferHttps);
// Every "https://" becomes "http://" (the retry fall-back).
std::string downgradeToHttp(std::string url);

}  // namespace morvane
