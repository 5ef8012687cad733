// A fixture app run by morvane: the device profile's timeline taps two text fields (a plain one
// and one with the emoji filter) and types into them; the script prints what the fields heard.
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
const fs::path kTextFieldsFixture =
    fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/text_fields";

TEST(TextFieldsRunTest, TheTimelineTapsTheFieldsAndTypesIntoThem) {
  TempDir dir;
  auto app = dir / "app";
  copyTree(kTextFieldsFixture, app);
  writeManifestBundle(app / "package/PackageAssets", {});
  auto r = runProcess(
      {morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(), "--profile",
       (app / "profile.json").string(), "--fps", "10", "--seconds", "20", "--strict"},
      std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string smile = "\xF0\x9F\x98\x80", box = "\xE2\x98\x90";
  const std::vector<std::string> expected{
      // One change per character: the emoji's two units are one.
      "Nick changed h",
      "Nick changed hi",
      "Nick changed hi ",
      "Nick changed hi " + smile,
      "Nick changed hi " + smile + "!",
      "Nick changed hi " + smile,  // Backspace
      "Nick end hi " + smile,
      "Nick submit hi " + smile,
      // The filter: the emoji's two units and the scissors become ballot boxes; the line feed
      // ends the edit.
      "Chat end ok " + box + box + " " + box,
      "Chat shows ok " + box + box + " " + box,
      "Chat submit ok " + box + box + " " + box,
      // Escape puts back the text of when the edit began.
      "Nick changed hi " + smile + "x",
      "Nick changed hi " + smile,
      "Nick end hi " + smile,
  };
  EXPECT_EQ(linesAfter(r.err, "field: "), expected) << r.err;
  // Typed before any field was tapped: ignored, with a line in the log file (below the console's
  // level).
  const std::string file = readFile(dir / "data/logfile0.txt");
  EXPECT_NE(file.find("text input: no text field is being edited; ignored"), std::string::npos)
      << file;
}

}  // namespace
