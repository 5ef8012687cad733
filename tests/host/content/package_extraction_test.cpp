/*
 * Tests helpers around installing content: turning dotted versions into numbers, emptying the data
 * folder, and preparing ping addresses, request bodies and the startup trace text. The cleanup
 * tests work on real files in a temporary folder, and the trace test needs a live engine Runtime
 * to supply the device facts.
 */
#include <gtest/gtest.h>

#include "engine/runtime.h"
#include "src/app/game_manager.h"
#include "src/content/cache_cleanup.h"
#include "tests/support/temp_dir.h"

using namespace morvane;
using morvane::testing::TempDir;
using morvane::testing::writeFile;
namespace fs = std::filesystem;

TEST(DexVersion, DottedVersionsBecomeComparableNumbers) {
  // Each part takes two decimal digits: 1.2.3 is 1 * 10000 + 2 * 100 + 3 = 10203. A part above 99
  // or an empty or non-numeric one gives 0. Numbers compare sensibly only between versions with
  // equally many parts, as "3.0" is just 300.
  const std::pair<const char*, int> cases[] = {
      {"1.2.3", 10203}, {"2.10.0", 21000}, {"3.0", 300}, {"", 0},
      {"1.100", 0},     {"1..2", 0},       {"1.a", 0},   {"7", 7},
      {"99.99", 9999},  {"1.2.3.4.5", 0},  // more parts than a version has: does not fit, not a
                                           // version
  };
  for (auto& [text, expected] : cases) EXPECT_EQ(GameManager::DexVersion(text), expected) << text;
}

TEST(CacheCleanup, KeepsTheCurrentClassFoldersAndEmptiesTheRest) {
  TempDir dir;
  auto data = dir / "morvane";
  for (auto* file : {"Scene_1/scene_3/a.brik", "SceneOpen_1/b.brik", "Scene_0/old.brik",
                     "streaming/1_0_0/lua/lua_bundles.txt", "top.txt"})
    writeFile(data / file, "x");
  // The second folder to keep is given with a closing slash and must still match.
  clearDataFolder(data, {data / "Scene_1", data / "SceneOpen_1/"});
  EXPECT_TRUE(fs::exists(data / "Scene_1/scene_3/a.brik"));
  EXPECT_TRUE(fs::exists(data / "SceneOpen_1/b.brik"));
  EXPECT_FALSE(fs::exists(data / "Scene_0/old.brik"));
  EXPECT_FALSE(fs::exists(data / "streaming/1_0_0/lua/lua_bundles.txt"));
  EXPECT_FALSE(fs::exists(data / "top.txt"));
  EXPECT_TRUE(fs::is_directory(data / "streaming/1_0_0/lua")) << "folders are never removed";

  deleteFilesBelow(data);
  EXPECT_FALSE(fs::exists(data / "Scene_1/scene_3/a.brik"));
  EXPECT_TRUE(fs::is_directory(data / "Scene_1/scene_3"));
  clearDataFolder(dir / "missing", {});  // no data folder: nothing to do
}

TEST(GameManagerHelpers, PingSchemeRuleAndAsciiBodies) {
  EXPECT_EQ(GameManager::pingAddress("http://a.example/x?u=http://b"),
            "https://a.example/x?u=https://b");
  EXPECT_EQ(GameManager::pingAddress("http://192.168.1.5/ping"), "http://192.168.1.5/ping");
  EXPECT_EQ(GameManager::pingAddress("https://a.example/"), "https://a.example/");
  // One "?" stands for each character, not each byte: the two-byte and the three-byte sequence
  // both shrink to a single mark.
  EXPECT_EQ(GameManager::asciiBody("model:Pixel \xC3\xA9t\xE2\x82\xAC!"), "model:Pixel ?t?!");
}

TEST(GameManagerHelpers, StartupTraceTextFromDeviceFacts) {
  engine::RuntimeOptions o;
  o.application.version = "1.4.2";
  o.profile.device.uniqueIdentifier = "abc000000000000";
  o.profile.device.networkReachability = "NotReachable";
  o.profile.device.model = "Tab 7";
  o.profile.device.operatingSystem = "Android OS 12";
  // Must exist before the text is built, because startupTraceText takes no arguments and finds
  // these facts through the running engine.
  engine::Runtime runtime(o);
  auto text = GameManager::startupTraceText();
  EXPECT_EQ(text.rfind("message=event_time:", 0), 0u);
  // The event time differs on each run, so only the part after it is compared exactly.
  auto tail = text.substr(text.find(",app_ver:"));
  EXPECT_EQ(tail,
            ",app_ver:1.4.2,os:Android,device_id:abc000000000000,custom:1,model:Tab 7,"
            "sysRelease:Android OS 12,event:open_to_splash_page, arg:2");
  // Changed on the live runtime: the next call reads the identifier afresh and switches custom
  // from 1 to 2.
  runtime.profile().device.uniqueIdentifier = "00000000000";  // eleven zeros only
  EXPECT_NE(GameManager::startupTraceText().find(",custom:2,"), std::string::npos);
}
