// A fixture app run by morvane: a panel made from its bundle, tapped by scripted touches and
// closed, then a sound played and recycled; the scripts print each step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace morvane::testing;

namespace {

namespace fs = std::filesystem;
const fs::path kPanelsFixture = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/panels";

std::vector<std::string> steps(const std::string& log) {
  return linesAfter(log, "panels: ");
}

TEST(PanelRunTest, APanelIsOpenedTappedAndClosedWithItsHooksInOrder) {
  TempDir dir;
  auto app = dir / "app";
  copyTree(kPanelsFixture, app);
  writeManifestBundle(app / "package/PackageAssets", {{"shop.brik", {}}, {"missing.brik", {}}});
  // The panel fills the 1080 x 1920 canvas; its button covers the middle.
  writeBundle(app / "package/shop.brik",
              {{"ShopPanel", morvane::engine::AssetKind::Template,
                R"({"name": "ShopPanel", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1],
                    "size": [0, 0]},
                    "children": [{"name": "Buy", "rect": {"size": [400, 200]}}]})"}});
  writeBundle(app / "package/missing.brik", {});
  fs::create_directories(app / "resources/Sounds");
  fs::copy_file(
      fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/content/basic/bundles/common/Click.wav",
      app / "resources/Sounds/Click.wav");

  auto r = runProcess({morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(),
                       "--frames", "600", "--strict"},
                      std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> want = {
      "Awake ShopPanel", "created ShopPanel", "Start",           "tap",
      "press true",      "press false",       "click Buy true",  "pointer click Buy",
      "OnDestroy",       "clip Click",        "first play true", "missing clip true",
      "again true",      "stopped true",      "cached true",     "done",
  };
  EXPECT_EQ(steps(r.err), want) << r.err;
  EXPECT_NE(r.err.find("no template MissingPanel in missing.brik"), std::string::npos) << r.err;
}

}  // namespace
