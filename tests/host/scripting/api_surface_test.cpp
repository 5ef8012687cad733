// The bound surface against the member lists in tests/api_surface: a fixture app run by morvane
// reads every listed member from the class tables and from live objects and prints what it cannot
// reach; the same run checks what the members added for the built areas answer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/rasterizer.h"
#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace morvane::testing;

namespace {

namespace fs = std::filesystem;

const fs::path kSurfaceFixture = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/api_surface";
const fs::path kSurfaceLists = fs::path(MORVANE_SOURCE_DIR) / "tests/api_surface";

struct ListedMember {
  std::string entry;  // "Morvane.GameManager:StartGame"
  std::string where;  // "built.txt:12"
};

// Every member line of every list file ('#' starts a comment), with where it was written.
std::vector<ListedMember> listedMembers() {
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(kSurfaceLists))
    if (item.path().extension() == ".txt") files.push_back(item.path());
  std::sort(files.begin(), files.end());
  std::vector<ListedMember> members;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      line = line.substr(0, line.find('#'));
      std::istringstream words(line);
      std::string entry;
      if (words >> entry)
        members.push_back({entry, file.filename().string() + ":" + std::to_string(number)});
    }
  }
  return members;
}

// The texts after `marker` up to the end of each line that has it.
std::vector<std::string> linesAfter(const std::string& log, const std::string& marker) {
  std::vector<std::string> out;
  for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at)) {
    at += marker.size();
    out.push_back(log.substr(at, log.find('\n', at) - at));
  }
  return out;
}

// Instance members by class as the registry lists them, bases included: the check for members
// of classes no script can get an object of.
bool listedAsInstanceMember(const nlohmann::json& api, std::string cls, const std::string& name) {
  while (!cls.empty()) {
    std::string base;
    for (const auto& entry : api["classes"]) {
      if (entry["name"] != cls) continue;
      for (const auto& member : entry["members"])
        if (member["name"] == name && !member["classLevel"].get<bool>()) return true;
      base = entry["base"].is_string() ? entry["base"].get<std::string>() : std::string();
    }
    cls = base;
  }
  return false;
}

// A skeleton for the skeletal members: "laugh" loops every 0.25 s with an event at 0.1.
constexpr const char* kSurfaceSkeleton = R"({
  "bones": [{"name": "root"}],
  "slots": [{"name": "dot", "bone": "root", "attachment": "dot",
             "attachments": {"dot": {"image": "SurfaceDot"}}}],
  "animations": {
    "laugh": {"duration": 0.25, "bones": {"root": {"rotate": [[0, 0], [0.25, 30]]}},
              "events": [{"time": 0.1, "name": "blink"}]},
    "smile": {"duration": 1}}})";

std::string dotPng() {
  morvane::engine::RenderTarget dot(2, 2, {1, 1, 0, 1});
  std::vector<std::uint8_t> file;
  std::string error;
  if (!morvane::engine::encodePng(dot, file, error)) throw std::runtime_error(error);
  return {file.begin(), file.end()};
}

class ApiSurfaceRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const fs::path app = *dir_ / "app";
    copyTree(kSurfaceFixture, app);
    writeManifestBundle(app / "package/PackageAssets", {{"surface.brik", {}}});
    writeBundle(app / "package/surface.brik",
                {{"SurfacePanel", morvane::engine::AssetKind::Template,
                  R"({"name": "SurfacePanel", "rect": {"size": [100, 100]}})"},
                 {"SurfaceDot", morvane::engine::AssetKind::Sprite, dotPng()},
                 {"SurfaceSkeleton", morvane::engine::AssetKind::Skeleton, kSurfaceSkeleton}});
    std::string list;
    for (const auto& member : listedMembers()) list += member.where + "\t" + member.entry + "\n";
    writeFile(app / "assets/Morvane/Lua/surface_list.txt", list);
    run_ = std::make_unique<ProcessResult>(
        runProcess({morvaneBinary(), "run", app.string(), "--data", (*dir_ / "data").string(),
                    "--seconds", "20", "--strict"},
                   std::chrono::seconds(60)));
  }
  static void TearDownTestSuite() {
    run_.reset();
    dir_.reset();
  }

  // One run serves both tests.
  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<ProcessResult> run_;
};

TEST_F(ApiSurfaceRun, EveryListedMemberIsReachable) {
  ASSERT_EQ(run_->exitCode, 0) << run_->err;
  const std::string& log = run_->err;  // print() goes to the engine log
  const auto listed = listedMembers();
  ASSERT_FALSE(listed.empty());
  const auto done = linesAfter(log, "SURFACE DONE checked=");
  ASSERT_EQ(done.size(), 1u) << log;
  EXPECT_EQ(done[0].substr(0, done[0].find(' ')), std::to_string(listed.size()))
      << "every listed line was walked";

  std::vector<std::string> missing = linesAfter(log, "SURFACE MISSING ");
  // Members of classes the fixture has no object of: read from the registry's listing instead.
  auto api = runProcess({morvaneBinary(), "api", "--json"});
  ASSERT_EQ(api.exitCode, 0) << api.err;
  const auto doc = nlohmann::json::parse(api.out);
  for (const std::string& line : linesAfter(log, "SURFACE NOINSTANCE ")) {
    const std::string entry = line.substr(0, line.find(' '));
    const auto colon = entry.rfind(':');
    if (!listedAsInstanceMember(doc, entry.substr(0, colon), entry.substr(colon + 1)))
      missing.push_back(line + " [no object to read it from, and not bound]");
  }
  std::string report;
  for (const auto& line : missing) report += "  " + line + "\n";
  EXPECT_TRUE(missing.empty()) << missing.size() << " listed members cannot be reached:\n"
                               << report;
}

TEST_F(ApiSurfaceRun, TheMembersOfTheBuiltAreasAnswerAsSpecified) {
  ASSERT_EQ(run_->exitCode, 0) << run_->err;
  const std::string& log = run_->err;
  EXPECT_EQ(log.find("FAIL "), std::string::npos) << log;
  EXPECT_NE(log.find("checks passed: "), std::string::npos) << log;
}

}  // namespace
