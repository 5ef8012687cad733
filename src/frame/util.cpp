/*
 * Builds content paths from the running engine's options, picks which copy of a content file to
 * use, and forwards script calls to the registered ScriptCalls, if there is one. InitDataPath has
 * to run before StreamDataPath, GetFinalPath and the mobile branches of GetRelativePath, since
 * they append to the static folder strings it fills. Those strings end in "/", so names are joined
 * without a separator.
 */
#include "src/frame/util.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine/runtime.h"
#include "engine/text_case.h"
#include "src/frame/app_const.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/frame/script_calls.h"

namespace morvane {

namespace {
const engine::Runtime& runtime() {
  return engine::Runtime::current();
}

std::string platform() {
  return engine::Runtime::current().profile().device.platform;
}

bool isMobile() {
  auto p = platform();
  return p == "Android" || p == "iOS";
}

bool isFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}
}  // namespace

std::string Util::VersionFolder(const std::string& version) {
  std::string folder = version;
  std::replace(folder.begin(), folder.end(), '.', '_');
  return folder;
}

std::string Util::StreamDataPath() {
  return DataPath + "streaming/";
}

std::string Util::AppContentPath() {
  return runtime().options().application.packageFolder().string() + "/";
}

void Util::InitDataPath() {
  auto& options = runtime().options();
  if (isMobile())
    DataPath = options.dataFolder.string() + "/" + engine::toLowerAscii(AppConst::AppName) + "/";
  else
    DataPath = options.application.assetsFolder().string() + "/../ExternalDownloads/";
  // Version 1.2.3 gives DataPath + "streaming/1_2_3/", so files fetched for one version are not
  // picked up by the next.
  HotDataPath = DataPath + "streaming/" + VersionFolder(options.application.version) + "/";
}

// The first two places are tested for the file, the package is not: the returned path can name a
// file that does not exist.
std::string Util::GetFinalPath(const std::string& pathname, bool relative) {
  const std::string prefix = relative ? "file:///" : "";
  if (isFile(HotDataPath + pathname)) return prefix + HotDataPath + pathname;
  // rfind from position 0 is a prefix test. "ui/a.txt" may come from the data folder, while
  // "a.txt" and "lua/a.txt" go from the hot-update folder straight to the package.
  if (pathname.rfind("lua/", 0) != 0 && pathname.find('/') != std::string::npos &&
      isFile(DataPath + pathname))
    return prefix + DataPath + pathname;
  // On Android the package path is already an address the loader takes as it is.
  return (relative && platform() != "Android" ? prefix : "") + AppContentPath() + pathname;
}

std::string Util::GetRelativePath() {
  auto p = platform();
  // Has to come before the isMobile() test, which is true for iOS as well.
  if (p == "iOS")
    return "file:///" + runtime().options().application.assetsFolder().string() + "/Raw/";
  if (isMobile()) return "file:///" + DataPath;
  return "file://" + runtime().options().application.packageFolder().string() + "/";
}

std::optional<std::vector<luabind::Value>> Util::CallMethod(
    const std::string& module, const std::string& func, const std::vector<luabind::Value>& args) {
  auto* lua = ScriptCalls::registered();
  if (!lua) return std::nullopt;
  return lua->CallFunction(module + "." + func, args);
}

void Util::ClearMemory() {
  if (auto* lua = ScriptCalls::registered()) lua->LuaGC();
}

}  // namespace morvane
