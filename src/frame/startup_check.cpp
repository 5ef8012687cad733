/*
 * Tests an application folder before a run and explains a debug setup whose scripts would not be
 * found. The first function goes from package folder to manifest to configuration template and
 * returns the first failure as a status. The second returns nothing and only logs, so it cannot
 * stop a start.
 */
#include "src/frame/startup_check.h"

#include <filesystem>
#include <system_error>

#include "engine/application_info.h"
#include "engine/engine_log.h"
#include "src/frame/app_const.h"

namespace morvane {

engine::Status checkApplicationFolder(const engine::ApplicationInfo& application) {
  // With an error code passed in, a path that cannot be examined counts as missing instead of
  // throwing.
  std::error_code error;
  const auto package = application.packageFolder();
  if (!std::filesystem::is_directory(package, error))
    return engine::Status::failure(
        "missing " + package.string() +
        ": the package content folder (manifests, Lua bundle list, bundles); `morvane pack SRC "
        "OUT` writes one as OUT/package, from an empty SRC for an application without bundles");
  const auto manifest = package / AppConst::AssetDir;
  if (!std::filesystem::is_regular_file(manifest, error))
    return engine::Status::failure("missing " + manifest.string() +
                                   ": the bundle manifest, which start-up reads in every mode "
                                   "(`morvane pack` writes it into OUT/package)");
  return AppConst::Check(application);
}

void adviseDebugSetup(const AppConst& config, const engine::ApplicationInfo& application) {
  if (!config.DebugMode()) return;
  const auto scripts = application.assetsFolder() / "Morvane" / "Lua";
  auto& log = engine::EngineLog::instance();
  // Bundle mode does not read the loose script folder, so the function leaves after this warning;
  // the folder test below would complain about a folder that is not in use.
  if (config.LuaBundleMode()) {
    log.warning(
        "PublishMode is Debug with LuaBundleMode true: the scripts are read from the Lua bundles "
        "listed in lua/lua_bundles.txt of the hot-update folder, which debug mode does not unpack "
        "from the package; set \"LuaBundleMode\": false in resources/AppConst.json to read them "
        "from " +
        scripts.string());
    return;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(scripts, error))
    log.warning("debug-mode scripts are read from " + scripts.string() +
                " (Main.lua, Logic/PGame.lua, ...), which does not exist");
}

}  // namespace morvane
