// The content update: downloads a list of records file by file, reporting progress in list
// order, and puts each file in place only once it proved to be what the manifest promised.
#include <algorithm>
#include <cstdio>
#include <deque>

#include "engine/component.h"
#include "engine/text_case.h"
#include "src/content/content_address.h"
#include "src/content/content_sync.h"
#include "src/content/content_trace.h"
#include "src/content/download_host.h"
#include "src/content/download_manager.h"
#include "src/content/http_downloader.h"
#include "src/content/install_queue.h"
#include "src/content/plain_http_hosts.h"
#include "src/frame/names.h"

namespace morvane {

using luabind::Value;

namespace {}  // namespace

std::string ContentSync::FormatSize(std::int64_t size) {
  char text[64];
  if (size >= 1048576)
    std::snprintf(text, sizeof text, "%lld.00MB", static_cast<long long>(size / 1048576));
  else
    std::snprintf(text, sizeof text, "%lld.00KB", static_cast<long long>(size / 1024));
  return text;
}

// One update run. Files are fetched ahead within the window; each body goes to the installer from
// the transfer's own thread as soon as it is complete, and every file staged by then is put in
// place on each frame. The events go out in list order as each file is in place, so the scripts
// see the file by file sequence while the transfers overlap.
class UpdateRun {
 public:
  UpdateRun(ContentSync& sync, UabList list, int index, std::string key,
            std::shared_ptr<PlainHttpHosts> plainHttpHosts)
      : sync_(sync),
        list_(std::move(list)),
        key_(std::move(key)),
        plainHttpHosts_(plainHttpHosts ? std::move(plainHttpHosts)
                                       : std::make_shared<PlainHttpHosts>()),
        stamp_(sync.stamp()),
        head_(static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, std::ssize(list_)))),
        nextStart_(head_),
        files_(list_.size()),
        progress_(sync.scheduler_, ContentProgress::Work::Update),
        installer_(InstallQueue::defaultWorkerCount(sync.durableWrites_), sync.durableWrites_) {
    for (const Uab& record : list_) total_ += record.FileSize();
    for (std::size_t i = 0; i < head_; ++i) skipped_ += list_[i].FileSize();
  }

  ~UpdateRun() { cancelFetches("download cancelled: the update ended"); }

  // The transfers may start before the run's first frame; the events wait for it.
  void prefetch() { startFetches(); }

  // One frame of the run; true once it has ended (finished or failed).
  bool step() {
    const bool ended = advance();
    reportProgress();
    if (ended) progress_.finish();
    return ended;
  }

  bool failed() const { return failed_; }
  const std::string& key() const { return key_; }

 private:
  struct File {
    std::shared_ptr<HttpDownloader> downloader;
    std::shared_ptr<InstallQueue::Ticket> ticket;
  };

  bool advance() {
    for (;;) {
      startFetches();
      handOverDownloads();
      if (head_ == list_.size()) return true;
      File& file = files_[head_];
      const Uab& record = list_[head_];
      if (!announced_) {
        announced_ = true;
        sync_.send(NotiConst::UPDATE_DOWNLOAD,
                   {Value(ContentSync::kDownloading), Value(record.FileName()),
                    Value(ContentSync::FormatSize(record.FileSize())), Value(key_)});
      }
      if (file.downloader && file.downloader->finished() && !file.downloader->IsDone()) {
        fail(record, file.downloader->error());
        return true;
      }
      if (!file.ticket->finished()) break;
      // Put in place in list order, so a failed file leaves every later one out.
      if (engine::Status installed = file.ticket->commit(); !installed.ok()) {
        fail(record, installed.error());
        return true;
      }
      done_ += record.FileSize();
      sync_.send(NotiConst::UPDATE_PROGRESS,
                 {Value(static_cast<double>(head_ + 1)), Value(static_cast<double>(list_.size())),
                  Value::host(record), Value(key_)});
      sync_.send(NotiConst::UPDATE_DOWN_BYTES, {Value(static_cast<double>(done_)),
                                                Value(static_cast<double>(total_)), Value(key_)});
      inFlightBytes_ -= record.FileSize();
      file = File{};  // releases the body
      ++head_;
      announced_ = false;
    }
    // Waiting a frame on the file at the head: progress every 31st frame.
    if (frameCounter_ >= 30) {
      frameCounter_ = 0;
      const File& file = files_[head_];
      double bytes =
          static_cast<double>(done_) +
          (file.downloader ? static_cast<double>(file.downloader->bytesDownloaded()) : 0);
      sync_.send(NotiConst::UPDATE_DOWN_BYTES,
                 {Value(bytes), Value(static_cast<double>(total_)), Value(key_)});
    } else {
      ++frameCounter_;
    }
    return false;
  }

  // Files in place, and bytes in place or on the way (skipped files count as done).
  void reportProgress() {
    if (list_.empty()) return;
    double bytes = static_cast<double>(skipped_ + done_);
    for (std::size_t i = head_; i < nextStart_; ++i)
      if (files_[i].downloader) bytes += files_[i].downloader->bytesDownloaded();
    progress_.update(static_cast<std::int64_t>(head_), std::ssize(list_),
                     std::min(static_cast<std::int64_t>(bytes), total_), total_);
  }

  void startFetches() {
    while (nextStart_ < list_.size() &&
           (nextStart_ == head_ ||
            (nextStart_ - head_ < static_cast<std::size_t>(sync_.windowFiles_) &&
             inFlightBytes_ + list_[nextStart_].FileSize() <= sync_.windowBytes_))) {
      const Uab& record = list_[nextStart_];
      const std::string address = ContentAddress::fileAddress(record, stamp_);
      contentTrace("LoadUpdate---->>>" + address);
      File& file = files_[nextStart_];
      file.ticket = installer_.reserve(
          std::string(engine::trimAsciiBlanks(record.LocalPath() + record.FileName())),
          record.FileSize(), record.expectedMd5());
      file.downloader = HttpDownloader::create(
          sync_.scheduler_, address, componentHost(sync_.host_), nullptr, record.FileSize(), 0,
          0.0f, false,
          {.plainHttpHosts = plainHttpHosts_, .onBody = installer_.submitter(file.ticket)});
      inFlightBytes_ += record.FileSize();
      ++nextStart_;
    }
  }

  // Every complete download is staged at once, whatever its place; only putting the files in
  // place keeps to the list order. The transport hands the bodies over itself; this catches a
  // fetcher that has no thread of its own to do so.
  void handOverDownloads() {
    for (std::size_t i = head_; i < nextStart_; ++i) {
      File& file = files_[i];
      if (file.ticket->submitted() || !file.downloader->IsDone()) continue;
      installer_.submit(file.ticket, *file.downloader->bytes());
    }
  }

  void fail(const Uab& record, const std::string& error) {
    failed_ = true;
    cancelFetches("download cancelled: an earlier file of the update failed");
    sync_.send(NotiConst::UPDATE_FAIL, {Value::host(record), Value(error), Value(key_)});
    sync_.scheduler_.FinishVerify(key_, false);
  }

  void cancelFetches(const char* reason) {
    for (std::size_t i = head_; i < nextStart_ && i < files_.size(); ++i) {
      auto& downloader = files_[i].downloader;
      if (downloader && !downloader->finished()) downloader->abandon(reason);
    }
  }

  ContentSync& sync_;
  UabList list_;
  std::string key_;
  std::shared_ptr<PlainHttpHosts> plainHttpHosts_;
  std::string stamp_;
  std::int64_t total_ = 0;
  std::int64_t done_ = 0;
  std::int64_t skipped_ = 0;  // before the index the run started from
  int frameCounter_ = 0;
  bool announced_ = false;
  bool failed_ = false;
  std::size_t head_;       // the file the events are about
  std::size_t nextStart_;  // the next file to fetch
  std::int64_t inFlightBytes_ = 0;
  std::vector<File> files_;
  ContentProgressReport progress_;
  // Declared last: destroyed first, so no worker still reads a body once the files go.
  InstallQueue installer_;
};

engine::Task ContentSync::update(UabList list, int index, std::string key,
                                 std::shared_ptr<PlainHttpHosts> plainHttpHosts) {
  // State lives in the run object, not in coroutine locals that cross a suspension.
  auto run = std::make_shared<UpdateRun>(*this, std::move(list), index, std::move(key),
                                         std::move(plainHttpHosts));
  run->prefetch();
  co_await engine::nextFrame();
  while (!run->step()) co_await engine::nextFrame();
  if (run->failed()) co_return;
  co_await engine::endOfFrame();
  send(NotiConst::UPDATE_FINISH, {Value(ContentSync::kDownloadSuccess), Value(run->key())});
  scheduler_.FinishVerify(run->key(), true);
}

}  // namespace morvane
