#include "src/content/content_bindings.h"

#include "engine/bundle/bundle.h"
#include "engine/component.h"
#include "luabind/luabind.h"
#include "src/content/download_host.h"
#include "src/content/download_manager.h"
#include "src/content/http_downloader.h"
#include "src/content/pack_download_setting.h"
#include "src/content/uab.h"

namespace morvane {

namespace {

DownloadManager& scheduler() {
  return DownloadManager::instance();
}

using ScriptDownloadAction = std::function<void(std::shared_ptr<HttpDownloader>)>;

std::shared_ptr<HttpDownloader> newDownloader(const std::string& url, engine::Component* host,
                                              ScriptDownloadAction callback, int totalBytes,
                                              int tryoutTimes, float tryoutTime,
                                              bool cacheDownload) {
  HttpDownloader::Host runner;
  if (host) runner = componentHost(*host);
  HttpDownloader::Callback done;
  if (callback)
    done = [callback = std::move(callback)](HttpDownloader& d) { callback(d.shared_from_this()); };
  return HttpDownloader::create(url, std::move(runner), std::move(done), totalBytes, tryoutTimes,
                                tryoutTime, cacheDownload);
}

}  // namespace

void bindContentClasses(luabind::Interpreter& lua) {
  luabind::Class<Uab>(lua, "Morvane.Uab")
      .constructor<std::string, std::string, bool, std::int32_t>()
      .constructor<std::string, std::string, std::string, std::int32_t, bool>()
      .property("ResPath", [](Uab& u) { return u.ResPath(); })
      .property("LocalPath", [](Uab& u) { return u.LocalPath(); })
      .property("FileName", [](Uab& u) { return u.FileName(); })
      .property("FileSize", [](Uab& u) { return u.FileSize(); })
      .property("MD5", [](Uab& u) { return u.MD5(); })
      .property("Force", [](Uab& u) { return u.Force(); });

  luabind::Class<PackDownloadSetting>(lua, "PackDownloadSetting")
      .constructor<std::string, std::string, std::string, std::string, bool, bool, std::int32_t,
                   std::int32_t>(luabind::defaults(true, true, 0, 5))
      .field("singleURL", &PackDownloadSetting::singleURL)
      .field("subPath", &PackDownloadSetting::subPath)
      .field("md5File", &PackDownloadSetting::md5File)
      .field("verifyKey", &PackDownloadSetting::verifyKey)
      .field("downloadInstantly", &PackDownloadSetting::downloadInstantly)
      .field("write_md5", &PackDownloadSetting::write_md5)
      .field("priority", &PackDownloadSetting::priority)
      .field("retryTimes", &PackDownloadSetting::retryTimes);

  luabind::Class<HttpDownloader>(lua, "HttpDownloader")
      .staticMethod("New", &newDownloader, luabind::defaults(0, 0, 0.0f, false))
      .method("DOStart", [](HttpDownloader& d) { d.DOStart(); })
      .method("Dispose", [](HttpDownloader& d) { d.Dispose(); })
      .property(
          "IsDownloading", [](HttpDownloader& d) { return d.IsDownloading(); },
          [](HttpDownloader& d, bool value) { d.setIsDownloading(value); })
      .property("error", [](HttpDownloader& d) { return d.error(); })
      .property("IsDone", [](HttpDownloader& d) { return d.IsDone(); })
      .property("Progress", [](HttpDownloader& d) { return d.Progress(); })
      .property("bytes",
                [](HttpDownloader& d) -> std::optional<std::string> {
                  if (auto bytes = d.bytes()) return std::string(*bytes);
                  return std::nullopt;
                })
      .property("text", [](HttpDownloader& d) { return d.text(); })
      .property("assetBundle", [](HttpDownloader& d) { return d.assetBundle(); })
      .property("texture", [](HttpDownloader& d) { return d.texture(); })
      .doc("The response as an image once done, or nil (also for bytes that are no image)")
      .property("bytesDownloaded", [](HttpDownloader& d) { return d.bytesDownloaded(); })
      .property("uid", [](HttpDownloader& d) { return d.uid(); });

  luabind::Class<DownloadManager>(lua, "DownloadManager")
      .staticProperty("MAX_DOWNLOAD_COUNT", [] { return DownloadManager::MAX_DOWNLOAD_COUNT; })
      .staticProperty(
          "MAX_VERIFY_COUNT", [] { return scheduler().MAX_VERIFY_COUNT; },
          [](int value) { scheduler().MAX_VERIFY_COUNT = value; })
      .staticProperty(
          "MAX_OVERHEAT_COUNT", [] { return scheduler().MAX_OVERHEAT_COUNT; },
          [](int value) { scheduler().MAX_OVERHEAT_COUNT = value; })
      .staticMethod(
          "VerifyResource",
          [](const std::string& singleURL, const std::string& subPath, const std::string& md5File,
             const std::string& verifyKey, bool downloadInstantly, bool write_md5,
             std::int32_t priority, std::int32_t retryTimes) {
            scheduler().VerifyResource(singleURL, subPath, md5File, verifyKey, downloadInstantly,
                                       write_md5, priority, retryTimes);
          },
          luabind::defaults(true, true, 0, 5))
      .staticMethod("FinishVerify", [](const std::string& key,
                                       bool success) { scheduler().FinishVerify(key, success); })
      .staticMethod("ClearSchedule", [] { scheduler().ClearSchedule(); })
      .staticMethod("GetWaitCount", [] { return scheduler().GetWaitCount(); })
      .staticMethod("GetWaitSetting", [](int idx) { return scheduler().GetWaitSetting(idx); })
      .staticMethod("GetVerifyingCount", [] { return scheduler().GetVerifyingCount(); })
      .staticMethod("GetVerifySetting", [](int idx) { return scheduler().GetVerifySetting(idx); })
      .staticMethod("RegisterDownload",
                    [](std::shared_ptr<HttpDownloader> d) { scheduler().RegisterDownload(d); })
      .staticMethod("UnregisterDownload", [](std::shared_ptr<HttpDownloader> d) {
        if (d) scheduler().UnregisterDownload(*d);
      });
}

}  // namespace morvane
