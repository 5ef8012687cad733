/*
 * Packs small source trees and checks what comes out: the package folder, the server tree, the
 * manifests that tie them together, and the error text when the input is bad. One group of tests
 * calls pack() in-process through a shared fixture and reads the result back with the bundle,
 * manifest and digest readers; the other runs the built program and looks at exit statuses and
 * printed lines. Cases that need altered input copy the fixture content into a temporary folder,
 * change it there and then pack it. Outputs are compared as whole trees of path and bytes, so a
 * stray file fails a test as surely as a wrong one.
 */
#include "tools/pack/pack_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/bundle/bundle.h"
#include "src/content/manifest.h"
#include "src/content/manifest_signature.h"
#include "src/content/md5.h"
#include "tests/support/json_depth.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using tools::pack;
using tools::PackOptions;

// The source tree the tests pack. Some tests pack it in place, so nothing may write below it; a
// test that needs other content copies it first and changes the copy.
const fs::path kFixture = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/content/basic";

// Keeps the order of the entries, so comparing the result with a literal list checks the order of
// the manifest as well as its content.
std::vector<std::string> names(const std::vector<ManifestEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.fileName);
  return out;
}

// Every file below a folder, by relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& folder) {
  // Folders themselves get no entry, so an empty folder makes no difference in a comparison. Paths
  // use forward slashes, and the map sorts them, which makes two trees comparable with == whatever
  // order the file system lists them in.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] = readFile(entry.path());
  return files;
}

// Each listed file is at folder/name with the listed digest and size.
void expectListedFiles(const std::vector<ManifestEntry>& entries, const fs::path& folder) {
  // Goes from manifest to disk only: a file that lies in the folder without being listed is not
  // noticed here. A failed ASSERT leaves just this helper, so the entries after an unreadable file
  // go unchecked while the calling test carries on.
  for (const auto& e : entries) {
    // The checks below report a line of this helper whichever entry fails, so the trace adds the
    // file name.
    SCOPED_TRACE(e.fileName);
    auto digest = md5File(folder / e.fileName);
    ASSERT_TRUE(digest.ok()) << digest.error;
    EXPECT_EQ(*digest.digest, e.md5);
    EXPECT_EQ(fs::file_size(folder / e.fileName), static_cast<std::uintmax_t>(e.size));
  }
}

// Each test gets its own instance, hence its own temporary folder and an empty progress text.
// Several runs inside one test append to the same progress_.
class PackTest : public ::testing::Test {
 protected:
  tools::PackResult run(const fs::path& source, const fs::path& out) {
    // The version becomes a folder name of the server tree, so tests using run() look below
    // server/Android/1.2.3, while those starting the program without --version find 1.0.0.
    PackOptions options{source, out, "1.2.3", false, &progress_};
    return pack(options);
  }
  TempDir dir_;
  std::ostringstream progress_;
};

// Follows one build from its counts through its manifests to the bytes of single assets. Later
// checks read what earlier ones parsed, so a failed ASSERT ends the test.
TEST_F(PackTest, WritesThePackageAndTheServerTreeWithDigestsAndSizes) {
  const fs::path out = dir_ / "out";
  auto result = run(kFixture, out);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.bundles, 6u);  // common, scene12, ui, lua, lua_logic, PackageAssets
  EXPECT_EQ(result.assets, 9u);

  const fs::path package = out / "package";
  auto files1 =
      readManifestEntries(readFile(package / "files1.txt"), ManifestSource::Package, "files1.txt");
  // The entries are in byte order: the capital P of PackageAssets sorts before the small letters,
  // and "lua/lua.brik" before "lua/lua_bundles.txt" because '.' is less than '_'. The scene bundle
  // is absent here, since it belongs to files2.txt.
  EXPECT_EQ(names(files1),
            (std::vector<std::string>{"PackageAssets", "common.brik", "lua/lua.brik",
                                      "lua/lua_bundles.txt", "lua/lua_logic.brik", "ui.brik"}));
  // Comparing the two booleans checks both directions: ui.brik must carry the force mark, and no
  // other entry may.
  for (const auto& e : files1) EXPECT_EQ(e.force, e.fileName == "ui.brik") << e.fileName;
  expectListedFiles(files1, package);
  auto files2 =
      readManifestEntries(readFile(package / "files2.txt"), ManifestSource::Package, "files2.txt");
  // Scene content sits in a folder of its own, scene_12, and its files_res is listed and digested
  // like the bundle beside it.
  EXPECT_EQ(names(files2),
            (std::vector<std::string>{"scene_12/files_res", "scene_12/scene12.brik"}));
  expectListedFiles(files2, package);
  // This list gives script bundles with their lua/ folder. The manifest bundle read further down
  // knows the same two by file name alone, so the two kinds of name can't be swapped.
  EXPECT_EQ(readLuaBundleList(readFile(package / "lua/lua_bundles.txt"), "lua_bundles.txt"),
            (std::vector<std::string>{"lua/lua.brik", "lua/lua_logic.brik"}));

  const fs::path server = out / "server/Android";
  // Equal bytes show that both sides list the same files, but not that the server has them, so the
  // server's copies are then hashed against the list too.
  EXPECT_EQ(readFile(server / "1.2.3/files1.txt"), readFile(package / "files1.txt"));
  expectListedFiles(readManifestEntries(readFile(server / "1.2.3/files1.txt"),
                                        ManifestSource::Server, "files1.txt"),
                    server / "1.2.3");
  const std::string sceneManifest = readFile(server / "Scene_1/scene_md5");
  auto sceneEntries = readManifestEntries(sceneManifest, ManifestSource::Server, "scene_md5");
  // The same entries serve both places because names are relative: to the package folder for
  // files2.txt, and to Scene_1 for the server's scene manifest.
  EXPECT_EQ(sceneEntries, files2);
  expectListedFiles(sceneEntries, server / "Scene_1");
  // The subversion is stored twice, in the text of the scene manifest and in the scene's own
  // folder. Both must give the same number.
  EXPECT_EQ(sceneSubversionOf(readSceneSubversions(sceneManifest), "scene_12"), 2);
  EXPECT_EQ(readFolderSubversion(server / "Scene_1/scene_12"), 2);
  // With no config files to list, the manifest is still part of the build, as an empty file; the
  // signing test below counts on it being there to sign.
  EXPECT_EQ(readFile(server / "Config_1/config_md5"), "");

  // The manifest bundle lists every bundle with its dependencies, by bundle file name.
  auto manifestBundle = engine::Bundle::open(package / "PackageAssets");
  ASSERT_TRUE(manifestBundle.ok()) << manifestBundle.error();
  auto manifest = manifestBundle.value()->readManifest();
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  // Five names against the six bundles counted above: the manifest bundle does not list itself.
  // The scene bundle is included, although files1.txt leaves it out.
  EXPECT_EQ(manifest->allBundles(),
            (std::vector<std::string>{"common.brik", "lua.brik", "lua_logic.brik", "scene12.brik",
                                      "ui.brik"}));
  EXPECT_EQ(manifest->allDependencies("ui.brik"), std::vector<std::string>{"common.brik"});

  // Scripts by the loader's naming rules; assets by name and kind.
  struct Expect {
    // file is a path below the package folder, asset the name to look up inside that bundle, and
    // source the path in the fixture whose bytes must come back.
    std::string file, asset;
    engine::AssetKind kind;
    fs::path source;
  };
  // The rows show how names are derived. lua/Logic/PGame.lua goes to the bundle lua_logic as
  // "PGame.lua.bytes", while a script directly under lua/ goes to the bundle lua. Other assets
  // lose their extension, and a double one goes completely: Button.mat.json becomes "Button", with
  // the kind telling it from an asset of another type.
  const std::vector<Expect> expected = {
      {"lua/lua_logic.brik", "PGame.lua.bytes", engine::AssetKind::Text, "lua/Logic/PGame.lua"},
      {"lua/lua.brik", "Main.lua.bytes", engine::AssetKind::Text, "lua/Main.lua"},
      {"ui.brik", "Card", engine::AssetKind::Template, "bundles/ui/Card.json"},
      {"ui.brik", "Button", engine::AssetKind::Material, "bundles/ui/Button.mat.json"},
      {"common.brik", "Icon", engine::AssetKind::Sprite, "bundles/common/Icon.png"},
      {"common.brik", "Click", engine::AssetKind::Audio, "bundles/common/Click.wav"},
      {"scene_12/scene12.brik", "Room", engine::AssetKind::Template, "bundles/scene12/Room.json"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.file + " " + e.asset);
    auto bundle = engine::Bundle::open(package / e.file);
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    auto asset = bundle.value()->load(e.asset, e.kind);
    ASSERT_TRUE(asset.ok()) << asset.error();
    // Checked apart from ok() because the next line dereferences the pointer, and a lookup without
    // an error is not enough for that.
    ASSERT_TRUE(asset.value());
    // Packing stores source files unchanged, so the comparison is with the raw file, not with some
    // converted form.
    EXPECT_EQ(asset.value()->bytes(), readFile(kFixture / e.source));
  }

  // One progress line per bundle.
  const std::string lines = progress_.str();
  // The "pack: " in front and the " (" behind pin down the whole name, so a longer name that
  // contains this one doesn't count. The number of lines is checked in the command test at the
  // end.
  for (const char* bundle :
       {"common.brik", "scene12.brik", "ui.brik", "lua.brik", "lua_logic.brik", "PackageAssets"})
    EXPECT_NE(lines.find(std::string("pack: ") + bundle + " ("), std::string::npos) << bundle;
}

// Three builds of the same content: one into a, one into b after the file times have moved, and
// one over b again. Times that leaked into the output, or leftovers of the earlier build in b,
// would show up as a difference.
TEST_F(PackTest, ARepeatRunWritesByteIdenticalOutput) {
  const fs::path source = dir_ / "src";
  fs::copy(kFixture, source, fs::copy_options::recursive);
  ASSERT_TRUE(run(source, dir_ / "a").ok);
  // Newer file times and a second run over an existing output change nothing.
  for (const auto& entry : fs::recursive_directory_iterator(source))
    fs::last_write_time(entry.path(), fs::file_time_type::clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(run(source, dir_ / "b").ok);
  ASSERT_TRUE(run(source, dir_ / "b").ok);
  auto a = tree(dir_ / "a");
  EXPECT_FALSE(a.empty());
  const auto b = tree(dir_ / "b");
  // Equal counts are needed because the loop only walks a: with them, finding each of its names in
  // b proves that b has nothing extra.
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, bytes] : a) {
    auto other = b.find(name);
    ASSERT_NE(other, b.end()) << name;
    // A plain EXPECT_TRUE keeps a failure from printing two whole binary files; the name alone
    // says which one differs.
    EXPECT_TRUE(other->second == bytes) << name;
  }
}

// Each case breaks one thing in a fresh copy of the fixture. Besides the message, it checks that a
// failed build leaves an earlier output exactly as it was.
TEST_F(PackTest, BadInputFailsNamingTheFileAndLeavesOutUntouched) {
  struct Case {
    std::string what;
    // Receives the root of the copied source tree and edits it in place, before the build runs.
    std::function<void(const fs::path&)> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"cycle",
       [](const fs::path& s) {
         // Each bundle depends on the other, so neither can come first. The expected message
         // spells out the loop by ending on the bundle it began with.
         writeFile(s / "bundles.json",
                   R"({"ui": {"deps": ["common"]}, "common": {"deps": ["ui"]}})");
       },
       "dependency cycle: common -> ui -> common"},
      {"named twice", [](const fs::path& s) { writeFile(s / "bundles/UI/Other.txt", "x"); },
       "bundle named twice"},
      {"missing dependency",
       [](const fs::path& s) { writeFile(s / "bundles.json", R"({"ui": {"deps": ["fonts"]}})"); },
       "depends on \"fonts\""},
      {"no folder for an entry",
       [](const fs::path& s) { writeFile(s / "bundles.json", R"({"hud": {}})"); }, "bundles/hud"},
      {"unknown option",
       [](const fs::path& s) { writeFile(s / "bundles.json", R"({"ui": {"dep": ["common"]}})"); },
       "unknown option \"dep\""},
      {"unknown kind", [](const fs::path& s) { writeFile(s / "bundles/ui/Notes.docx", "x"); },
       "bundles/ui/Notes.docx: unknown asset kind"},
      {"broken image", [](const fs::path& s) { writeFile(s / "bundles/common/Icon.png", "no"); },
       "bundles/common/Icon.png: is not an image"},
      {"asset named twice",
       [](const fs::path& s) { writeFile(s / "bundles/ui/deep/card.json", "{}"); }, "named twice"},
      {"script does not compile",
       [](const fs::path& s) { writeFile(s / "lua/Logic/PGame.lua", "PGame = {\nlocal = 3\n"); },
       "lua/Logic/PGame.lua:2:"},
      {"skeleton image in no bundle it reaches",
       [](const fs::path& s) {
         // The JSON is well formed and its bone exists; only the image name leads nowhere. The
         // message therefore has to walk down through slot and attachment to the name at fault.
         writeFile(s / "bundles/ui/Smile.skel.json",
                   R"({"bones": [{"name": "root"}], "slots": [{"name": "face", "bone": "root",
                       "attachments": {"open": {"image": "Grin"}}}]})");
       },
       "bundles/ui/Smile.skel.json: slot \"face\": attachment \"open\": image \"Grin\" is not a "
       "sprite of the skeleton's bundle"},
      {"skeleton with a negative duration",
       [](const fs::path& s) {
         writeFile(s / "bundles/ui/Smile.skel.json",
                   R"({"bones": [{"name": "root"}], "animations": {"laugh": {"duration": -2}}})");
       },
       "bundles/ui/Smile.skel.json: animation \"laugh\": duration must not be negative (got -2)"},
      {"template naming no skeleton",
       [](const fs::path& s) {
         // The skeletons written by the cases above lived in other temporary folders, so "Smile"
         // doesn't exist here. The expected line is 2 because the fields stand on the second line
         // of this text.
         writeFile(s / "bundles/ui/Emoji.json",
                   R"({"name": "Emoji", "components": [{"type": "SkeletonGraphic",
                       "fields": {"skeletonData": "Smile"}}]})");
       },
       "bundles/ui/Emoji.json:2:"},
      {"unreadable asset",
       [](const fs::path& s) {
         // The link's target doesn't exist, so the name is listed in the folder but can't be
         // opened, whatever rights the user running the tests has.
         fs::remove(s / "bundles/common/Words.txt");
         fs::create_symlink(s / "nowhere.txt", s / "bundles/common/Words.txt");
       },
       "bundles/common/Words.txt: cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps the damage done by one from adding to the next.
    TempDir dir;
    const fs::path source = dir / "src";
    fs::copy(kFixture, source, fs::copy_options::recursive);
    c.spoil(source);
    const fs::path out = dir / "out";
    // Stands in for the result of a previous build. Its text is no valid manifest, so finding it
    // unchanged means that nothing was written over it.
    writeFile(out / "package/files1.txt", "earlier build");
    auto result = run(source, out);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    // Compares the whole tree, so it fails if the build altered the old file, removed it or added
    // any file next to it.
    EXPECT_EQ(tree(out),
              (std::map<std::string, std::string>{{"package/files1.txt", "earlier build"}}));
    std::vector<std::string> left;
    // Looks one level above the output, where a working folder beside out would be left behind.
    // The listing order of a directory is unspecified, hence the sort before comparing.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"out", "src"}));  // no staging folder left
  }
}

// The counterpart of the failing skeleton cases: the image is in another bundle, yet it is found
// through the dependency of ui on common. The slot's "icon" names an attachment, and only the
// "image" inside it names a sprite.
TEST_F(PackTest, SkeletonsPackWithImagesOfTheBundlesTheyReach) {
  const fs::path source = dir_ / "src";
  fs::copy(kFixture, source, fs::copy_options::recursive);
  // ui depends on common, which holds the image.
  const std::string skeleton = R"({"bones": [{"name": "root"}], "slots": [{"name": "face",
      "bone": "root", "attachment": "icon", "attachments": {"icon": {"image": "Icon"}}}],
      "animations": {"laugh": {"duration": 1}}})";
  writeFile(source / "bundles/ui/Smile.skel.json", skeleton);
  // Refers to both the skeleton and one of its animations by name, so the template check has to
  // resolve a reference to an asset packed in the same build.
  writeFile(source / "bundles/ui/Emoji.json",
            R"({"name": "Emoji", "components": [{"type": "SkeletonGraphic",
                "fields": {"skeletonData": "Smile", "startingAnimation": "laugh"}}]})");
  const fs::path out = dir_ / "out";
  auto result = run(source, out);
  ASSERT_TRUE(result.ok) << result.error;
  auto bundle = engine::Bundle::open(out / "package/ui.brik");
  ASSERT_TRUE(bundle.ok()) << bundle.error();
  auto asset = bundle.value()->load("Smile", engine::AssetKind::Skeleton);
  ASSERT_TRUE(asset.ok() && asset.value()) << asset.error();
  EXPECT_EQ(asset.value()->bytes(), skeleton);
}

// Compares complete error texts, since authors find their mistakes by these positions. Some cases
// expect no error at all and guard against refusing valid fields.
TEST_F(PackTest, BrokenTemplatesAreNamedByFileLineColumnAndPath) {
  struct Case {
    std::string file;  // under bundles/
    std::string json;
    std::string error;  // every problem, one a line; empty when the template is fine
  };
  // Lines and columns count from 1. What the column points at depends on the problem: a missing
  // key gives the brace of its object, an unknown key the key itself, a wrong value the value. In
  // the fourth case the second child's brace is character 46. Text that ends too early points one
  // past its end: the nine characters of {"name": give column 10. The sprite cases at the end
  // depend on the bundle: "Icon" lies in common, which ui depends on and scene12 does not.
  const std::vector<Case> cases = {
      {"ui/Card.json", "{\"name\": \"Card\",\n \"children\": [{\"name\" \"Title\"}]}",
       "bundles/ui/Card.json:2:23: not valid JSON: syntax error while parsing object separator - "
       "unexpected string literal; expected ':'"},
      {"ui/Card.json", "{\"name\": ",
       "bundles/ui/Card.json:1:10: not valid JSON: syntax error while parsing value - unexpected "
       "end of input; expected '[', '{', or a literal"},
      {"ui/Card.json", "[1, 2]",
       "bundles/ui/Card.json:1:1: must be a JSON object (a scene object), not a list"},
      {"ui/Card.json", R"({"name": "Card", "children": [{"name": "A"}, {"active": true}]})",
       "bundles/ui/Card.json:1:46: children[1].name: required key of a scene object is missing"},
      {"ui/Card.json", R"({"name": "Card", "childs": [], "rect": {"pivit": [0, 0]}})",
       "bundles/ui/Card.json:1:18: childs: unknown key of a scene object (did you mean "
       "\"children\"?)\n"
       "bundles/ui/Card.json:1:41: rect.pivit: unknown key of a rect (did you mean \"pivot\"?)"},
      {"ui/Card.json", R"({"name": "Card", "position": [1, 2], "scale": "big"})",
       "bundles/ui/Card.json:1:30: position: must be a list of 3 numbers (got 2)\n"
       "bundles/ui/Card.json:1:47: scale: must be a list of 3 numbers (got \"big\")"},
      {"ui/Card.json", R"({"name": "Card", "components": [{"type": "Imag"}, {"fields": {}}, 7]})",
       "bundles/ui/Card.json:1:42: components[0].type: unknown component type \"Imag\" (did you "
       "mean \"Image\"?)\n"
       "bundles/ui/Card.json:1:51: components[1].type: required key of a component is missing\n"
       "bundles/ui/Card.json:1:67: components[2]: must be a JSON object (a component), not 7"},
      {"ui/Card.json", R"({"name": "Card", "children": [{}, {}, {"name": "Icon", "components": [
  {"type": "Image", "fields": {"colour": [1, 1, 1], "color": [1, 0], "type": "Slised"}},
  {"type": "Text", "fields": {"fontSize": 12.5, "richText": "yes", "text": 3}}]}]})",
       "bundles/ui/Card.json:1:31: children[0].name: required key of a scene object is missing\n"
       "bundles/ui/Card.json:1:35: children[1].name: required key of a scene object is missing\n"
       "bundles/ui/Card.json:2:32: children[2].components[0].fields.colour: unknown field of "
       "Image (did you mean \"color\"?)\n"
       "bundles/ui/Card.json:2:62: children[2].components[0].fields.color: must be a list of 3 "
       "or 4 numbers (got 2)\n"
       "bundles/ui/Card.json:2:78: children[2].components[0].fields.type: must be one of Simple, "
       "Sliced, Filled or 0 to 2 (got \"Slised\") (did you mean \"Sliced\"?)\n"
       "bundles/ui/Card.json:3:43: children[2].components[1].fields.fontSize: must be a whole "
       "number (got 12.5)\n"
       "bundles/ui/Card.json:3:61: children[2].components[1].fields.richText: must be true or "
       "false (got \"yes\")\n"
       "bundles/ui/Card.json:3:76: children[2].components[1].fields.text: must be a string (got "
       "3)"},
      // The host's own UI components are template types with their fields too.
      {"ui/List.json", R"({"name": "List", "components": [
  {"type": "RecurWrapScroll", "fields": {"content": "Content", "vertical": true, "fSpasing": 8}},
  {"type": "WrapScroll", "fields": {"scrollType": "Horizontl", "sliderRatio": "a third"}}]})",
       "bundles/ui/List.json:2:82: components[0].fields.fSpasing: unknown field of "
       "RecurWrapScroll (did you mean \"fSpacing\"?)\n"
       "bundles/ui/List.json:3:51: components[1].fields.scrollType: must be one of Vertival, "
       "Horizontal or 0 to 1 (got \"Horizontl\") (did you mean \"Horizontal\"?)\n"
       "bundles/ui/List.json:3:79: components[1].fields.sliderRatio: must be a number (got "
       "\"a third\")"},
      {"ui/List.json", R"({"name": "List", "components": [
  {"type": "LiteScroll", "fields": {"content": "C", "decelerationRate": 0.3}},
  {"type": "PageAdsorbScrollview", "fields": {"scrollType": "Vertical", "AutoTime": 2}}]})",
       ""},
      // The pointer components too; AlphaBtnImage takes the image's fields.
      {"ui/Daub.json", R"({"name": "Daub", "components": [
  {"type": "ClickPointer", "fields": {"restrict": 12, "slideRatio": [0.4, 0.5]}},
  {"type": "UIButtonScale", "fields": {"pressed": [0.9, 0.9, 1], "duration": 0.1}},
  {"type": "AlphaBtnImage", "fields": {"color": [1, 1, 1], "fillAmount": 0.5}}]})",
       ""},
      {"ui/Daub.json", R"({"name": "Daub", "components": [
  {"type": "ContinuallyPress", "fields": {"triggerInterval": "1", "onlyauto": true}},
  {"type": "UIButtonScale", "fields": {"pressed": [0.9, 0.9]}}]})",
       "bundles/ui/Daub.json:2:62: components[0].fields.triggerInterval: must be a number (got "
       "\"1\")\n"
       "bundles/ui/Daub.json:2:67: components[0].fields.onlyauto: unknown field of "
       "ContinuallyPress (did you mean \"onlyAuto\"?)\n"
       "bundles/ui/Daub.json:3:51: components[1].fields.pressed: must be a list of 3 numbers (got "
       "2)"},
      {"ui/Bar.json", R"({"name": "Bar", "components": [
  {"type": "ProgressBar", "fields": {"Bar": "Fill", "barType": "Extnd", "minValue": "low"}},
  {"type": "Zoomer", "fields": {"MAX_SCALE": 4, "MINSCALE": 1}}]})",
       "bundles/ui/Bar.json:2:64: components[0].fields.barType: must be one of UVClip, MaskClip, "
       "InMaskClip, Extend or 0 to 3 (got \"Extnd\") (did you mean \"Extend\"?)\n"
       "bundles/ui/Bar.json:2:85: components[0].fields.minValue: must be a number (got \"low\")\n"
       "bundles/ui/Bar.json:3:49: components[1].fields.MINSCALE: unknown field of Zoomer (did you "
       "mean \"MIN_SCALE\"?)"},
      // The outline, line and mask-image effects.
      {"ui/Glow.json", R"({"name": "Glow", "components": [{"type": "Text"},
  {"type": "UITextureOutline", "fields": {"OutlineColor": [1, 0, 0], "OutlineWidth": 2}},
  {"type": "GraphicOutline", "fields": {"otype": 1}},
  {"type": "CornerLine", "fields": {"LineColor": [0, 1, 0, 1], "LineWidth": 6}},
  {"type": "MaskImage", "fields": {"maskTex": "Disc"}}, {"type": "FocusMask"}]})",
       ""},
      {"ui/Glow.json", R"({"name": "Glow", "components": [
  {"type": "GraphicOutline", "fields": {"otype": "Out"}},
  {"type": "CornerLine", "fields": {"LineWidht": 6, "LineColor": [0, 1]}}]})",
       "bundles/ui/Glow.json:2:50: components[0].fields.otype: must be a whole number (got "
       "\"Out\")\n"
       "bundles/ui/Glow.json:3:37: components[1].fields.LineWidht: unknown field of CornerLine "
       "(did you mean \"LineWidth\"?)\n"
       "bundles/ui/Glow.json:3:66: components[1].fields.LineColor: must be a list of 3 or 4 "
       "numbers (got 2)"},
      // Sprites by name, ignoring case, from the bundle or a bundle it depends on.
      {"ui/Card.json",
       R"({"name": "Card", "components": [{"type": "Image", "fields": {"sprite": "icon"}}]})", ""},
      {"ui/Card.json",
       R"({"name": "Card", "components": [{"type": "Image", "fields": {"sprite": "Star"}}]})",
       "bundles/ui/Card.json:1:72: components[0].fields.sprite: no sprite \"Star\" in bundle ui "
       "or the bundles it depends on"},
      {"scene12/Room.json",
       R"({"name": "Room", "components": [{"type": "Image", "fields": {"sprite": "Icon"}}]})",
       "bundles/scene12/Room.json:1:72: components[0].fields.sprite: no sprite \"Icon\" in "
       "bundle scene12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    TempDir dir;
    const fs::path source = dir / "src";
    fs::copy(kFixture, source, fs::copy_options::recursive);
    // Replaces the fixture's own Card.json or Room.json when the case uses that name; the other
    // names add a template beside them.
    writeFile(source / "bundles" / c.file, c.json);
    auto result = run(source, dir / "out");
    EXPECT_EQ(result.ok, c.error.empty());
    // Exact equality also fixes the order of the problems, which is their order in the file, and
    // that line breaks stand only between them, with none after the last.
    EXPECT_EQ(result.error, c.error);
  }
}

// Hands three kinds of JSON in a source tree to the shared depth check: a template, a material and
// the bundle options. Each goes through a complete pack run, so the limit is tested where a user
// would meet it.
TEST_F(PackTest, JsonNestedPastTheDepthLimitIsRefusedNamingTheFile) {
  // Each reader's text goes into a fresh copy of the fixture at `file`.
  auto packWith = [&](const std::string& file) {
    // file is captured by value because it is a parameter of the outer lambda and gone once that
    // returns. The result is a function from JSON text to error text, the form the depth check
    // calls.
    return [this, file](const std::string& text) {
      TempDir dir;
      fs::copy(kFixture, dir / "src", fs::copy_options::recursive);
      writeFile(dir / "src" / file, text);
      auto result = run(dir / "src", dir / "out");
      // An empty string stands for success, so a build that fails without any message would look
      // like one that passed.
      return result.ok ? std::string() : result.error;
    };
  };
  testing::expectDepthLimit({
      // A template's keys are checked too, so one nested this deep is refused, if not for depth.
      {"template", "bundles/ui/Deep.json", R"({"notes": )", 1, "}", false,
       packWith("bundles/ui/Deep.json")},
      {"material", "bundles/ui/Deep.mat.json", R"({"shader": "UI/x", "notes": )", 1, "}", true,
       packWith("bundles/ui/Deep.mat.json")},
      {"bundle options", "bundles.json", R"({"ui": {"deps": ["common"]}, "notes": )", 1, "}", false,
       packWith("bundles.json")},
  });
}

// Covers names that are legal for the file system but would break a manifest line or can't be
// stored in a bundle. The first part expects refusals that name the source path, the last part a
// failure while writing the output.
TEST_F(PackTest, NamesThatCannotBeWrittenAreRefusedNamingTheSourcePath) {
  // 252 characters still fit in the usual limit of 255 for one name, so the source folder can be
  // created. With ".brik" added it is 257, and the bundle file can't be.
  const std::string longName(252, 'n');  // its bundle file name is longer than a file name may be
  const std::string stored =
      "cannot be stored (no '/', '\\', ':', control characters, \".\" or \"..\")";
  struct Case {
    std::string file;  // written into a copy of the fixture
    std::string text;
    std::string message;
  };
  // The file column uses ordinary literals, so "\n" is a real line break in the name, while the
  // raw strings of the message column expect it spelled as a backslash and an n. A plain backslash
  // is printed as it is. Script folders are checked under their derived name: lua/Lo|gic becomes
  // "lua_lo|gic". The last row has a harmless path; there the bad name comes from an option inside
  // bundles.json.
  const std::vector<Case> cases = {
      {"bundles/x|y/A.txt", "a",
       R"(bundles/x|y: bundle name holds "|", which separates the fields of a manifest line)"},
      {"bundles/a\nb/A.txt", "a",
       R"(bundles/a\nb: bundle name holds a line break, which would split a manifest line)"},
      {"bundles/a\rb/A.txt", "a",
       R"(bundles/a\rb: bundle name holds a line break, which would split a manifest line)"},
      {"bundles/t\tb/A.txt", "a", R"(bundles/t\tb: bundle name holds a control character)"},
      {"bundles/d\x7f/A.txt", "a", R"(bundles/d\x7f: bundle name holds a control character)"},
      {"lua/Lo|gic/A.lua", "x = 1",
       R"(lua/Lo|gic/A.lua: Lua bundle name "lua_lo|gic" holds "|", which separates the fields )"
       R"(of a manifest line)"},
      {"lua/back\\slash.lua", "x = 1",
       R"(lua/back\slash.lua: asset name "back\slash.lua.bytes" )" + stored},
      {"bundles/ui/t\tb.txt", "a", R"(bundles/ui/t\tb.txt: asset name "t\tb" )" + stored},
      {"bundles/ui/deep/back\\slash.txt", "a",
       R"(bundles/ui/deep/back\slash.txt: asset name "back\slash" )" + stored},
      {"bundles/ui/c:d.txt", "a", R"(bundles/ui/c:d.txt: asset name "c:d" )" + stored},
      {"bundles.json", R"({"ui": {"class": "../../x"}})",
       R"(bundles.json: bundle "ui": "class" must be a class name (letters, digits and '_'))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    fs::copy(kFixture, dir / "src", fs::copy_options::recursive);
    writeFile(dir / "src" / c.file, c.text);
    auto result = run(dir / "src", dir / "out");
    EXPECT_FALSE(result.ok);
    // The whole text must match, so the temporary folder may not appear in it: paths are given
    // relative to the source tree.
    EXPECT_EQ(result.error, c.message);
  }

  // A failure while writing names the source and the file under OUT, never the build's own
  // folder, which is gone by then.
  fs::copy(kFixture, dir_ / "src", fs::copy_options::recursive);
  writeFile(dir_ / "src/bundles" / longName / "A.txt", "a");
  auto result = run(dir_ / "src", dir_ / "out");
  EXPECT_FALSE(result.ok);
  // Only the beginning is fixed, up to the last colon, because what follows describes the failed
  // write and depends on the system.
  const std::string written = "bundles/" + longName + ": bundle " +
                              (dir_ / "out/server/Android/1.2.3" / (longName + ".brik")).string() +
                              ": ";
  EXPECT_EQ(result.error.rfind(written, 0), 0u) << result.error;
  // The first check alone would miss a working folder mentioned later in the message, so its name
  // is searched for in the whole text.
  EXPECT_EQ(result.error.find(".pack-"), std::string::npos) << result.error;
}

// `keygen` then `pack --sign`: a signature beside every manifest, each verifying against the
// printed key, and every other file the bytes of the unsigned build.
TEST(PackCommand, SignWritesAVerifyingSignatureBesideEveryManifestAndChangesNothingElse) {
  TempDir dir;
  const std::string key = (dir / "release.key").string();
  auto r = testing::runProcess({testing::morvaneBinary(), "keygen", key});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string prefix = "settings: \"manifestPublicKey\": \"";
  const auto at = r.out.find(prefix);
  ASSERT_NE(at, std::string::npos) << r.out;
  // The key is printed as 64 hex digits, that is 32 bytes, right after the prefix. It is passed on
  // in this form to the signature check below.
  const std::string publicHex = r.out.substr(at + prefix.size(), 64);
  // The key file exists now, so a second keygen must refuse. Were it to overwrite the file, the
  // later build would sign with a new key and its signatures would fail against publicHex.
  r = testing::runProcess({testing::morvaneBinary(), "keygen", key});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("morvane keygen: " + key), std::string::npos) << r.err;

  r = testing::runProcess(
      {testing::morvaneBinary(), "pack", kFixture.string(), (dir / "plain").string(), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = testing::runProcess({testing::morvaneBinary(), "pack", kFixture.string(),
                           (dir / "signed").string(), "--quiet", "--sign", key});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto plain = tree(dir / "plain");
  auto signedTree = tree(dir / "signed");
  std::vector<std::string> signedManifests;
  // Takes the signatures out while walking the map. erase returns the next position, so the loop
  // steps forward itself only when it keeps an entry.
  for (auto it = signedTree.begin(); it != signedTree.end();) {
    if (!it->first.ends_with(".sig")) {
      ++it;
      continue;
    }
    const std::string manifest = it->first.substr(0, it->first.size() - 4);
    // Has to come before the lookup below: operator[] would add an empty entry for a missing
    // manifest, and the signature would then be checked against empty text.
    ASSERT_TRUE(signedTree.contains(manifest)) << it->first;
    EXPECT_TRUE(verifySignature(signedTree[manifest], it->second, publicHex).ok()) << it->first;
    signedManifests.push_back(manifest);
    it = signedTree.erase(it);
  }
  // The paths come in map order, which is sorted, so the list can be compared directly. It also
  // holds the empty config manifest, which gets a signature like the others.
  EXPECT_EQ(signedManifests,
            (std::vector<std::string>{
                "package/files1.txt", "package/files2.txt", "server/Android/1.0.0/files1.txt",
                "server/Android/Config_1/config_md5", "server/Android/Scene_1/scene_md5"}));
  // With the signatures removed, both trees must be equal in names and bytes, so signing may not
  // alter the manifests it covers.
  EXPECT_TRUE(signedTree == plain);

  // A key that cannot sign fails the build naming it, before anything is written.
  r = testing::runProcess({testing::morvaneBinary(), "pack", kFixture.string(),
                           (dir / "x").string(), "--sign", key + ".pub"});
  EXPECT_EQ(r.exitCode, tools::kExitPackFailed);
  EXPECT_NE(r.err.find("morvane pack: --sign: " + key + ".pub: no PEM private key"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// Runs the program several times in one folder. The builds meant to succeed get output folders of
// their own, and the failing ones share x.
TEST(PackCommand, ProgressQuietAndExitStatuses) {
  TempDir dir;
  auto r = testing::runProcess({testing::morvaneBinary(), "pack", kFixture.string(),
                                (dir / "out").string(), "--version", "2.0.1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7) << r.out;  // 6 bundles + summary
  EXPECT_TRUE(fs::exists(dir / "out/server/Android/2.0.1/files1.txt"));

  r = testing::runProcess(
      {testing::morvaneBinary(), "pack", kFixture.string(), (dir / "quiet").string(), "--quiet"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // --quiet drops the closing summary as well as the lines for the bundles, so nothing at all is
  // left on standard output.
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(dir / "quiet/server/Android/1.0.0/files1.txt"));

  r = testing::runProcess(
      {testing::morvaneBinary(), "pack", (dir / "missing").string(), (dir / "x").string()});
  EXPECT_EQ(r.exitCode, tools::kExitPackFailed);
  EXPECT_NE(r.err.find("morvane pack: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("missing"), std::string::npos) << r.err;

  // Every problem of the template check is a line of its own.
  fs::copy(kFixture, dir / "broken", fs::copy_options::recursive);
  // Two wrong values in one template: the 1 after "scale" is character 27 and the 0 after "active"
  // is character 40. A number is not taken as a boolean, so 0 doesn't pass for false.
  writeFile(dir / "broken/bundles/ui/Card.json", R"({"name": "Card", "scale": 1, "active": 0})");
  r = testing::runProcess(
      {testing::morvaneBinary(), "pack", (dir / "broken").string(), (dir / "x").string()});
  EXPECT_EQ(r.exitCode, tools::kExitPackFailed);
  // pack() returns its problems as one text with line breaks. The command puts its own name in
  // front of each line, and the exact comparison rules out any further output on the error stream.
  EXPECT_EQ(r.err,
            "morvane pack: bundles/ui/Card.json:1:27: scale: must be a list of 3 numbers (got 1)\n"
            "morvane pack: bundles/ui/Card.json:1:40: active: must be true or false (got 0)\n");

  // Two parts are not enough for a version, where the 2.0.1 used above is accepted.
  r = testing::runProcess({testing::morvaneBinary(), "pack", kFixture.string(),
                           (dir / "x").string(), "--version", "1.2"});
  EXPECT_EQ(r.exitCode, tools::kExitPackFailed);
  EXPECT_NE(r.err.find("--version"), std::string::npos) << r.err;
  // One look covers the three failed builds above, since all of them were given x as their output:
  // a missing source, a broken template and a bad version each leave no folder behind.
  EXPECT_FALSE(fs::exists(dir / "x"));
}

}  // namespace
}  // namespace morvane
