#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/preferences.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using morvane::testing::morvaneBinary;
using morvane::testing::runProcess;
using morvane::testing::TempDir;
using morvane::testing::writeFile;

namespace {
const std::string kMinimal = std::string(MORVANE_SOURCE_DIR) + "/tests/fixtures/apps/minimal";
}

TEST(MorvaneRun, RunsFramesAndExitsZeroMakingTheDataFolder) {
  TempDir dir;
  auto data = dir / "data";
  auto r =
      runProcess({morvaneBinary(), "run", kMinimal, "--data", data.string(), "--frames", "30"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("frame limit reached after 30 frames"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(data / morvane::engine::Preferences::kFileName));

  r = runProcess(
      {morvaneBinary(), "run", kMinimal, "--data", data.string(), "--seconds", "2", "--fps", "30"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("after 60 frames"), std::string::npos) << r.err;
}

TEST(MorvaneRun, TimelineQuitCodeBecomesTheExitStatus) {
  TempDir dir;
  writeFile(dir / "profile.json", R"({"timeline": [{"at": 0.5, "event": "quit", "code": 5}]})");
  auto r = runProcess({morvaneBinary(), "run", kMinimal, "--data", (dir / "d").string(),
                       "--profile", (dir / "profile.json").string()});
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_NE(r.err.find("the application quit"), std::string::npos);
}

TEST(MorvaneRun, SnapshotsAreWrittenAtTheirFramesInTheScreensSize) {
  TempDir dir;
  writeFile(dir / "profile.json", R"({"screen": {"width": 320, "height": 480}})");
  const auto shot = (dir / "two.png").string();
  auto r =
      runProcess({morvaneBinary(), "run", kMinimal, "--data", (dir / "d").string(), "--profile",
                  (dir / "profile.json").string(), "--frames", "3", "--snapshot", "2:" + shot});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("snapshot of frame 2 written to " + shot), std::string::npos) << r.err;
  // The PNG header holds the size: width and height big-endian at bytes 16 and 20.
  std::ifstream in(shot, std::ios::binary);
  std::string head(24, '\0');
  in.read(head.data(), 24);
  ASSERT_TRUE(in) << "no PNG written";
  auto be32 = [&](int at) {
    return (static_cast<unsigned char>(head[at]) << 24) |
           (static_cast<unsigned char>(head[at + 1]) << 16) |
           (static_cast<unsigned char>(head[at + 2]) << 8) |
           static_cast<unsigned char>(head[at + 3]);
  };
  EXPECT_EQ(head.substr(1, 3), "PNG");
  EXPECT_EQ(be32(16), 320);
  EXPECT_EQ(be32(20), 480);

  // A file that cannot be written fails the run; a frame never reached is only said.
  r = runProcess({morvaneBinary(), "run", kMinimal, "--data", (dir / "d").string(), "--frames", "2",
                  "--snapshot", "5:" + (dir / "late.png").string(), "--snapshot",
                  "1:" + (dir / "no" / "such.png").string()});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("snapshot of frame 5 not taken: the run ended first"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("snapshot of frame 1 failed"), std::string::npos) << r.err;
}

TEST(MorvaneRun, BadInputGetsAClearMessageAndItsStatus) {
  TempDir dir;
  writeFile(dir / "broken/app.json", "{\"version\": 1}");
  writeFile(dir / "bad-profile.json", R"({"screen": {"width": "x"}})");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string data = (dir / "d").string();
  const Case cases[] = {
      {{"run", (dir / "nowhere").string()}, 2, "application folder not found"},
      {{"run", dir.path().string()}, 2, "app.json: missing application manifest"},
      {{"run", (dir / "broken").string()}, 2, "\"version\" must be a string"},
      {{"run", kMinimal, "--data", data, "--profile", (dir / "bad-profile.json").string()},
       2,
       "\"screen.width\" must be an integer"},
      {{"run", kMinimal, "--frames", "0"}, 64, "--frames"},
      {{"run", kMinimal, "--frames", "3", "--seconds", "1"}, 64, "excludes"},
      {{"run", kMinimal, "--snapshot", "nonsense"}, 64, "expected FRAME:FILE.png"},
      {{"run"}, 64, "APP is required"},
      {{"frobnicate"}, 64, ""},
  };
  for (auto& c : cases) {
    std::vector<std::string> argv{morvaneBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = runProcess(argv);
    EXPECT_EQ(r.exitCode, c.status) << c.args[0] << " " << r.err;
    EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.err;
  }
}

TEST(MorvaneRun, HelpAndVersion) {
  auto r = runProcess({morvaneBinary(), "--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("morvane ", 0), 0u) << r.out;
  r = runProcess({morvaneBinary(), "run", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("--realtime"), std::string::npos);
}
