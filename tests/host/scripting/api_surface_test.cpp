// The bound surface against the member lists in tests/api_surface: a fixture app run by morvane
// reads every listed member from the class tables and from live objects and prints what it cannot
// reach; the same run checks what the members added for the built areas answer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/render/rasterizer.h"
#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tools/api/surface_counts.h"

using namespace morvane::testing;

namespace {

namespace fs = std::filesystem;

const fs::path kSurfaceFixture = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/api_surface";
const fs::path kSurfaceLists = fs::path(MORVANE_SOURCE_DIR) / "tests/api_surface";

using ListedMember = morvane::tools::ListedEntry;

// Entries no host has, walked with the lists: the walker must name each of them, so a class or
// member that goes missing cannot pass unseen (a namespace table answers nil for any name).
const std::vector<ListedMember> kProbes = {
    {"NoSuchGlobalClass", "probe:1"},
    {"Morvane.NoSuchClass", "probe:2"},
    {"NoSuchNamespace.NoSuchClass", "probe:3"},
    {"Morvane.GameManager:NoSuchMember", "probe:4"},
    {"Morvane.Util.NoSuchMember", "probe:5"},
    {"Purchasing.InitializationStatus.NoSuchValue", "probe:6"},
    {"WrapScroll:NoSuchMember", "probe:7"},
};

std::vector<ListedMember> listedMembers() {
  auto listed = morvane::tools::readSurfaceLists(kSurfaceLists);
  if (!listed.ok()) throw std::runtime_error(listed.error());
  return listed.value();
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
    for (const auto& probe : kProbes) list += probe.where + "\t" + probe.entry + "\n";
    writeFile(app / "assets/Morvane/Lua/surface_list.txt", list);
    // What a fresh interpreter binds, for the fixture's first script line to find.
    auto listing = runProcess({morvaneBinary(), "api", "--json"});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    api_ = std::make_unique<nlohmann::json>(nlohmann::json::parse(listing.out));
    std::string classes;
    for (const auto& entry : (*api_)["classes"]) classes += entry["name"].get<std::string>() + "\n";
    writeFile(app / "assets/Morvane/Lua/first_line_classes.txt", classes);
    run_ = std::make_unique<ProcessResult>(
        runProcess({morvaneBinary(), "run", app.string(), "--data", (*dir_ / "data").string(),
                    "--seconds", "20", "--strict"},
                   std::chrono::seconds(60)));
  }
  static void TearDownTestSuite() {
    api_.reset();
    run_.reset();
    dir_.reset();
  }

  // One run serves both tests.
  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<ProcessResult> run_;
  static inline std::unique_ptr<nlohmann::json> api_;
};

TEST_F(ApiSurfaceRun, EveryListedMemberIsReachable) {
  ASSERT_EQ(run_->exitCode, 0) << run_->err;
  const std::string& log = run_->err;  // print() goes to the engine log
  const auto listed = listedMembers();
  ASSERT_FALSE(listed.empty());
  const auto done = linesAfter(log, "SURFACE DONE checked=");
  ASSERT_EQ(done.size(), 1u) << log;
  EXPECT_EQ(done[0].substr(0, done[0].find(' ')), std::to_string(listed.size() + kProbes.size()))
      << "every listed line was walked";

  std::vector<std::string> missing;
  std::set<std::string> probesNamed;
  for (const std::string& line : linesAfter(log, "SURFACE MISSING ")) {
    if (line.find("(probe:") != std::string::npos)
      probesNamed.insert(line);
    else
      missing.push_back(line);
  }
  for (const auto& probe : kProbes)
    EXPECT_EQ(probesNamed.count(probe.entry + " (" + probe.where + ")"), 1u)
        << "the walker does not name the missing " << probe.entry;
  // Members of classes the fixture has no object of: read from the registry's listing instead.
  const auto& doc = *api_;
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

TEST_F(ApiSurfaceRun, TheFirstScriptLineReachesEveryBoundClass) {
  ASSERT_EQ(run_->exitCode, 0) << run_->err;
  const std::string& log = run_->err;
  const auto done = linesAfter(log, "FIRSTLINE DONE ");
  ASSERT_EQ(done.size(), 1u) << log;
  EXPECT_EQ(done[0], "reached=" + std::to_string((*api_)["classes"].size()) + " missing=0")
      << log.substr(0, log.find("FIRSTLINE DONE"));
  // Binding is over before the entry point runs: nothing is bound after the first script.
  EXPECT_LT(log.find("FIRSTLINE DONE"), log.find("Main called"));
}

// Warnings exactly as the scripts' tooling expects them, each after or before the hand-over.
TEST_F(ApiSurfaceRun, LuaHelperLogsTheBufferAndJsonHandOversExactly) {
  ASSERT_EQ(run_->exitCode, 0) << run_->err;
  const std::string& log = run_->err;
  const std::vector<std::string> inOrder = {
      "LUAHELPER buffer handed over",
      "OnCallLuaFunc length:>>4",  // "ab\0c": the NUL counts
      "OnCallLuaFunc length:>>4",  // "wxyz", no function
      "OnJsonCallback data:>>{\"a\":1} lenght:>>7",
      "LUAHELPER json handed over",
      "OnJsonCallback data:>> lenght:>>0",
  };
  std::size_t at = log.find("LUAHELPER buffer handed over");
  ASSERT_NE(at, std::string::npos) << log;
  for (const std::string& text : inOrder) {
    at = log.find(text, at);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << text << "\n" << log;
    at += text.size();
  }
}

}  // namespace
