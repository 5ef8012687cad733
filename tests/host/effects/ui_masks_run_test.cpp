// A fixture app run by morvane: nested stencil masks from its bundle's template and from Lua;
// the script prints the stencil values each graphic ends up with.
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
const fs::path kMasksFixture = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/ui_masks";

std::vector<std::string> maskLines(const std::string& log) {
  return linesAfter(log, "mask: ");
}

// Two nested masks inside a plain screen node (so the outer unmask lands beside it).
const char* kMaskScreen =
    R"({"name": "Screen", "rect": {"size": [600, 600]},
  "children": [
    {"name": "Outer", "rect": {"size": [400, 400]},
     "components": [{"type": "Image"}, {"type": "UIEffectMask", "fields": {"offsetOrder": 2}}],
     "children": [
       {"name": "Inner", "rect": {"size": [200, 200]},
        "components": [{"type": "Image"}, {"type": "UIEffectMask"}],
        "children": [{"name": "Leaf", "rect": {"size": [50, 50]}, "components": [{"type": "Image"}]}]}]}]})";

TEST(UiMasksRunTest, TemplateAndScriptMasksNestWithTheirStencilValues) {
  TempDir dir;
  auto app = dir / "app";
  copyTree(kMasksFixture, app);
  writeManifestBundle(app / "package/PackageAssets", {{"masks.brik", {}}});
  writeBundle(app / "package/masks.brik",
              {{"Screen", morvane::engine::AssetKind::Template, kMaskScreen}});
  auto r = runProcess({morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(),
                       "--frames", "120", "--strict"},
                      std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The template builds a mask before its children: the outer one finds the inner mask on its
  // next frame and resets it ((1 + 1) << 1) - 1 = 3 with masks (3 + 1) / 2; the inner one does
  // the same to the third, set up at depth 3 from Lua. The manual mask keeps its values.
  const std::vector<std::string> expected{
      "Third set up at 7",
      "Plain outline enabled false",
      "Outer stencil 1 comp 3 write 1 read 1",
      "Inner stencil 3 comp 3 write 2 read 2",
      "Leaf stencil 3 comp 3 write 0 read 3",
      "Third stencil 7 comp 3 write 4 read 4",
      "ThirdLeaf stencil 7 comp 3 write 0 read 7",
      "Manual stencil 5 comp 3 write 4 read 5",
      "ManualLeaf stencil 5 comp 3 write 0 read 5",
      "Manual2 stencil 6 comp 3 write 2 read 6",
      "Manual2Leaf stencil 1 comp 8 write 0 read 255",
      "Plain stencil 9 comp 8 write - read -",
      "Outer_unmask stencil 0 comp 8 write - read -",
      "Sparks order 2 stencil 1",
      "AccuStencilID 1",
  };
  EXPECT_EQ(maskLines(r.err), expected) << r.err;
  // The host's trace goes to the log file.
  const std::string logFile = readFile(dir / "data" / "logfile0.txt");
  for (const char* line :
       {"Inner got a mask parent Outer depth add to 2",
        "Third got a mask parent Inner depth add to 2",
        "Third got a mask parent Outer depth add to 3", "SetMaskParam StencilID 1 name : Manual"})
    EXPECT_NE(logFile.find(line), std::string::npos) << line << "\n" << logFile;
}

}  // namespace
