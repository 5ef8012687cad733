/*
 * Edits throwaway copies of the hello example and checks what each stage of live editing makes of
 * it. The packer is compared with a full pack of the same source, the watcher must report the
 * paths that were touched, and the whole dev command runs as a child process whose stderr shows
 * how far an edit has come. A source that does not compile must leave the last good content in
 * place at the packer and in the running game alike.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tools/dev/dev_content.h"
#include "tools/dev/source_watch.h"
#include "tools/pack/pack_command.h"

using morvane::testing::ChildProcess;
using morvane::testing::readFile;
using morvane::testing::TempDir;
using morvane::testing::writeFile;
using morvane::tools::DevContent;
using morvane::tools::SourceWatch;
namespace fs = std::filesystem;

namespace {

const fs::path kHello = fs::path(MORVANE_SOURCE_DIR) / "examples/hello";

// Every file below a folder with its bytes, by relative path.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
  // Files with the same path and bytes make equal maps, so two trees compare with one ==. Empty
  // folders leave no trace in the map, and a folder that does not exist makes the iterator throw.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(folder).string()] = readFile(entry.path());
  return files;
}

// A copy of examples/hello to edit.
fs::path helloCopy(const TempDir& dir) {
  const fs::path source = dir / "hello";
  fs::copy(kHello, source, fs::copy_options::recursive);
  return source;
}

const char* const kEditedWords =
    "Words = {greeting = \"Edited live\", content = \"3\", tapped = \"Tapped again\"}\n";

TEST(DevContent, ARepackAfterEditsServesWhatAFullPackWrites) {
  struct Edit {
    std::string what;
    std::function<void(const fs::path&)> apply;  // on SRC
    // Given in the form the watcher reports: a new folder stands for itself, without the file
    // inside it.
    std::vector<std::string> touched;            // below SRC
    std::size_t bundlesBuilt;                    // the others are copied from the last pack
  };
  const std::vector<Edit> edits = {
      {"a script of the update changed",
       [](const fs::path& src) { writeFile(src / "update/lua/Logic/Words.lua", kEditedWords); },
       {"update/lua/Logic/Words.lua"},
       1},
      {"a script the update does not carry changed",
       [](const fs::path& src) {
         writeFile(src / "content/lua/Logic/Network.lua",
                   "Network = {}\nfunction Network.Start() end\n");
       },
       {"content/lua/Logic/Network.lua"},
       1},
      {"the update's copy removed: the shipped one is served again",
       [](const fs::path& src) { fs::remove(src / "update/lua/Logic/Words.lua"); },
       {"update/lua/Logic/Words.lua"},
       1},
      {"a new Lua folder (a new bundle) made",
       [](const fs::path& src) { writeFile(src / "content/lua/Extra/More.lua", "More = 1\n"); },
       {"content/lua/Extra"},
       1},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.what);
    // A fresh copy and packer for each edit, so the version always goes from 1 to 2 and no edit
    // builds on another.
    TempDir dir;
    const fs::path src = helloCopy(dir);
    DevContent content(src, dir / "work", "1.0.0");
    ASSERT_TRUE(content.packAll().ok());
    // Taken before the repack, which changes the served tree in place.
    const auto before = treeOf(content.servedTree());
    edit.apply(src);
    std::set<fs::path> changed;
    for (const auto& path : edit.touched) changed.insert(src / path);
    const auto published = content.repack(changed);
    ASSERT_TRUE(published.ok()) << published.error();
    EXPECT_FALSE(published.value().empty());
    EXPECT_EQ(content.version(), 2);
    // One bundle built and at least one reused shows that the repack did not simply pack
    // everything again.
    EXPECT_EQ(content.bundlesBuilt(), edit.bundlesBuilt);
    EXPECT_GT(content.bundlesReused(), 0u);

    // The same source packed whole, from scratch.
    const fs::path whole = dir / "whole-source";
    // The full pack wants one source folder, so the update is laid over the shipped content:
    // update/lua/Logic/Words.lua lands on lua/Logic/Words.lua. Content has to go first, or the
    // shipped script would be the one that stays.
    fs::copy(src / "content", whole, fs::copy_options::recursive);
    // One edit removes the update's script, so the folder is looked for first. Without
    // overwrite_existing the copy would fail on a script that both folders hold.
    if (fs::exists(src / "update"))
      fs::copy(src / "update", whole,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const auto full = morvane::tools::pack({whole, dir / "whole", "1.0.0", true});
    ASSERT_TRUE(full.ok) << full.error;
    const auto served = treeOf(content.servedTree());
    EXPECT_EQ(served, treeOf(dir / "whole/server"));
    // What was published is what differs from before.
    for (const auto& file : published.value())
      EXPECT_NE(before.count(file) ? before.at(file) : "",
                served.count(file) ? served.at(file) : "")
          << file;
  }
}

TEST(DevContent, AScriptThatDoesNotCompileIsNamedWithItsLineAndNothingIsPublished) {
  TempDir dir;
  const fs::path src = helloCopy(dir);
  DevContent content(src, dir / "work", "1.0.0");
  ASSERT_TRUE(content.packAll().ok());
  const auto before = treeOf(content.servedTree());
  writeFile(src / "update/lua/Logic/Words.lua",
            "Words = {\n  greeting = \"x\"\n  content = 3,\n}\n");
  const auto published = content.repack({src / "update/lua/Logic/Words.lua"});
  ASSERT_FALSE(published.ok());
  // The error has to name the file the user edits, not a copy of it in the work folder.
  EXPECT_NE(published.error().find((src / "update/lua/Logic/Words.lua").string() + ":3:"),
            std::string::npos)
      << published.error();
  EXPECT_EQ(treeOf(content.servedTree()), before);
  EXPECT_EQ(content.version(), 1);

  // At the start: the shipped content's script, named in SRC/content.
  TempDir other;
  const fs::path broken = helloCopy(other);
  writeFile(broken / "content/lua/Logic/Bad.lua", "x = = 1\n");
  DevContent first(broken, other / "work", "1.0.0");
  const auto packed = first.packAll();
  ASSERT_FALSE(packed.ok());
  EXPECT_NE(packed.error().find((broken / "content/lua/Logic/Bad.lua").string() + ":1:"),
            std::string::npos)
      << packed.error();
  // With no earlier good pack to fall back on, a failed first pack leaves no served tree at all.
  EXPECT_FALSE(fs::exists(first.servedTree()));
}

TEST(SourceWatch, SavesRenamesRemovalsAndFilesOfNewFoldersAreReported) {
  TempDir dir;
  // Both files exist before the watch starts, so only what happens to them afterwards may be
  // reported.
  writeFile(dir / "src/a.lua", "a");
  writeFile(dir / "src/gone.lua", "g");
  SourceWatch watch;
  ASSERT_TRUE(watch.start({dir / "src"}).ok());
  const auto wait = [&] {
    return watch.waitForChanges(std::chrono::seconds(5), std::chrono::milliseconds(50));
  };
  writeFile(dir / "src/a.lua", "a2");
  EXPECT_EQ(wait(), std::set<fs::path>{dir / "src/a.lua"});
  // An editor's save through a temporary file renamed in place.
  writeFile(dir / "b.tmp", "b");
  // The temporary file lies outside the watched folder, so only its final name may show up. The
  // rename and the removal are expected together in one set.
  fs::rename(dir / "b.tmp", dir / "src/b.lua");
  fs::remove(dir / "src/gone.lua");
  EXPECT_EQ(wait(), (std::set<fs::path>{dir / "src/b.lua", dir / "src/gone.lua"}));
  fs::create_directories(dir / "src/new");
  // The folder is reported before anything is written into it, so the next wait proves that a
  // folder made after the start is watched as well.
  EXPECT_EQ(wait(), std::set<fs::path>{dir / "src/new"});
  writeFile(dir / "src/new/c.lua", "c");
  EXPECT_EQ(wait(), std::set<fs::path>{dir / "src/new/c.lua"});
  // Nothing has changed since, so the wait must run out and return an empty set.
  EXPECT_TRUE(
      watch.waitForChanges(std::chrono::milliseconds(100), std::chrono::milliseconds(10)).empty());
}

// morvane dev on a copy of examples/hello: an edit reaches the running game through its own
// content check and update, and a script that does not compile leaves the game as it was.
TEST(MorvaneDev, AnEditReachesTheRunningGameAndABrokenScriptKeepsTheLastGoodOne) {
  TempDir dir;
  const fs::path src = helloCopy(dir);
  ChildProcess dev({morvane::testing::morvaneBinary(), "dev", src.string(), "--out",
                    (dir / "work").string(), "--view", "0"});
  using Err = ChildProcess::Stream;
  ASSERT_FALSE(
      dev.waitForLine("hello: screen shows \"Hello, world\"", std::chrono::seconds(30), Err::Err)
          .empty())
      << "the game did not start";
  // Written only once the first screen is up, so this edit becomes content 2 and is not part of
  // the first pack.
  writeFile(src / "update/lua/Logic/Words.lua", kEditedWords);
  EXPECT_FALSE(dev.waitForLine("1 bundle(s) packed again, content 2 published",
                               std::chrono::seconds(10), Err::Err)
                   .empty());
  // The lines are awaited in the order the edit travels: published, fetched by the game's update,
  // then shown. The one that stays away tells which step failed.
  EXPECT_FALSE(
      dev.waitForLine("hello: update finished", std::chrono::seconds(10), Err::Err).empty());
  EXPECT_FALSE(
      dev.waitForLine("hello: screen shows \"Edited live\"", std::chrono::seconds(10), Err::Err)
          .empty())
      << "the edit did not reach the game";

  writeFile(src / "update/lua/Logic/Words.lua",
            "Words = {\n  greeting = \"x\"\n  content = 3,\n}\n");
  const std::string failed = dev.waitForLine("pack failed", std::chrono::seconds(10), Err::Err);
  EXPECT_NE(failed.find("the game keeps content 2"), std::string::npos) << failed;
  EXPECT_NE(failed.find((src / "update/lua/Logic/Words.lua").string() + ":3:"), std::string::npos)
      << failed;

  dev.signal(SIGINT);
  const auto ended = dev.wait(std::chrono::seconds(20));
  // 130 is the usual exit code for an interrupted program: 128 plus 2, the number of SIGINT.
  EXPECT_EQ(ended.exitCode, 130) << ended.err;
  // Nothing after the failed pack restarted the game.
  const auto afterFailure = ended.err.substr(ended.err.find(failed) + failed.size());
  // Only the output after the failure line is searched, so what the start and the good edit
  // printed does not count.
  EXPECT_EQ(afterFailure.find("hello: content"), std::string::npos) << ended.err;
}

}  // namespace
