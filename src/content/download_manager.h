#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/content/content_progress.h"
#include "src/content/pack_download_setting.h"
#include "src/content/web_fetch.h"

namespace morvane {

class HttpDownloader;

// What a downloader falls back on when its creator gives no attempts or time-out, and how it
// treats the address scheme.
struct DownloadSettings {
  int attempts = 3;            // TRY_DOWNLOAD_TIMES
  float stallTimeout = 10.0f;  // DDOWNLOAD_TIMEOUT, seconds without progress
  // Upgrade "http://" to "https://" (a 64-bit process or an Android API level above 27).
  bool preferHttps = sizeof(void*) == 8;
  // Retries fall back from HTTPS to plain HTTP, as the product always did. A deployment whose
  // content server serves HTTPS properly should turn this off so no retry goes out in the clear.
  bool downgradeRetriesToHttp = true;
  double retryPause = 1.0;  // seconds between attempts
  // The public key (hexadecimal) every fetched manifest's signature must verify against; empty:
  // manifests need no signature.
  std::string manifestPublicKey;
};

// The process-wide scheduler of content checks and queued file downloads (script-visible as
// DownloadManager, all operations class-level). All of it runs on the main thread.
class DownloadManager {
 public:
  static constexpr int MAX_DOWNLOAD_COUNT = 5;
  // Checks running at once, and the extra slots a negative priority may use (script-settable).
  int MAX_VERIFY_COUNT = 3;
  int MAX_OVERHEAT_COUNT = 1;

  // Runs one content check (the game manager's folder check). It reports the end through
  // FinishVerify.
  using CheckRunner = std::function<void(const PackDownloadSetting&)>;
  using SettingsSource = std::function<DownloadSettings()>;

  DownloadManager();
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  static DownloadManager& instance();

  void setCheckRunner(CheckRunner runner) { checkRunner_ = std::move(runner); }
  // Downloads start their GETs here: the engine's web requests unless another fetcher is set.
  void setFetcher(std::shared_ptr<WebFetcher> fetcher) { fetcher_ = std::move(fetcher); }
  WebFetcher* fetcher();
  // Read whenever a downloader is made, so changed configuration applies to the next one. Without
  // a source: AppConst's TRY_DOWNLOAD_TIMES and DDOWNLOAD_TIMEOUT and the host setting
  // "downloadSchemeFallback" and "manifestPublicKey".
  void setSettingsSource(SettingsSource source) { settingsSource_ = std::move(source); }
  DownloadSettings downloadSettings() const;
  // Sees how far content checks and updates have got (see ContentProgress); empty: nobody.
  void setProgressObserver(ContentProgressObserver observer) {
    progressObserver_ = std::move(observer);
  }
  void reportProgress(const ContentProgress& progress) const {
    if (progressObserver_) progressObserver_(progress);
  }
  std::uint64_t nextProgressId() { return ++lastProgressId_; }

  // Content checks.
  void VerifyResource(const std::string& singleURL, const std::string& subPath,
                      const std::string& md5File, const std::string& verifyKey,
                      bool downloadInstantly, bool write_md5, std::int32_t priority,
                      std::int32_t retryTimes);
  void FinishVerify(const std::string& verifyKey, bool success);
  void ClearSchedule();
  int GetWaitCount() const { return static_cast<int>(waiting_.size()); }
  std::shared_ptr<PackDownloadSetting> GetWaitSetting(int idx) const;
  int GetVerifyingCount() const { return static_cast<int>(verifying_.size()); }
  std::shared_ptr<PackDownloadSetting> GetVerifySetting(int idx) const;

  // Queued downloads.
  void RegisterDownload(const std::shared_ptr<HttpDownloader>& downloader);
  void UnregisterDownload(const HttpDownloader& downloader);
  int downloadingCount() const { return static_cast<int>(downloading_.size()); }
  int downloadWaitCount() const { return static_cast<int>(downloadWaiting_.size()); }

 private:
  bool isVerifying(const std::string& key) const;
  bool isWaiting(const std::string& key) const;
  void startVerify(const std::shared_ptr<PackDownloadSetting>& request);
  void addWaitQueue(const std::shared_ptr<PackDownloadSetting>& request);
  void startWaitingDownloads();
  void traceDownloads() const;

  CheckRunner checkRunner_;
  std::shared_ptr<WebFetcher> fetcher_;
  SettingsSource settingsSource_;
  ContentProgressObserver progressObserver_;
  std::uint64_t lastProgressId_ = 0;
  // Kept ordered by ascending priority; equal priorities keep their arrival order.
  std::vector<std::shared_ptr<PackDownloadSetting>> waiting_;    // S_VerifyWaitQueue
  std::vector<std::shared_ptr<PackDownloadSetting>> verifying_;  // S_VerifyingDict
  std::deque<std::shared_ptr<HttpDownloader>> downloadWaiting_;  // S_DownloadWaitQueue
  std::vector<std::shared_ptr<HttpDownloader>> downloading_;     // S_DownloadingList
};

}  // namespace morvane
