// The table of callback kinds (tests/api_surface/callback_kinds.txt) checked two ways: each kind
// is listed by `morvane api --json` as taken by its operation, and the fixture app
// tests/fixtures/apps/callback_kinds calls each one from Lua through that operation.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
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

// SetUpTestSuite copies this folder into a temporary directory and works on the copy, so a run
// leaves nothing behind in the source tree.
const fs::path kKindsFixture = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/callback_kinds";
const fs::path kKindsTable = fs::path(MORVANE_SOURCE_DIR) / "tests/api_surface/callback_kinds.txt";

// One line of the table, kept as text so that it can be compared exactly with the listing and with
// the log; where lets a failure point back to its line.
struct ListedKind {
  std::string operation;  // "Engine.Slider:AddValueChangedListener"
  std::string kind;       // "UI action(float)"
  std::string where;      // "callback_kinds.txt:12"
};

// Each line: the operation, blanks, then the kind's name to the end of the line.
std::vector<ListedKind> listedKinds() {
  std::ifstream in(kKindsTable);
  std::vector<ListedKind> kinds;
  std::string line;
  // The number advances in the loop header, so blank and comment-only lines are counted too and
  // where gives the real line of the table.
  for (int number = 1; std::getline(in, line); ++number) {
    // Without a '#', find gives npos and the whole line stays. A kind's name can therefore not
    // contain a '#'.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    ListedKind entry;
    if (!(words >> entry.operation)) continue;
    // Skipping the blanks first and then reading to the end keeps a kind with inner spaces whole:
    // "UI action(float)" is one name, not two words. A line with an operation alone still becomes
    // an entry, with an empty kind.
    std::getline(words >> std::ws, entry.kind);
    while (!entry.kind.empty() && entry.kind.back() == ' ') entry.kind.pop_back();
    entry.where = "callback_kinds.txt:" + std::to_string(number);
    kinds.push_back(entry);
  }
  return kinds;
}

TEST(CallbackKinds, EveryListedKindIsTakenByItsOperation) {
  const auto listed = listedKinds();
  // A table that cannot be opened gives an empty list, and the loop below would then find nothing
  // to complain about; the size check keeps that from passing.
  ASSERT_GT(listed.size(), 40u);
  auto api = runProcess({morvaneBinary(), "api", "--json"});
  ASSERT_EQ(api.exitCode, 0) << api.err;
  const auto doc = nlohmann::json::parse(api.out);
  // Mismatches are gathered rather than asserted one by one, so a single run shows them all.
  std::string report;
  for (const ListedKind& entry : listed) {
    // Points into doc, which outlives the loop; null after the search means that the listing has
    // no kind of exactly this name.
    const nlohmann::json* found = nullptr;
    for (const auto& kind : doc["callbackKinds"])
      if (kind["kind"] == entry.kind) found = &kind;
    if (found == nullptr) {
      report += "  " + entry.kind + " (" + entry.where + "): no such kind in the listing\n";
      continue;
    }
    const auto& takers = (*found)["takenBy"];
    // The operation must equal a whole element of the list, class and member together; a taker
    // whose name merely begins the same does not count.
    if (std::find(takers.begin(), takers.end(), entry.operation) == takers.end())
      report += "  " + entry.kind + " (" + entry.where + "): not taken by " + entry.operation +
                " (taken by " + takers.dump() + ")\n";
  }
  EXPECT_TRUE(report.empty()) << "kinds without their operation:\n" << report;
}

// A skeleton whose one animation loops every 0.25 s with an event at 0.1.
constexpr const char* kKindsSkeleton = R"({
  "bones": [{"name": "root"}],
  "slots": [{"name": "dot", "bone": "root", "attachment": "dot",
             "attachments": {"dot": {"image": "KindsDot"}}}],
  "animations": {"laugh": {"duration": 0.25, "bones": {"root": {"rotate": [[0, 0], [0.25, 30]]}},
                           "events": [{"time": 0.1, "name": "blink"}]}}})";

// The string is built from the byte range and not from a C string, so zero bytes inside the PNG do
// not cut it short. A failed encoding throws instead of handing on an empty picture.
std::string kindsDotPng() {
  morvane::engine::RenderTarget dot(2, 2, {1, 1, 0, 1});
  std::vector<std::uint8_t> file;
  std::string error;
  if (!morvane::engine::encodePng(dot, file, error)) throw std::runtime_error(error);
  return {file.begin(), file.end()};
}

// The app runs once for the suite and both tests only read the stored result, so neither depends
// on the order in which they run.
class CallbackKindsRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const fs::path app = *dir_ / "app";
    copyTree(kKindsFixture, app);
    // The name in the manifest has to match the file written by the next call, and KindsDot there
    // has to match the image named in kKindsSkeleton.
    writeManifestBundle(app / "package/PackageAssets", {{"kinds.brik", {}}});
    writeBundle(app / "package/kinds.brik",
                {{"note", morvane::engine::AssetKind::Text, "a note"},
                 {"KindsDot", morvane::engine::AssetKind::Sprite, kindsDotPng()},
                 {"KindsSkeleton", morvane::engine::AssetKind::Skeleton, kKindsSkeleton}});
    // The focus goes and comes back, the device runs short of memory, the player types into
    // the text field, and the store sells one product whose purchase the player cancels.
    const fs::path profile = *dir_ / "profile.json";
    writeFile(profile, R"({
      "timeline": [{"at": 0.05, "event": "focus", "focused": false},
                   {"at": 0.1, "event": "focus", "focused": true},
                   {"at": 0.1, "event": "lowMemory"},
                   {"at": 0.3, "event": "type", "text": "ok"}],
      "services": {"store": {"products": {"coins.pack": {"price": "1,99 €", "decimalPrice": 1.99,
                                                         "currency": "EUR",
                                                         "outcome": "UserCancelled"}}}}
    })");
    // The exit code is not checked here: each test asserts it first and prints the log with it.
    run_ = std::make_unique<ProcessResult>(
        runProcess({morvaneBinary(), "run", app.string(), "--data", (*dir_ / "data").string(),
                    "--profile", profile.string(), "--seconds", "20", "--strict"},
                   std::chrono::seconds(60)));
  }
  // The statics would otherwise live until the program ends; resetting them lets go of the
  // temporary directory as soon as the suite is over.
  static void TearDownTestSuite() {
    run_.reset();
    dir_.reset();
  }
  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<ProcessResult> run_;
};

TEST_F(CallbackKindsRun, EveryListedKindRunsFromLuaThroughItsOperation) {
  const std::string& log = run_->err;  // print() goes to the engine log
  ASSERT_EQ(run_->exitCode, 0) << log;
  // Tells a script that stopped halfway from one that finished but missed some kinds, which the
  // report below lists.
  ASSERT_NE(log.find("KINDS DONE"), std::string::npos) << log;
  std::string report;
  // The newline in the searched text ends the name: a logged "UI action(float)" cannot stand in
  // for a listed "UI action".
  for (const ListedKind& entry : listedKinds())
    if (log.find("KIND RAN " + entry.kind + "\n") == std::string::npos)
      report += "  " + entry.kind + " (" + entry.where + ", through " + entry.operation + ")\n";
  EXPECT_TRUE(report.empty()) << "kinds the fixture did not see run:\n" << report << log;
}

// This side only looks for the marker "FAIL " anywhere in the log, so new log text containing it
// would fail the test too.
TEST_F(CallbackKindsRun, TheHostPassesEachFunctionWhatItsKindSays) {
  ASSERT_EQ(run_->exitCode, 0) << run_->err;
  EXPECT_EQ(run_->err.find("FAIL "), std::string::npos) << run_->err;
}

}  // namespace
