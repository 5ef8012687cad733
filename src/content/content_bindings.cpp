/*
 * Opens the content download system to the Lua scripts. A script asks DownloadManager for a folder
 * check with plain values and can read waiting and running checks back as PackDownloadSetting;
 * file records travel as Uab objects and lists of them. Single files go through HttpDownloader,
 * created with an optional component and callback, then started directly or handed to
 * DownloadManager to share its slots. The scheduler functions act on one shared DownloadManager
 * instance, so scripts and native code work on the same queues.
 */
#include "src/content/content_bindings.h"

#include "engine/bundle/bundle.h"
#include "engine/component.h"
#include "luabind/luabind.h"
#include "src/content/download_host.h"
#include "src/content/download_manager.h"
#include "src/content/http_downloader.h"
#include "src/content/pack_download_setting.h"
#include "src/content/uab.h"
#include "src/scripting/callback_kinds.h"

namespace morvane {

namespace {

DownloadManager& scheduler() {
  return DownloadManager::instance();
}

using ScriptDownloadAction = kinds::DownloaderAction;

std::shared_ptr<HttpDownloader> newDownloader(const std::string& url, engine::Component* host,
                                              ScriptDownloadAction callback, int totalBytes,
                                              int tryoutTimes, float tryoutTime,
                                              bool cacheDownload) {
  HttpDownloader::Host runner;
  // Without a component the runner stays empty and is passed to create that way.
  if (host) runner = componentHost(*host);
  HttpDownloader::Callback done;
  // The wrapper is made just for a callback that is set; around an empty one, done would look set
  // and the call would go nowhere. It turns the reference into a shared pointer, so the script can
  // keep the downloader after the callback returns. That requires the downloader to be owned by a
  // shared pointer already. The closure holds the script callback and not the downloader, so it
  // does not itself keep the downloader alive.
  if (callback)
    done = [callback = std::move(callback)](HttpDownloader& d) { callback(d.shared_from_this()); };
  return HttpDownloader::create(url, std::move(runner), std::move(done), totalBytes, tryoutTimes,
                                tryoutTime, cacheDownload);
}

}  // namespace

void bindContentClasses(luabind::Interpreter& lua) {
  // The two constructors differ in argument count, four or five, and their tails are reversed: the
  // first ends in force, size, the second in size, force. The properties have getters alone, so a
  // script changes a record by building a new one.
  luabind::Class<Uab>(lua, "Morvane.Uab")
      .constructor<std::string, std::string, bool, std::int32_t>()
      .constructor<std::string, std::string, std::string, std::int32_t, bool>()
      .doc("A record: (fileName, md5, force, size) or (resPath, localPath, fileName, size, force)")
      .property("ResPath", [](Uab& u) { return u.ResPath(); })
      .doc(
          "The content server's base address of the file (ends with \"/\"; empty for package "
          "records)")
      .property("LocalPath", [](Uab& u) { return u.LocalPath(); })
      .doc(
          "The local folder the file is written under (ends with \"/\"; empty for package records)")
      .property("FileName", [](Uab& u) { return u.FileName(); })
      .doc("The file's path under ResPath and LocalPath")
      .property("FileSize", [](Uab& u) { return u.FileSize(); })
      .doc("The file's size in bytes, from the manifest")
      .property("MD5", [](Uab& u) { return u.MD5(); })
      .doc("The file's MD5 digest; nil in records made for downloading")
      .property("Force", [](Uab& u) { return u.Force(); })
      .doc("The manifest's force mark");
  // The list type records reach the scripts in ("UpdateReady", "OnResVerify") and UpdateResource
  // takes, with its predicate and comparison members.
  luabind::bindListCallbacks<Uab>(lua, "Morvane.UabList");

  // Four texts are enough: the rest become true, true, 0 and 5. DownloadManager.VerifyResource
  // below repeats these defaults in its own list, so change both together or the same short call
  // will mean two different checks.
  luabind::Class<PackDownloadSetting>(lua, "PackDownloadSetting")
      .constructor<std::string, std::string, std::string, std::string, bool, bool, std::int32_t,
                   std::int32_t>(luabind::defaults(true, true, 0, 5))
      .doc("A check request from its eight fields, in order")
      .field("singleURL", &PackDownloadSetting::singleURL)
      .doc("The base address of the folder to check")
      .field("subPath", &PackDownloadSetting::subPath)
      .doc("The sub-folder under the base and under the local data folder")
      .field("md5File", &PackDownloadSetting::md5File)
      .doc("The manifest's name (with its ?v= stamp, if any)")
      .field("verifyKey", &PackDownloadSetting::verifyKey)
      .doc("The request's identity, carried by its result events")
      .field("downloadInstantly", &PackDownloadSetting::downloadInstantly)
      .doc("Download the differences at once instead of reporting them")
      .field("write_md5", &PackDownloadSetting::write_md5)
      .doc("Also store the fetched manifest locally")
      .field("priority", &PackDownloadSetting::priority)
      .doc("Wait-list order, lower first; a negative one may use the extra slot")
      .field("retryTimes", &PackDownloadSetting::retryTimes)
      .doc("How many more times the check may be started");

  // No constructor is bound; New goes through HttpDownloader::create, so a script receives a
  // shared pointer, the form that RegisterDownload and the callback also use.
  luabind::Class<HttpDownloader>(lua, "HttpDownloader")
      .staticMethod("New", &newDownloader, luabind::defaults(0, 0, 0.0f, false))
      .doc("A download of a URL run on the component; with cacheDownload it waits for a queue slot")
      .method("DOStart", [](HttpDownloader& d) { d.DOStart(); })
      .doc("Starts the download")
      .method("Dispose", [](HttpDownloader& d) { d.Dispose(); })
      .doc("Releases the current request")
      .property(
          "IsDownloading", [](HttpDownloader& d) { return d.IsDownloading(); },
          [](HttpDownloader& d, bool value) { d.setIsDownloading(value); })
      .doc("True from the start of the download until it finishes")
      .property("error", [](HttpDownloader& d) { return d.error(); })
      .doc("The error text; \"unknown\" before any request, empty after a success")
      .property("IsDone", [](HttpDownloader& d) { return d.IsDone(); })
      .doc("True once a request finished without error")
      .property("Progress", [](HttpDownloader& d) { return d.Progress(); })
      .doc("The request's progress, 0 to 1")
      .property("bytes",
                [](HttpDownloader& d) -> std::optional<std::string> {
                  // The copy makes the script's value independent of the downloader's buffer, for
                  // instance after Dispose. A value that is present but empty becomes an empty
                  // string, while an absent one becomes nil, so a script can tell them apart.
                  if (auto bytes = d.bytes()) return std::string(*bytes);
                  return std::nullopt;
                })
      .doc("The response's bytes once done, or nil")
      .property("text", [](HttpDownloader& d) { return d.text(); })
      .doc("The response's text once done, or \"\"")
      .property("assetBundle", [](HttpDownloader& d) { return d.assetBundle(); })
      .doc("The response opened as a bundle once done, or nil")
      .property("texture", [](HttpDownloader& d) { return d.texture(); })
      .doc("The response as an image once done, or nil (also for bytes that are no image)")
      .property("bytesDownloaded", [](HttpDownloader& d) { return d.bytesDownloaded(); })
      .doc("The progress times the expected size")
      .property("uid", [](HttpDownloader& d) { return d.uid(); })
      .doc("The downloader's number in log lines");

  // The download limit has no setter, but a script can change the two check limits at run time,
  // and the change holds for native callers too, as the values live in the shared instance. With
  // limits of 3 and 1, a priority 0 request waits once three checks run, while one of priority -1
  // may still start as the fourth.
  luabind::Class<DownloadManager>(lua, "DownloadManager")
      .staticProperty("MAX_DOWNLOAD_COUNT", [] { return DownloadManager::MAX_DOWNLOAD_COUNT; })
      .doc("Queued downloads that run at once (5)")
      .staticProperty(
          "MAX_VERIFY_COUNT", [] { return scheduler().MAX_VERIFY_COUNT; },
          [](int value) { scheduler().MAX_VERIFY_COUNT = value; })
      .doc("Content checks that run at once (3)")
      .staticProperty(
          "MAX_OVERHEAT_COUNT", [] { return scheduler().MAX_OVERHEAT_COUNT; },
          [](int value) { scheduler().MAX_OVERHEAT_COUNT = value; })
      .doc("Extra check slots a negative-priority request may use (1)")
      .staticMethod(
          "VerifyResource",
          [](const std::string& singleURL, const std::string& subPath, const std::string& md5File,
             const std::string& verifyKey, bool downloadInstantly, bool write_md5,
             std::int32_t priority, std::int32_t retryTimes) {
            // The verifyKey given here is the text FinishVerify needs to end this check. Two flags
            // and two integers stand side by side, so swapping either pair still compiles; keep
            // the order.
            scheduler().VerifyResource(singleURL, subPath, md5File, verifyKey, downloadInstantly,
                                       write_md5, priority, retryTimes);
          },
          luabind::defaults(true, true, 0, 5))
      .doc("Schedules a content check of one folder; results come as host events")
      .staticMethod("FinishVerify", [](const std::string& key,
                                       bool success) { scheduler().FinishVerify(key, success); })
      .doc("Ends the check with this key (a failure puts it back with priority + 2)")
      .staticMethod("ClearSchedule", [] { scheduler().ClearSchedule(); })
      .doc("Forgets every running and waiting check")
      .staticMethod("GetWaitCount", [] { return scheduler().GetWaitCount(); })
      .doc("How many checks wait")
      .staticMethod("GetWaitSetting", [](int idx) { return scheduler().GetWaitSetting(idx); })
      .doc("A waiting check by index (a default request when out of range)")
      .staticMethod("GetVerifyingCount", [] { return scheduler().GetVerifyingCount(); })
      .doc("How many checks run")
      .staticMethod("GetVerifySetting", [](int idx) { return scheduler().GetVerifySetting(idx); })
      .doc("A running check by index (a default request when out of range)")
      .staticMethod("RegisterDownload",
                    [](std::shared_ptr<HttpDownloader> d) { scheduler().RegisterDownload(d); })
      .doc("Starts the downloader now if fewer than 5 queued downloads run, else queues it")
      .staticMethod("UnregisterDownload",
                    [](std::shared_ptr<HttpDownloader> d) {
                      // UnregisterDownload takes a reference, so a nil from a script has to be
                      // stopped before it is dereferenced. Such a call does nothing and starts no
                      // waiting download.
                      if (d) scheduler().UnregisterDownload(*d);
                    })
      .doc("Takes the downloader off the running list and starts waiting ones");
}

}  // namespace morvane
