// The content check: server manifests against the local files, and what it reports.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/component.h"
#include "engine/engine_log.h"
#include "engine/text_case.h"
#include "src/content/content_address.h"
#include "src/content/content_sync.h"
#include "src/content/content_trace.h"
#include "src/content/digest_pool.h"
#include "src/content/download_host.h"
#include "src/content/download_manager.h"
#include "src/content/http_downloader.h"
#include "src/content/manifest_signature.h"
#include "src/content/md5.h"
#include "src/content/plain_http_hosts.h"
#include "src/frame/names.h"
#include "src/util/atomic_file.h"
#include "src/util/regex.h"

namespace morvane {

namespace fs = std::filesystem;
using luabind::Value;

namespace {

// A scene folder's key: its path from the last "scene" on ("scene_12").
std::string sceneKeyOf(const std::string& folder) {
  auto at = folder.rfind("scene");
  return at == std::string::npos ? folder : folder.substr(at);
}

std::string withoutQuery(const std::string& name) {
  return name.substr(0, name.find('?'));
}

bool isNotFound(const HttpDownloader& download) {
  // Matched against the failure alone: the address carries the stamp, a port and a path, any of
  // which may read "404".
  static const Regex notFound("(404)|(not found)");
  return notFound.search(download.errorReason());
}

}  // namespace

ContentSync::ContentSync(engine::Component& host, DownloadManager& scheduler,
                         const PackageMap& package, SceneSubversions& remoteSubversions,
                         SceneSubversions& localSubversions, ContentEventSink events)
    : host_(host),
      scheduler_(scheduler),
      package_(package),
      remote_(remoteSubversions),
      local_(localSubversions),
      events_(std::move(events)) {}

void ContentSync::send(const std::string& name, std::vector<Value> args) {
  if (events_) events_(name, args);
}

std::string ContentSync::stamp() const {
  return stampSource_ ? stampSource_() : ContentAddress::stampNow();
}

// One folder check, step by step; the stepwise task only waits between the steps.
class FolderCheckRun {
 public:
  FolderCheckRun(ContentSync& sync, FolderCheck check, std::shared_ptr<UabList> list,
                 std::shared_ptr<PlainHttpHosts> plainHttpHosts)
      : sync_(sync),
        check_(std::move(check)),
        list_(std::move(list)),
        plainHttpHosts_(plainHttpHosts ? std::move(plainHttpHosts)
                                       : std::make_shared<PlainHttpHosts>()),
        address_(check_.baseUrl + check_.subPath + check_.manifest),
        progress_(sync_.scheduler_, ContentProgress::Work::Check) {
    manifest_ =
        HttpDownloader::create(sync_.scheduler_, address_, componentHost(sync_.host_), nullptr, 0,
                               0, 0.0f, false, {.plainHttpHosts = plainHttpHosts_});
    // The signature is fetched beside the manifest, so a signed check costs no extra round trip.
    publicKey_ = sync_.scheduler_.downloadSettings().manifestPublicKey;
    if (!publicKey_.empty())
      signature_ =
          HttpDownloader::create(sync_.scheduler_, signatureAddress(), componentHost(sync_.host_),
                                 nullptr, 0, 0, 0.0f, false, {.plainHttpHosts = plainHttpHosts_});
  }

  bool fetched() const {
    return !manifest_->IsDownloading() && (!signature_ || !signature_->IsDownloading());
  }

  // False when the manifest could not be had (already reported).
  bool readManifest() {
    const std::string error = manifest_->error();
    if (!error.empty()) {
      if (isNotFound(*manifest_)) {
        engine::EngineLog::instance().warning("no manifest at " + address_ +
                                              ": treated as no update");
        sync_.send(NotiConst::UPDATE_NOTREQUIRED,
                   {Value(check_.key.empty() ? check_.manifest : check_.key)});
      } else {
        sync_.send(NotiConst::UPDATE_FAIL, {Value(), Value(error), Value(check_.key)});
      }
      sync_.scheduler_.FinishVerify(check_.key, false);
      return false;
    }
    if (signature_) {
      // Nothing the manifest lists is looked at, kept or fetched unless its signature holds.
      const engine::Status verified = checkSignature();
      signature_.reset();
      if (!verified.ok()) {
        sync_.send(NotiConst::UPDATE_FAIL, {Value(), Value(verified.error()), Value(check_.key)});
        sync_.scheduler_.FinishVerify(check_.key, false);
        return false;
      }
    }
    started_ = std::chrono::steady_clock::now();
    std::vector<std::string> known;
    for (const auto& [key, subversion] : sync_.local_) known.push_back(key);
    scanWait_.emplace();
    // Everything that touches the disk or walks the whole manifest runs beside the frame loop.
    scanner_ = std::jthread([this, text = manifest_->text(), known = std::move(known)] {
      scan(text, known);
      scanned_.store(true, std::memory_order_release);
    });
    manifest_.reset();
    return true;
  }

  bool scanned() const { return scanned_.load(std::memory_order_acquire); }

  // Main thread, once scanned: the sub-versions go to the game manager's maps.
  void takeScan() {
    scanner_.join();
    scanWait_.reset();
    for (auto& [key, subversion] : remoteFound_) sync_.remote_[key] = subversion;
    for (auto& [key, subversion] : localFound_) sync_.local_.try_emplace(key, subversion);
  }

  bool digested() {
    reportProgress();
    for (auto& batch : batches_)
      if (!batch->finished()) return false;
    return true;
  }

  void finish() {
    reportProgress();
    progress_.finish();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (wanted(entries_[i], items_[i]))
        list_->push_back(Uab(check_.baseUrl, check_.dataFolder,
                             check_.subPath + entries_[i].fileName, entries_[i].size,
                             entries_[i].force)
                             .setExpectedMd5(entries_[i].md5));
    }
    std::ostringstream cost;
    cost << std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    contentTrace("verify md5 cost " + cost.str());
    if (check_.downloadInstantly) {
      sync_.host_.startTask(sync_.update(*list_, 0, check_.key, plainHttpHosts_));
    } else if (!list_->empty()) {
      sync_.send(NotiConst::RES_VERIFY, {Value(check_.key), Value::host(*list_)});
    }
  }

 private:
  struct Item {
    std::string local;
    std::string sceneKey;
    bool exists = false;
    std::size_t batch = 0;
    std::size_t index = 0;  // in that digest batch
  };
  static constexpr std::size_t kFilesPerBatch = 64;

  // "<manifest>.sig" with the manifest's stamp, so caches on the way serve the pair together.
  std::string signatureAddress() const {
    const std::string manifest = withoutQuery(address_);
    return manifest + std::string(kSignatureSuffix) + address_.substr(manifest.size());
  }

  engine::Status checkSignature() const {
    const std::string manifest = withoutQuery(address_);
    if (const std::string error = signature_->error(); !error.empty()) {
      if (isNotFound(*signature_))
        return engine::Status::failure(manifest + ": signature missing (no " + manifest +
                                       std::string(kSignatureSuffix) + "), required by settings." +
                                       kManifestKeySetting);
      return engine::Status::failure(manifest + ": signature not fetched: " + error);
    }
    const auto text = manifest_->bytes();
    const auto signature = signature_->bytes();
    if (auto verified = verifySignature(text.value_or(""), signature.value_or(""), publicKey_);
        !verified.ok())
      return engine::Status::failure(manifest + ": " + verified.error());
    return {};
  }

  void reportProgress() {
    std::int64_t files = 0, totalFiles = 0, bytes = 0;
    for (const auto& batch : batches_) {
      files += static_cast<std::int64_t>(batch->doneCount());
      totalFiles += static_cast<std::int64_t>(batch->size());
      bytes += static_cast<std::int64_t>(batch->doneBytes());
    }
    if (totalFiles == 0) return;  // nothing to digest: nothing to show
    progress_.update(files, totalFiles, std::min(bytes, localBytes_), localBytes_);
  }

  // Scanner thread: keeps the manifest (with write_md5), reads its lines and sub-versions, looks
  // at the local file of each line and hands those that exist to the digest pool.
  void scan(const std::string& text, const std::vector<std::string>& known) {
    std::error_code ec;
    fs::create_directories(check_.dataFolder, ec);
    if (check_.writeManifest) {
      // Stored under its plain name: the stamp only defeats caches on the way.
      const fs::path stored = check_.storeFolder + check_.subPath + withoutQuery(check_.manifest);
      if (auto written = writeFileAtomically(stored, text); !written.ok())
        engine::EngineLog::instance().error("content check: the manifest is not kept: " +
                                            written.error());
    }
    if (check_.scene) readSceneSubversions(text, remoteFound_);
    entries_ = readManifestEntries(text, ManifestSource::Server, withoutQuery(address_));
    items_.resize(entries_.size());
    std::vector<fs::path> pending;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Item& item = items_[i];
      item.local = std::string(
          engine::trimAsciiBlanks(check_.dataFolder + check_.subPath + entries_[i].fileName));
      const fs::path folder = fs::path(item.local).parent_path();
      if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
      } else if (check_.scene) {
        // The installed sub-version of a scene is read once per process.
        item.sceneKey = sceneKeyOf(folder.string());
        if (std::find(known.begin(), known.end(), item.sceneKey) == known.end() &&
            !localFound_.contains(item.sceneKey))
          localFound_[item.sceneKey] = readFolderSubversion(folder);
      }
      item.exists = fs::exists(item.local, ec);
      if (item.exists) {
        if (const auto size = fs::file_size(item.local, ec); !ec)
          localBytes_ += static_cast<std::int64_t>(size);
        item.batch = batches_.size();
        item.index = pending.size();
        pending.push_back(item.local);
      }
      // Hashing starts while the rest of the list is looked at.
      if (pending.size() == kFilesPerBatch || (i + 1 == entries_.size() && !pending.empty())) {
        batches_.push_back(DigestPool::instance().digest(std::move(pending)));
        pending.clear();
      }
    }
  }

  bool wanted(const ManifestEntry& entry, const Item& item) const {
    if (item.exists) {
      const FileDigest& digest = batches_[item.batch]->result(item.index);
      if (digest.ok() && sameDigest(*digest.digest, entry.md5)) return false;
      // An unreadable file is fetched again rather than ending the check.
      if (!digest.ok())
        engine::EngineLog::instance().warning("content check: " + digest.error + " (" + item.local +
                                              "); it is fetched again");
      // The scripts handle a scene whose content was revised since it was installed.
      if (check_.scene && sceneSubversionOf(sync_.remote_, item.sceneKey) >
                              sceneSubversionOf(sync_.local_, item.sceneKey))
        return false;
      return true;
    }
    // Scenes other than 1 and 28 are fetched only when the scripts ask for them.
    if (check_.scene && !entry.fileName.starts_with("scene_1/") &&
        !entry.fileName.starts_with("scene_28/"))
      return false;
    auto shipped = sync_.package_.find(entry.fileName);
    return shipped == sync_.package_.end() || !shipped->second.MD5() ||
           !sameDigest(*shipped->second.MD5(), entry.md5);
  }

  ContentSync& sync_;
  FolderCheck check_;
  std::shared_ptr<UabList> list_;
  std::shared_ptr<PlainHttpHosts> plainHttpHosts_;
  std::string address_;
  std::shared_ptr<HttpDownloader> manifest_;
  std::string publicKey_;                      // empty: no signature needed
  std::shared_ptr<HttpDownloader> signature_;  // fetched only with a key
  std::chrono::steady_clock::time_point started_;
  std::vector<ManifestEntry> entries_;
  std::vector<Item> items_;
  SceneSubversions remoteFound_;
  SceneSubversions localFound_;
  std::vector<std::shared_ptr<DigestBatch>> batches_;  // made by the scanner
  std::int64_t localBytes_ = 0;                        // of the files to digest; by the scanner
  ContentProgressReport progress_;
  std::atomic<bool> scanned_{false};
  // While the scanner runs, the frame clock keeps to the wall clock.
  std::optional<engine::ExternalWait> scanWait_;
  // Declared last: joined first, before anything it writes goes away.
  std::jthread scanner_;
};

engine::Task ContentSync::folderCheck(FolderCheck check, std::shared_ptr<UabList> list,
                                      std::shared_ptr<PlainHttpHosts> plainHttpHosts) {
  // State lives in the run object, not in coroutine locals that cross a suspension.
  auto run = std::make_shared<FolderCheckRun>(*this, std::move(check), std::move(list),
                                              std::move(plainHttpHosts));
  std::function<bool()> fetched = [run] { return run->fetched(); };
  co_await engine::waitUntil(fetched);
  if (!run->readManifest()) co_return;
  std::function<bool()> scanned = [run] { return run->scanned(); };
  co_await engine::waitUntil(scanned);
  run->takeScan();
  std::function<bool()> digested = [run] { return run->digested(); };
  if (!run->digested()) co_await engine::waitUntil(digested);
  run->finish();
}

engine::Task ContentSync::fullCheck(ContentPlace place) {
  const std::string base = ContentAddress::platformBase(place.webUrl);
  const std::string stamp = this->stamp();
  auto list = std::make_shared<UabList>();
  FolderCheck config{.baseUrl = ContentAddress::configFolder(place.webUrl, place.configVersion),
                     .manifest = ContentAddress::stamped(kConfigManifest, stamp),
                     .dataFolder = place.hotDataPath,
                     .storeFolder = place.dataPath};
  FolderCheck version{.baseUrl = ContentAddress::versionFolder(place.webUrl, place.appVersion),
                      .manifest = ContentAddress::stamped(kMainManifest, stamp),
                      .dataFolder = place.hotDataPath,
                      .storeFolder = place.dataPath};
  FolderCheck scenes{.baseUrl = base,
                     .subPath = "Scene_" + place.sceneVersion + "/",
                     .manifest = ContentAddress::stamped(kSceneManifest, stamp),
                     .dataFolder = place.dataPath,
                     .storeFolder = place.dataPath,
                     .scene = true};
  auto plainHttpHosts = std::make_shared<PlainHttpHosts>();
  engine::Task configTask, versionTask, sceneTask;
  if (!place.useLocalConfig) {
    contentTrace("LoadUpdate---->>>" + config.baseUrl);
    configTask = folderCheck(config, list, plainHttpHosts);
    co_await configTask;
  }
  contentTrace("LoadUpdate---->>>" + version.baseUrl);
  versionTask = folderCheck(version, list, plainHttpHosts);
  co_await versionTask;
  sceneTask = folderCheck(scenes, list, plainHttpHosts);
  co_await sceneTask;
  if (list->empty())
    send(NotiConst::UPDATE_NOTREQUIRED, {Value("")});
  else
    send(NotiConst::UPDATE_READY, {Value::host(*list), Value(0)});
}

}  // namespace morvane
