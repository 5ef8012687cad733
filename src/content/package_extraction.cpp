// Taking stock of the package content on start, and the cache upkeep scripts call.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/web/url_loader.h"
#include "engine/web/web_service.h"
#include "src/content/manifest.h"
#include "src/frame/app_const.h"
#include "src/frame/facade.h"
#include "src/frame/game_manager.h"
#include "src/frame/names.h"
#include "src/frame/util.h"
#include "src/util/atomic_file.h"

namespace morvane {

namespace fs = std::filesystem;

namespace {
// Deletes every file below folder, at all depths; folders stay.
void deleteFilesBelow(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    if (!it->is_directory(error)) files.push_back(it->path());
  for (auto& file : files) fs::remove(file);  // a file that cannot go throws with its name
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
}  // namespace

bool GameManager::CreateHotDataPath() {
  std::error_code error;
  if (fs::is_directory(Util::HotDataPath, error)) return false;
  return fs::create_directories(Util::HotDataPath, error);
}

void GameManager::CheckClearCache() {
  std::error_code error;
  if (CreateHotDataPath() && fs::is_directory(Util::StreamDataPath(), error))
    deleteFilesBelow(Util::StreamDataPath());
}

engine::Task GameManager::OnExtractResource() {
  const std::string target = Util::HotDataPath;
  const std::string source = Util::AppContentPath();
  localFileUabs.clear();
  auto& runtime = engine::Runtime::current();
  engine::UrlLoader loader(engine::WebService::instance(), runtime.options().application.folder);
  for (int n = 1; n <= 2; ++n) {
    const std::string name = "files" + std::to_string(n) + ".txt";
    auto request = loader.load(source + name);
    co_await engine::waitFor(*request);
    if (request->succeeded() && !request->body().empty())
      readPackageManifest(request->body(), source + name, localFileUabs);
  }
  std::error_code error;
  fs::create_directories(target, error);
  for (const std::string& name : {std::string(kLuaBundleList)}) {
    const fs::path destination = target + name;
    if (fs::exists(destination, error)) continue;
    fs::create_directories(destination.parent_path(), error);
    if (runtime.profile().device.platform == "Android") {
      auto request = loader.load(source + name);
      co_await engine::waitFor(*request);
      if (request->succeeded()) {
        auto written = writeFileAtomically(destination, request->body());
        if (!written.ok()) engine::EngineLog::instance().error(written.message());
      }
      co_await engine::nextFrame();
      co_await engine::nextFrame();
      co_await engine::endOfFrame();
    } else {
      auto copied = copyFileAtomically(source + name, destination);
      if (!copied.ok()) engine::EngineLog::instance().error(copied.message());
      co_await engine::endOfFrame();
    }
  }
  facade().SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("解包完成!!!"));
  OnResourceInited();
}

void GameManager::ClearCache(bool restartAfter) {
  std::error_code error;
  const std::string data = Util::DataPath;
  if (fs::is_directory(data, error)) {
    if (restartAfter) {
      deleteFilesBelow(data);
    } else {
      std::set<std::string> keep;
      if (auto* config = AppConst::Instance())
        for (auto& cls : config->SeperateBundleClasses)
          keep.insert(withoutTrailingSlash(data + cls + "_" + config->SeperateBundleVersion(cls)));
      for (auto& entry : fs::directory_iterator(data, error)) {
        if (entry.is_directory(error)) {
          if (!keep.count(withoutTrailingSlash(entry.path().string())))
            deleteFilesBelow(entry.path());
        } else {
          fs::remove(entry.path());
        }
      }
    }
  }
  if (restartAfter) {
    restart = true;
    CheckExtractResource();
  }
}

void GameManager::WriteAllBytes(const std::string& localfile, const std::string& bytes) {
  // Whole or not at all: a reader never sees half a file.
  auto written = writeFileAtomically(localfile, bytes);
  if (!written.ok()) throw std::runtime_error(written.message());
}

int GameManager::DexVersion(const std::string& strVer) {
  if (strVer.empty()) return 0;
  std::string joined;
  std::size_t start = 0;
  while (true) {
    auto dot = strVer.find('.', start);
    std::string part = strVer.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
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
  return std::stoi(joined);
}

}  // namespace morvane
