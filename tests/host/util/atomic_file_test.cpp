/*
 * Exercises atomic writes and copies, whole-file reads and the removal of leftover temporaries on
 * a real disk. Tests work in a TempDir of their own, so a folder listing shows precisely what a
 * call left behind, hidden temporaries included. Success is judged by the bytes and the listing
 * together, failure by the returned status and by the old content still being in place.
 */
#include "src/util/atomic_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// directory_iterator gives no fixed order, so names are sorted before they are compared.
// Subfolders appear as names but are not entered.
std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, WritesCreatingFoldersAndReplaces) {
  testing::TempDir dir;
  fs::path file = dir / "a/b/c.txt";
  ASSERT_TRUE(writeFileAtomically(file, "first"));
  // The length 12 is 6 + 1 + 5: without it the string would end at the NUL and the test would not
  // cover binary content.
  ASSERT_TRUE(writeFileAtomically(file, std::string("second\0bytes", 12)));
  std::string bytes;
  ASSERT_TRUE(readWholeFile(file, bytes));
  EXPECT_EQ(bytes, std::string("second\0bytes", 12));
  EXPECT_EQ(folderEntries(dir / "a/b"), std::vector<std::string>{"c.txt"});
}

TEST(AtomicFile, FailureKeepsTheOldFileAndLeavesNoTemporary) {
  testing::TempDir dir;
  // A folder where the file should go makes the final rename fail after the bytes are written.
  fs::create_directories(dir / "target/inside");
  engine::Status status = writeFileAtomically(dir / "target", "new");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find((dir / "target").string()), std::string::npos) << status.error();
  // The temporary must be gone even though its bytes were already written when the rename failed.
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(fs::is_directory(dir / "target/inside"));

  // A parent that is a file cannot become a folder; the file is untouched.
  testing::writeFile(dir / "plain", "keep");
  EXPECT_FALSE(writeFileAtomically(dir / "plain/child.txt", "x"));
  EXPECT_EQ(testing::readFile(dir / "plain"), "keep");
}

TEST(AtomicFile, CopyAndReadErrorsNameTheFile) {
  testing::TempDir dir;
  testing::writeFile(dir / "src.txt", "payload");
  ASSERT_TRUE(copyFileAtomically(dir / "src.txt", dir / "out/dst.txt"));
  EXPECT_EQ(testing::readFile(dir / "out/dst.txt"), "payload");

  std::string bytes;
  engine::Status missing = readWholeFile(dir / "nope.txt", bytes);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("nope.txt"), std::string::npos);
  // The missing source has to be noticed before the destination is replaced, so the earlier
  // payload survives.
  EXPECT_FALSE(copyFileAtomically(dir / "nope.txt", dir / "out/dst.txt"));
  EXPECT_EQ(testing::readFile(dir / "out/dst.txt"), "payload");
  EXPECT_FALSE(readWholeFile(dir.path(), bytes));
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

TEST(AtomicFile, LeftoversOfKilledWritesAreRemovedAndNothingElse) {
  testing::TempDir dir;
  testing::writeFile(dir / "scene_1/.a.brik.tmp.Ab12Cd", "half");
  testing::writeFile(dir / ".files1.txt.tmp.zzzzzz", "half");
  testing::writeFile(dir / "scene_1/a.brik", "whole");
  testing::writeFile(dir / "scene_1/.hidden", "keep");
  testing::writeFile(dir / "notes.tmp.Ab12Cd", "keep");  // no leading dot: not ours
  // Two names have both the leading dot and the .tmp. part; one of them lies in scene_1, so
  // subfolders are searched too.
  EXPECT_EQ(removeLeftoverTemporaryFiles(dir.path()), 2u);
  EXPECT_EQ(folderEntries(dir / "scene_1"), (std::vector<std::string>{".hidden", "a.brik"}));
  EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"notes.tmp.Ab12Cd", "scene_1"}));
  EXPECT_EQ(removeLeftoverTemporaryFiles(dir / "missing"), 0u);
}

}  // namespace
}  // namespace morvane
