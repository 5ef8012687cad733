// A fixture app run by morvane whose loads cannot be served: a missing bundle, a bundle-only load
// of a missing bundle, a missing and a rejected template with a parent, a template with a parent
// from a missing bundle. Every load ends; under
// --strict the first failed one ends the run, naming bundle and asset.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> steps(const std::string& log) {
  return linesAfter(log, "loads: ");
}

struct FailedLoadRun : ::testing::Test {
  TempDir dir;
  fs::path app = dir / "app";

  void SetUp() override {
    copyTree(fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/failed_loads", app);
    // gone.brik and lost.brik are listed but were never shipped.
    writeManifestBundle(app / "package/PackageAssets",
                        {{"ui.brik", {}}, {"gone.brik", {}}, {"lost.brik", {}}});
    writeBundle(app / "package/ui.brik",
                {{"Panel", engine::AssetKind::Template, R"({"name": "Panel"})"},
                 {"Broken", engine::AssetKind::Template, R"({"children": "not a list"})"}});
  }

  ProcessResult run(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{morvaneBinary(),         "run",      app.string(), "--data",
                                  (dir / "data").string(), "--frames", "600"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return runProcess(argv, std::chrono::seconds(60));
  }
};

TEST_F(FailedLoadRun, EveryLoadEndsByItsCallbackOrItsEvent) {
  auto r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> want = {
      "event gone.brik at ",  "bundle only nil",
      "missing template nil", "rejected template nil",
      "event lost.brik at ",  "template of a missing bundle nil",
      "made Panel",           "done",
  };
  EXPECT_EQ(steps(r.err), want) << r.err;
  EXPECT_NE(r.err.find("Null prefab Nope At ui"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Null prefab Broken At ui"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("run ended: the application quit"), std::string::npos) << r.err;
}

TEST_F(FailedLoadRun, StrictEndsOnTheFirstFailedLoadNamingBundleAndAsset) {
  auto r = run({"--strict"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("morvane: stopped under --strict: bundle gone.brik (for Card) could not be "
                       "loaded: bundle " +
                       (app / "package/gone.brik").string()),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("run ended: stopped under --strict after "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("exit status 3"), std::string::npos) << r.err;
  EXPECT_EQ(steps(r.err).back(), "event gone.brik at ") << "the frame is finished, then the run";

  // A template failure is one too.
  writeManifestBundle(app / "package/PackageAssets", {{"ui.brik", {}}});
  writeFile(app / "assets/Morvane/Lua/Logic/PGame.lua", R"(PGame = {}
function PGame.Start()
  Morvane.LuaHelper.GetResManager():LoadUIPrefab("ui", "Nope", Engine.SceneObject.Create("Root"), nil)
end
)");
  r = run({"--strict"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("stopped under --strict: template Nope of bundle ui is missing"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace morvane::testing
