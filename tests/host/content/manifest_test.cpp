/*
 * Covers the text formats that describe content: package and server manifests, the scene trailer
 * with its subversions, the mark in an installed scene folder, and the Lua bundle list. Most tests
 * feed literal text to a reader and compare both the entries and the logged warnings, because a
 * bad line is skipped and named while the lines after it are still read. The last tests write
 * manifests and lists and read them back, and check which names are accepted as content paths.
 */
#include "src/content/manifest.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

using engine::LogLevel;

const std::string kDigest = "0123456789abcdef0123456789abcdef";

// The line member keeps its default here, yet entries read from different lines still compare
// equal to the result, so equality does not depend on the line number.
ManifestEntry entry(std::string name, std::string md5, std::int32_t size, bool force) {
  ManifestEntry e;
  e.fileName = std::move(name);
  e.md5 = std::move(md5);
  e.size = size;
  e.force = force;
  return e;
}

TEST(PackageManifest, ReadsFourFieldLinesAtEitherLineBreak) {
  testing::LogCapture log;
  PackageMap map;
  // Mixes "\r\n", a lone "\r" and "\n". The empty line before the last entry is neither counted
  // nor warned about, and the last entry needs no line break, which gives four entries.
  std::string text = "lua/a.brik| " + kDigest + " |120|True\r\n" +  // blanks around the digest
                     "ui/b.brik|" + kDigest + "|7| false \r" +      // "\r" alone breaks too
                     "ui/c.brik|" + kDigest + "|9|yes\n" +          // not a boolean: false
                     "\n" + "ui/d.brik|" + kDigest + "|3|TRUE";
  EXPECT_EQ(readPackageManifest(text, "files1.txt", map), 4u);
  ASSERT_EQ(map.size(), 4u);
  const Uab& a = map.at("lua/a.brik");
  EXPECT_EQ(a.MD5(), kDigest);
  EXPECT_EQ(a.FileSize(), 120);
  EXPECT_TRUE(a.Force());
  EXPECT_EQ(a.ResPath(), "");
  EXPECT_EQ(a.LocalPath(), "");
  EXPECT_FALSE(map.at("ui/b.brik").Force());
  EXPECT_FALSE(map.at("ui/c.brik").Force());
  EXPECT_TRUE(map.at("ui/d.brik").Force());
  EXPECT_TRUE(log.messages(LogLevel::Warning).empty());
}

TEST(PackageManifest, MalformedLinesAreSkippedWithManifestAndLineNamed) {
  testing::LogCapture log;
  PackageMap map;
  // Seven lines, of which only the first and last are good. The five between them each break one
  // rule: field count, numeric size, no climbing out, no absolute path, no negative size.
  std::string text = "ok1|" + kDigest + "|1|False\r\n" + "three|" + kDigest +
                     "|1\r\n" +                                  // line 2: no force mark
                     "badsize|" + kDigest + "|12kb|False\r\n" +  // line 3
                     "../escape|" + kDigest + "|1|False\r\n" +   // line 4
                     "/abs|" + kDigest + "|1|False\r\n" +        // line 5
                     "neg|" + kDigest + "|-4|False\r\n" +        // line 6
                     "ok2|" + kDigest + "|2|False\r\n";
  EXPECT_EQ(readPackageManifest(text, "files2.txt", map), 2u);
  EXPECT_TRUE(map.contains("ok1"));
  EXPECT_TRUE(map.contains("ok2"));
  auto warnings = log.messages(LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 5u);
  for (int line = 2; line <= 6; ++line)
    EXPECT_TRUE(warnings[line - 2].starts_with("manifest files2.txt line " + std::to_string(line) +
                                               " skipped: "))
        << warnings[line - 2];
  EXPECT_NE(warnings[1].find("\"12kb\""), std::string::npos) << warnings[1];
}

TEST(PackageManifest, TwoManifestsFillOneMapAndARepeatReplacesWithAWarning) {
  testing::LogCapture log;
  PackageMap map;
  readPackageManifest("a|" + kDigest + "|1|False\nb|" + kDigest + "|2|False\n", "files1.txt", map);
  readPackageManifest("b|ffffffffffffffffffffffffffffffff|5|True\n", "files2.txt", map);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("b").FileSize(), 5);
  EXPECT_TRUE(log.contains("manifest files2.txt line 1 lists \"b\" again"));
  // An unreadable manifest reaches here as empty text and adds nothing.
  EXPECT_EQ(readPackageManifest("", "files2.txt", map), 0u);
}

TEST(ServerManifest, ThreeFieldsSufficeAndCarriageReturnsAreTolerated) {
  testing::LogCapture log;
  std::string text = "Config/a.txt|" + kDigest + "|10\r\n" +       // no force mark: false
                     "Config/b.txt|" + kDigest + "|11|True\r\n" +  // "\r" ends the force field
                     "Config/c.txt|" + kDigest.substr(0, 31) + "F|12\n";
  auto entries = readManifestEntries(text, ManifestSource::Server, "files1.txt");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], entry("Config/a.txt", kDigest, 10, false));
  EXPECT_EQ(entries[1], entry("Config/b.txt", kDigest, 11, true));
  // Upper-case digits are kept as written, so they never equal a computed digest.
  EXPECT_EQ(entries[2].md5, kDigest.substr(0, 31) + "F");
  EXPECT_EQ(entries[2].line, 3u);
  EXPECT_TRUE(log.messages(LogLevel::Warning).empty());
}

TEST(ServerManifest, ReturnIsNotALineBreakAndBadLinesDoNotStopTheRest) {
  testing::LogCapture log;
  // Server manifests break at "\n" only. The first row therefore has five fields with "1\rb" as
  // its size and is dropped whole, including the b entry; the second row has too few fields.
  std::string text = "a|" + kDigest + "|1\rb|" + kDigest + "|2\n" +  // one line: size "1\rb"
                     "only|two\n" + "c|" + kDigest + "|3\n";
  auto entries = readManifestEntries(text, ManifestSource::Server, "config_md5");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].fileName, "c");
  auto warnings = log.messages(LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("manifest config_md5 line 1 skipped"));
  EXPECT_TRUE(warnings[1].starts_with("manifest config_md5 line 2 skipped"));
}

// Three file lines followed by a two-line trailer of the form scene:subversion. scene_1 has a file
// but no trailer line, and the final "\r" must not spoil the number 5.
const std::string kSceneManifest = "scene_1/a.brik|" + kDigest + "|5|False\n" + "scene_3/b.brik|" +
                                   kDigest + "|6|False\n" + "scene_7/c.brik|" + kDigest + "|7\n" +
                                   "scene_3:2\n" + "scene_7:5\r\n";

TEST(SceneManifest, TrailerGivesSubversionsAndIsNoFileLine) {
  testing::LogCapture log;
  auto entries = readManifestEntries(kSceneManifest, ManifestSource::Server, "scene_md5");
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_TRUE(log.messages(LogLevel::Warning).empty());

  SceneSubversions subversions = readSceneSubversions(kSceneManifest);
  EXPECT_EQ(subversions.size(), 2u);
  EXPECT_EQ(sceneSubversionOf(subversions, "scene_3"), 2);
  EXPECT_EQ(sceneSubversionOf(subversions, "scene_7"), 5);
  EXPECT_EQ(sceneSubversionOf(subversions, "scene_1"), 1);
  // A scene without a trailer line counts as subversion 1. The key must match in full, so scene_12
  // takes nothing from scene_1.
  EXPECT_EQ(sceneSubversionOf(subversions, "scene_12"), 1);
}

TEST(SceneManifest, WalkRules) {
  // The earlier line for a key wins; lines that are neither trailer nor file lines are passed
  // over; the walk stops at the first file line, so a trailer-like line above it is not read.
  std::string text = "scene_9:9\n" + std::string("scene_1/a|") + kDigest + "|1\n" + "scene_4:7\n" +
                     "\n" + "# note\n" + "scene_4:3\n";
  // Read from the bottom up: scene_4:3 is stored, the note and the empty line are passed over,
  // scene_4:7 replaces the 3, and scene_1/a ends the walk before scene_9 is reached.
  SceneSubversions subversions = readSceneSubversions(text);
  EXPECT_EQ(sceneSubversionOf(subversions, "scene_4"), 7);
  EXPECT_FALSE(subversions.contains("scene_9"));

  // The first line is never a trailer line, even when it looks like one.
  EXPECT_TRUE(readSceneSubversions("scene_2:4").empty());
  // A later check overwrites what an earlier one stored.
  SceneSubversions stored = {{"scene_4", 1}, {"scene_5", 2}};
  // This overload merges into the given map: scene_4 goes from 1 to 7, while scene_5, absent from
  // the text, keeps its 2.
  readSceneSubversions(text, stored);
  EXPECT_EQ(stored.at("scene_4"), 7);
  EXPECT_EQ(stored.at("scene_5"), 2);
}

TEST(SceneMark, InstalledSubversionFromLastLine) {
  // No mark on the last line means 1, the same as for a scene never marked, while a mark without a
  // readable number means 0. A closing line break does not count as a further line, but a mark
  // followed by other text is not seen.
  struct Case {
    std::string text;
    int expected;
  } cases[] = {
      {"a|b|1\nsubver:4", 4},
      {"a|b|1\nsubver:4\n", 4},
      {"subver:12\r\n", 12},
      {"subver:4\nother", 1},
      {"subver:x", 0},
      {"subver", 0},
      {"", 1},
      {"files\n", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(readInstalledSubversion(c.text), c.expected) << c.text;

  testing::TempDir dir;
  EXPECT_EQ(readFolderSubversion(dir / "scene_3"), 1);  // no folder, no mark
  testing::writeFile(dir / "scene_3/files_res", "x\nsubver:6\n");
  EXPECT_EQ(readFolderSubversion(dir / "scene_3"), 6);
}

TEST(LuaBundleList, SkipsTheFirstLineBlanksAndUnsafeNames) {
  testing::LogCapture log;
  auto names = readLuaBundleList("# header\nlua/lua.brik\r\n\nlua/logic.brik\n../../etc/x\n",
                                 "lua/lua_bundles.txt");
  EXPECT_EQ(names, (std::vector<std::string>{"lua/lua.brik", "lua/logic.brik"}));
  EXPECT_TRUE(log.contains("manifest lua/lua_bundles.txt line 5 skipped"));
  // The first line is passed over whatever it holds, so a list without a header would lose its
  // first bundle.
  EXPECT_TRUE(readLuaBundleList("lua/only_header.brik", "x").empty());
}

TEST(ManifestWriting, RoundTripsAndReplacesWhole) {
  testing::TempDir dir;
  // Picks the edges of the format: a blank inside a name, size 0, and the largest 32-bit signed
  // size.
  std::vector<ManifestEntry> entries = {entry("scene_3/a b.brik", kDigest, 0, true),
                                        entry("scene_3/c.brik", kDigest, 2147483647, false)};
  // The Scene_1 folder does not exist yet, so writing the manifest has to create it.
  auto file = dir / "Scene_1/scene_md5";
  // The pairs become the trailer: {3, 2} is read back below as scene_3 with subversion 2.
  ASSERT_TRUE(writeManifest(file, entries, {{3, 2}, {7, 5}}));
  std::string text = testing::readFile(file);
  EXPECT_EQ(text.substr(0, text.find('\n')), "scene_3/a b.brik|" + kDigest + "|0|True");
  EXPECT_EQ(readManifestEntries(text, ManifestSource::Server, "scene_md5"), entries);
  // The package reader has to step over the trailer as well and return the same two entries.
  EXPECT_EQ(readManifestEntries(text, ManifestSource::Package, "scene_md5"), entries);
  EXPECT_EQ(readSceneSubversions(text), (SceneSubversions{{"scene_3", 2}, {"scene_7", 5}}));

  EXPECT_EQ(readLuaBundleList(formatLuaBundleList({"lua/a.brik"}, "2"), "l"),
            std::vector<std::string>{"lua/a.brik"});
}

TEST(ContentPath, SafeNames) {
  // Two dots are refused only as a whole path part, so "a..b/c" passes.
  for (const char* good : {"a", "lua/a.brik", "scene_1/x/y.txt", "a..b/c"})
    EXPECT_TRUE(isSafeContentPath(good)) << good;
  // Empty parts, "." and a closing slash are refused along with real climbing. In the last name
  // the blanks around the dots must not hide them, since manifest fields may be trimmed.
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a//b", "a/./b", "a/", " .. /x"})
    EXPECT_FALSE(isSafeContentPath(bad)) << bad;
}

}  // namespace
}  // namespace morvane
