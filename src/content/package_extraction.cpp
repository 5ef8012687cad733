// Taking stock of the package content on start, and the cache upkeep scripts call.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/web/url_loader.h"
#include "engine/web/web_service.h"
#include "src/content/cache_cleanup.h"
#include "src/content/manifest.h"
#include "src/frame/app_const.h"
#include "src/frame/facade.h"
#include "src/frame/game_manager.h"
#include "src/frame/names.h"
#include "src/frame/util.h"
#include "src/util/atomic_file.h"

namespace morvane {

namespace fs = std::filesystem;

// True only when this call made the folder; an existing folder and a failed creation both give
// false.
bool GameManager::CreateHotDataPath() {
  std::error_code error;
  if (fs::is_directory(Util::HotDataPath, error)) return false;
  return fs::create_directories(Util::HotDataPath, error);
}

// The stream data folder is emptied only on the run that has just created the hot data folder. The
// creation stands first in the condition, so it happens even when there is no stream folder to
// empty.
void GameManager::CheckClearCache() {
  std::error_code error;
  if (CreateHotDataPath() && fs::is_directory(Util::StreamDataPath(), error))
    deleteFilesBelow(Util::StreamDataPath());
}

engine::Task GameManager::OnExtractResource() {
  const std::string target = Util::HotDataPath;
  const std::string source = Util::AppContentPath();
  // Emptied first, so a repeated run keeps no records from the one before.
  localFileUabs.clear();
  auto& runtime = engine::Runtime::current();
  engine::UrlLoader loader(engine::WebService::instance(), runtime.options().application.folder);
  for (int n = 1; n <= 2; ++n) {
    const std::string name = "files" + std::to_string(n) + ".txt";
    auto request = loader.load(source + name);
    co_await engine::waitFor(*request);
    // A manifest that is missing or empty is skipped, and the other one still fills the map.
    if (request->succeeded() && !request->body().empty())
      readPackageManifest(request->body(), source + name, localFileUabs);
  }
  std::error_code error;
  fs::create_directories(target, error);
  for (const std::string& name : {std::string(kLuaBundleList)}) {
    const fs::path destination = target + name;
    // A copy already in place is never overwritten here, whatever the package holds.
    if (fs::exists(destination, error)) continue;
    fs::create_directories(destination.parent_path(), error);
    // On Android the package content sits inside the application archive, so it is read through
    // the loader instead of copied as a plain file.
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
  // Reached after failed loads or copies too: a failed write or copy is only logged, and start-up
  // goes on.
  facade().SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("解包完成!!!"));
  OnResourceInited();
}

void GameManager::ClearCache(bool restartAfter) {
  const fs::path data = Util::DataPath;
  if (restartAfter) {
    deleteFilesBelow(data);
  } else {
    // The folders of the current class versions keep their files.
    std::set<fs::path> keep;
    // A class "a" at version "3" keeps the folder "a_3" under the data path. Without an AppConst
    // instance the set stays empty.
    if (auto* config = AppConst::Instance())
      for (auto& cls : config->SeperateBundleClasses)
        keep.insert(data / (cls + "_" + config->SeperateBundleVersion(cls)));
    clearDataFolder(data, keep);
  }
  if (restartAfter) {
    // Set before the call, so that whatever it runs already sees the flag.
    restart = true;
    CheckExtractResource();
  }
}

void GameManager::WriteAllBytes(const std::string& localfile, const std::string& bytes) {
  // Whole or not at all: a reader never sees half a file.
  auto written = writeFileAtomically(localfile, bytes);
  // Unlike the extraction above, which logs a failed write, this passes it to the caller as an
  // exception.
  if (!written.ok()) throw std::runtime_error(written.error());
}

// Packs a dotted version into one number, two digits a part: "1.2.13" becomes "010213", then
// 10213. Results compare meaningfully only between texts with equally many parts. Zero stands for
// unusable text, but "0.0" gives it as well.
int GameManager::DexVersion(const std::string& strVer) {
  if (strVer.empty()) return 0;
  std::string joined;
  std::size_t start = 0;
  while (true) {
    auto dot = strVer.find('.', start);
    std::string part =
        strVer.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // An empty part, as in "1..2" or "1.", rejects the whole text, as does a part of three digits.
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
  // Four parts make 8 digits and pass, five make 10 and have already returned 0, so the conversion
  // cannot overflow.
  return std::stoi(joined);
}

}  // namespace morvane
