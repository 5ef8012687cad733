/*
 * Schedules two independent kinds of work, content checks and file downloads, each with a running
 * list and a waiting list. New work starts if a slot is free and otherwise waits; the call that
 * reports an end frees the slot and starts what waits next. Checks are identified by key, ordered
 * by priority and queued again on failure, while downloads are identified by object and taken in
 * arrival order. There is no locking, and both the check runner and a starting download may call
 * back into the scheduler, so lists are updated before such calls.
 */
#include "src/content/download_manager.h"

#include <algorithm>

#include "engine/engine_log.h"
#include "engine/web/web_service.h"
#include "src/content/content_trace.h"
#include "src/content/engine_web_fetcher.h"
#include "src/content/http_downloader.h"
#include "src/content/manifest_signature.h"
#include "src/frame/app_const.h"
#include "src/frame/host_settings.h"

namespace morvane {

DownloadManager::DownloadManager() = default;
DownloadManager::~DownloadManager() = default;

DownloadManager& DownloadManager::instance() {
  static DownloadManager manager;
  return manager;
}

WebFetcher* DownloadManager::fetcher() {
  // The engine's web requests unless something else was set.
  if (!fetcher_) fetcher_ = std::make_shared<EngineWebFetcher>(engine::WebService::instance());
  return fetcher_.get();
}

DownloadSettings DownloadManager::downloadSettings() const {
  if (settingsSource_) return settingsSource_();
  // The configuration as it stands now: scripts may change it between downloads.
  DownloadSettings settings;
  // The scheme preference and the retry pause are not set here and keep their struct defaults.
  settings.attempts = AppConst::TRY_DOWNLOAD_TIMES;
  settings.stallTimeout = AppConst::DDOWNLOAD_TIMEOUT;
  settings.downgradeRetriesToHttp =
      HostSettings::Instance().get("downloadSchemeFallback") != "false";
  settings.manifestPublicKey = HostSettings::Instance().get(kManifestKeySetting);
  return settings;
}

bool DownloadManager::isVerifying(const std::string& key) const {
  return std::any_of(verifying_.begin(), verifying_.end(),
                     [&](const auto& request) { return request->verifyKey == key; });
}

bool DownloadManager::isWaiting(const std::string& key) const {
  return std::any_of(waiting_.begin(), waiting_.end(),
                     [&](const auto& request) { return request->verifyKey == key; });
}

void DownloadManager::VerifyResource(const std::string& singleURL, const std::string& subPath,
                                     const std::string& md5File, const std::string& verifyKey,
                                     bool downloadInstantly, bool write_md5, std::int32_t priority,
                                     std::int32_t retryTimes) {
  // Keys stay unique across both lists, which FinishVerify relies on when it looks a request up by
  // key alone.
  if (isVerifying(verifyKey) || isWaiting(verifyKey)) return;
  // With the default limits of 3 and 1, a request of priority -1 still starts while three checks
  // run, but one of priority 0 waits.
  const int capacity = priority < 0 ? MAX_VERIFY_COUNT + MAX_OVERHEAT_COUNT : MAX_VERIFY_COUNT;
  auto request = std::make_shared<PackDownloadSetting>(
      singleURL, subPath, md5File, verifyKey, downloadInstantly, write_md5, priority, retryTimes);
  if (GetVerifyingCount() < capacity) {
    startVerify(request);
  } else {
    addWaitQueue(request);
  }
}

void DownloadManager::startVerify(const std::shared_ptr<PackDownloadSetting>& request) {
  contentTrace("_startVerify " + request->verifyKey);
  if (isVerifying(request->verifyKey)) return;
  if (request->retryTimes <= 0) return;  // out of retries: dropped
  // Each start spends one try: a request with retryTimes 1 runs once, and if it fails it is queued
  // again with 0 and dropped when its turn comes.
  --request->retryTimes;
  if (!checkRunner_) {
    engine::EngineLog::instance().error("content check " + request->verifyKey +
                                        " dropped: no game manager runs content checks");
    return;
  }
  // Recorded before it runs, so a check that ends at once still finds itself running.
  verifying_.push_back(request);
  // The runner may call FinishVerify before it returns. The request outlives its removal from the
  // list because the caller holds its own reference.
  checkRunner_(*request);
  contentTrace("verify manage " + std::to_string(verifying_.size()) + " wait " +
               std::to_string(waiting_.size()));
}

void DownloadManager::addWaitQueue(const std::shared_ptr<PackDownloadSetting>& request) {
  contentTrace("_addWaitQueue " + request->verifyKey);
  waiting_.push_back(request);
  // The lowest number comes first, so negative priorities go to the front.
  std::stable_sort(waiting_.begin(), waiting_.end(),
                   [](const auto& a, const auto& b) { return a->priority < b->priority; });
}

void DownloadManager::FinishVerify(const std::string& verifyKey, bool success) {
  auto it = std::find_if(verifying_.begin(), verifying_.end(),
                         [&](const auto& request) { return request->verifyKey == verifyKey; });
  // An unknown key changes nothing, which covers a check that ends after ClearSchedule has
  // forgotten it.
  if (it == verifying_.end()) return;
  // Copied before the erase, which would otherwise drop what may be the last reference to a
  // request that still has to be queued again.
  std::shared_ptr<PackDownloadSetting> request = *it;
  verifying_.erase(it);
  if (!success) {
    // Retried after everything that waits with a lower priority.
    request->priority += 2;
    // For example, a failed request of priority 0 comes back as 2, behind waiting requests of
    // priority 1 and those already waiting at 2.
    addWaitQueue(request);
  }
  // Refill up to the plain limit; the extra slot is only for new negative-priority requests. A
  // request dropped for want of retries does not leave its slot idle while others wait.
  while (GetVerifyingCount() < MAX_VERIFY_COUNT && !waiting_.empty()) {
    std::shared_ptr<PackDownloadSetting> next = waiting_.front();
    // Taken out before it starts, because a check that ends at once re-enters this function and
    // changes the same lists. The loop reads both sizes afresh on each pass for the same reason.
    waiting_.erase(waiting_.begin());
    startVerify(next);
  }
}

// Forgets the checks without stopping those under way, and leaves the downloads alone.
void DownloadManager::ClearSchedule() {
  waiting_.clear();
  verifying_.clear();
}

namespace {
// A bad index yields a fresh placeholder with empty texts instead of null, so callers can read its
// fields; changing it affects no queue.
std::shared_ptr<PackDownloadSetting> outOfRangeSetting() {
  return std::make_shared<PackDownloadSetting>("", "", "", "", true, true, -1, 5);
}
}  // namespace

std::shared_ptr<PackDownloadSetting> DownloadManager::GetWaitSetting(int idx) const {
  if (idx < 0 || idx >= GetWaitCount()) return outOfRangeSetting();
  // This is the queued object itself, not a copy, so changes made through it reach the scheduler.
  return waiting_[static_cast<std::size_t>(idx)];
}

std::shared_ptr<PackDownloadSetting> DownloadManager::GetVerifySetting(int idx) const {
  if (idx < 0 || idx >= GetVerifyingCount()) return outOfRangeSetting();
  return verifying_[static_cast<std::size_t>(idx)];
}

void DownloadManager::traceDownloads() const {
  contentTrace("down manage " + std::to_string(downloading_.size()) + " wait " +
               std::to_string(downloadWaiting_.size()));
}

void DownloadManager::RegisterDownload(const std::shared_ptr<HttpDownloader>& downloader) {
  // A finished downloader would never free the slot it took.
  if (!downloader || downloader->finished()) return;
  if (downloadingCount() < MAX_DOWNLOAD_COUNT) {
    // Listed before DOStart, so that a download ending within that call can be found by
    // UnregisterDownload and give its slot back.
    downloading_.push_back(downloader);
    traceDownloads();
    downloader->DOStart();
  } else {
    downloadWaiting_.push_back(downloader);
    traceDownloads();
  }
}

void DownloadManager::UnregisterDownload(const HttpDownloader& downloader) {
  // Held here until the end: this may drop the last reference to the caller.
  std::shared_ptr<HttpDownloader> keep;
  // Only running downloads are searched. One that still waits stays queued, and is skipped on
  // reaching the front if it has finished by then.
  auto it = std::find_if(downloading_.begin(), downloading_.end(),
                         [&](const auto& running) { return running.get() == &downloader; });
  if (it != downloading_.end()) {
    keep = *it;
    downloading_.erase(it);
  }
  // Runs even when nothing was removed; with all five slots still taken it starts nothing.
  startWaitingDownloads();
  traceDownloads();
}

void DownloadManager::startWaitingDownloads() {
  while (downloadingCount() < MAX_DOWNLOAD_COUNT && !downloadWaiting_.empty()) {
    std::shared_ptr<HttpDownloader> next = downloadWaiting_.front();
    // Removed from the queue before DOStart, since a download that ends at once can lead back here
    // and must not be started twice.
    downloadWaiting_.pop_front();
    if (next->finished()) continue;  // started by hand and done while it waited
    downloading_.push_back(next);
    next->DOStart();
  }
}

}  // namespace morvane
