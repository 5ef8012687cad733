/*
 * Checks where the application looks for its data and content files on several platforms. The
 * fixture starts an engine whose folders lie in a temporary directory and then computes the static
 * paths of Util, which the tests compare or fill with files. Because those paths are static, a
 * test calls start() before reading them.
 */
#include <gtest/gtest.h>

#include "engine/runtime.h"
#include "src/frame/util.h"
#include "tests/support/temp_dir.h"

using namespace morvane;
using morvane::testing::TempDir;
using morvane::testing::writeFile;

namespace {
struct PathsTest : ::testing::Test {
  TempDir dir;
  std::unique_ptr<engine::Runtime> runtime;
  void start(const std::string& platform = "Android", const std::string& version = "2.10.0") {
    engine::RuntimeOptions o;
    o.dataFolder = dir / "data";
    o.application.folder = dir / "app";
    o.application.version = version;
    o.profile.device.platform = platform;
    runtime = std::make_unique<engine::Runtime>(std::move(o));
    Util::InitDataPath();
  }
};
}  // namespace

TEST_F(PathsTest, DataFoldersFollowPlatformAndVersion) {
  start("Android", "2.10.0");
  EXPECT_EQ(Util::DataPath, (dir / "data").string() + "/morvane/");
  // The dots of the version become underscores, 2.10.0 giving 2_10_0, so versions have separate
  // download folders.
  EXPECT_EQ(Util::HotDataPath, Util::DataPath + "streaming/2_10_0/");
  EXPECT_EQ(Util::StreamDataPath(), Util::DataPath + "streaming/");
  EXPECT_EQ(Util::AppContentPath(), (dir / "app/package").string() + "/");
  EXPECT_EQ(Util::GetRelativePath(), "file:///" + Util::DataPath);
  // Assigning a new runtime would construct it before destroying the old one; the reset keeps two
  // engines from existing at once.
  runtime.reset();
  start("Linux", "1.0.0");
  EXPECT_EQ(Util::DataPath, (dir / "app/assets").string() + "/../ExternalDownloads/");
}

TEST_F(PathsTest, FinalPathPrefersHotCopyThenDataThenPackage) {
  start();
  const std::string package = Util::AppContentPath();
  // Nothing downloaded: the package copy, unprefixed on Android even when relative.
  EXPECT_EQ(Util::GetFinalPath("ui/main.brik", false), package + "ui/main.brik");
  EXPECT_EQ(Util::GetFinalPath("ui/main.brik", true), package + "ui/main.brik");

  // With no hot copy yet, the data folder wins for ui/main.brik alone: the other two names exist
  // there as well but still resolve to the package.
  writeFile(Util::DataPath + "ui/main.brik", "data");
  writeFile(Util::DataPath + "lua/lua_bundles.txt", "data");
  writeFile(Util::DataPath + "top.brik", "data");
  EXPECT_EQ(Util::GetFinalPath("ui/main.brik", true), "file:///" + Util::DataPath + "ui/main.brik");
  EXPECT_EQ(Util::GetFinalPath("lua/lua_bundles.txt", false), package + "lua/lua_bundles.txt")
      << "lua/ never resolves into the data folder";
  EXPECT_EQ(Util::GetFinalPath("top.brik", false), package + "top.brik")
      << "a name without a folder is not looked up in the data folder";

  // The hot folder is searched first and, unlike the data folder, also serves lua/.
  writeFile(Util::HotDataPath + "ui/main.brik", "hot");
  writeFile(Util::HotDataPath + "lua/lua_bundles.txt", "hot");
  EXPECT_EQ(Util::GetFinalPath("ui/main.brik", false), Util::HotDataPath + "ui/main.brik");
  EXPECT_EQ(Util::GetFinalPath("lua/lua_bundles.txt", true),
            "file:///" + Util::HotDataPath + "lua/lua_bundles.txt");
}

TEST_F(PathsTest, PackagePathIsPrefixedOffAndroid) {
  start("iOS");
  EXPECT_EQ(Util::GetFinalPath("a/b.brik", true), "file:///" + Util::AppContentPath() + "a/b.brik");
}
