/*
 * Prepares the content folders at start, then runs content checks and updates as tasks on the host
 * component. OnExtractResource fills localFileUabs from the package manifests, and contentSync()
 * hands that map and the two scene sub-version maps to a single ContentSync, built on first use,
 * which serves both VerifyResource forms and UpdateResource. CheckClearCache acts only when it
 * creates the hot data folder itself, so it has to run before OnExtractResource or the full
 * VerifyResource, which create that folder too.
 */
#include "src/content/game_content.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/component.h"
#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/web/url_loader.h"
#include "engine/web/web_service.h"
#include "src/content/cache_cleanup.h"
#include "src/content/content_sync.h"
#include "src/content/download_manager.h"
#include "src/content/manifest.h"
#include "src/frame/app_const.h"
#include "src/frame/base.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/frame/util.h"
#include "src/util/atomic_file.h"

namespace morvane {

namespace fs = std::filesystem;
using luabind::Value;

GameContent::GameContent(engine::Component& host) : host_(host) {}

GameContent::~GameContent() = default;

// True only when this call made the folder; false covers both a folder that was already there and
// a failed creation. CheckClearCache takes true as its cue to clear the stream data.
bool GameContent::CreateHotDataPath() {
  std::error_code error;
  if (fs::is_directory(Util::HotDataPath, error)) return false;
  return fs::create_directories(Util::HotDataPath, error);
}

void GameContent::CheckClearCache() {
  std::error_code error;
  if (CreateHotDataPath() && fs::is_directory(Util::StreamDataPath(), error))
    deleteFilesBelow(Util::StreamDataPath());
}

engine::Task GameContent::OnExtractResource(std::function<void()> done) {
  const std::string target = Util::HotDataPath;
  const std::string source = Util::AppContentPath();
  localFileUabs.clear();
  auto& runtime = engine::Runtime::current();
  engine::UrlLoader loader(engine::WebService::instance(), runtime.options().application.folder);
  for (int n = 1; n <= 2; ++n) {
    const std::string name = "files" + std::to_string(n) + ".txt";
    auto request = loader.load(source + name);
    co_await engine::waitFor(*request);
    // A manifest that fails to load or is empty is skipped, so the extraction still goes on and
    // calls done.
    if (request->succeeded() && !request->body().empty())
      readPackageManifest(request->body(), source + name, localFileUabs);
  }
  std::error_code error;
  fs::create_directories(target, error);
  for (const std::string& name : {std::string(kLuaBundleList)}) {
    const fs::path destination = target + name;
    // An existing copy is kept as it is. That is why the writes below are atomic: half a file left
    // by an interruption would be taken for complete on the next run.
    if (fs::exists(destination, error)) continue;
    fs::create_directories(destination.parent_path(), error);
    // On Android the packaged assets sit inside the application archive, where a plain file copy
    // cannot reach them, so the loader reads them.
    if (runtime.profile().device.platform == "Android") {
      auto request = loader.load(source + name);
      co_await engine::waitFor(*request);
      if (request->succeeded()) {
        auto written = writeFileAtomically(destination, request->body());
        if (!written.ok()) engine::EngineLog::instance().error(written.error());
      }
      // One frame, then to the end of that following frame.
      co_await engine::nextFrame();
      co_await engine::endOfFrame();
    } else {
      auto copied = copyFileAtomically(source + name, destination);
      if (!copied.ok()) engine::EngineLog::instance().error(copied.error());
      co_await engine::endOfFrame();
    }
  }
  AppFacade::Instance().SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("解包完成!!!"));
  if (done) done();
}

void GameContent::ClearCache(bool everything) {
  const fs::path data = Util::DataPath;
  if (everything) {
    deleteFilesBelow(data);
  } else {
    // The folders of the current class versions keep their files.
    std::set<fs::path> keep;
    // A class "Scene" at version "3" keeps the folder "Scene_3". Without a configuration the set
    // stays empty and names nothing to keep.
    if (auto* config = AppConst::Instance())
      for (auto& cls : config->SeperateBundleClasses)
        keep.insert(data / (cls + "_" + config->SeperateBundleVersion(cls)));
    clearDataFolder(data, keep);
  }
}

void GameContent::WriteAllBytes(const std::string& localfile, const std::string& bytes) {
  // Whole or not at all: a reader never sees half a file.
  auto written = writeFileAtomically(localfile, bytes);
  if (!written.ok()) throw std::runtime_error(written.error());
}

// Turns a dotted version into a number that can be compared: each part is padded to two digits and
// the digits are joined, so "1.2.3" becomes "010203" and then 10203, and "1.10" gives 110, above
// "1.9" with 109. The order holds only between versions with equally many parts: "2.0" gives 200,
// below "1.0.0" with 10000. Zero is the answer for a text that is no version.
int GameContent::DexVersion(const std::string& strVer) {
  if (strVer.empty()) return 0;
  std::string joined;
  std::size_t start = 0;
  while (true) {
    auto dot = strVer.find('.', start);
    std::string part =
        strVer.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // An empty part, as in "1..2" or after a trailing dot, makes the whole text invalid, and so
    // does a part of three digits or one with a sign.
    if (part.empty() || part.size() > 2 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return 0;
    if (part.size() == 1) part = "0" + part;
    joined += part;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Nine parts or more would not fit an integer; such a text is no version.
  if (joined.size() > 9) return 0;
  // Each part added two digits, so at most eight are left here and stoi cannot overflow.
  return std::stoi(joined);
}

// The checks read the configuration and paths as they stand when they start.

ContentSync& GameContent::contentSync() {
  if (!contentSync_)
    contentSync_ = std::make_unique<ContentSync>(
        host_, DownloadManager::instance(), localFileUabs, remote_scene_subvers,
        local_scene_subvers, [](const std::string& name, const std::vector<Value>& args) {
          Base::SendHostEvent(name, args);
        });
  return *contentSync_;
}

void GameContent::VerifyResource() {
  CreateHotDataPath();
  ContentPlace place;
  place.webUrl = AppConst::WebUrl;
  place.appVersion = engine::Runtime::current().options().application.version;
  if (auto* config = AppConst::Instance()) {
    place.configVersion = config->ConfigVersion;
    place.sceneVersion = config->SeperateBundleVersion("Scene");
    place.useLocalConfig = config->UseLocalConfig;
  } else {
    // Without a configuration both versions fall back to "1", and useLocalConfig keeps the default
    // of ContentPlace.
    place.configVersion = "1";
    place.sceneVersion = "1";
  }
  place.dataPath = Util::DataPath;
  place.hotDataPath = Util::HotDataPath;
  host_.startTask(contentSync().fullCheck(std::move(place)));
}

void GameContent::VerifyResource(const std::string& singleURL, const std::string& subPath,
                                 const std::string& md5File, const std::string& verifyKey,
                                 bool downloadInstantly, bool write_md5) {
  FolderCheck check{.baseUrl = singleURL,
                    .subPath = subPath,
                    .manifest = md5File,
                    .dataFolder = Util::DataPath,
                    .storeFolder = Util::DataPath,
                    .key = verifyKey,
                    .downloadInstantly = downloadInstantly,
                    .writeManifest = write_md5};
  // The list starts empty for each call, so two folder checks do not share one.
  host_.startTask(contentSync().folderCheck(std::move(check), std::make_shared<UabList>()));
}

// Reads what the checks have stored so far, so the answer can change once a check has run.
int GameContent::GetRemoteSceneSubversion(const std::string& sceneidx) const {
  return sceneSubversionOf(remote_scene_subvers, sceneidx);
}

int GameContent::GetLocalSceneSubversion(const std::string& sceneidx) const {
  return sceneSubversionOf(local_scene_subvers, sceneidx);
}

void GameContent::UpdateResource(UabList updateUabs, int index, const std::string& downloadKey) {
  host_.startTask(contentSync().update(std::move(updateUabs), index, downloadKey));
}

}  // namespace morvane
