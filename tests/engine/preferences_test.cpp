/*
 * Runs the preference store on real folders: values outlive the store object that wrote them, a
 * second open store sees a write, and a file that cannot be used is kept or reported. Each test
 * has its own temporary folder, so no stored value passes from one to another.
 */
#include "engine/preferences.h"

#include <gtest/gtest.h>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "tests/support/temp_dir.h"

using morvane::engine::Preferences;
using morvane::testing::TempDir;

TEST(Preferences, ValuesSurviveReopenAndKindsStayApart) {
  TempDir dir;
  {
    auto prefs = Preferences::open(dir.path()).value();
    ASSERT_TRUE(prefs->setInt("LogFileIndex", 4).ok());
    // 2 to the 40th does not fit in 32 bits; a store that cut integers to that size would read
    // back 0.
    ASSERT_TRUE(prefs->setInt("big", 1LL << 40).ok());
    ASSERT_TRUE(prefs->setFloat("volume", 0.25).ok());
    // The explicit length keeps the zero byte inside the text; built from the literal alone, the
    // string would end after "a".
    ASSERT_TRUE(prefs->setString("name", std::string("a\0b", 3)).ok());
    ASSERT_TRUE(prefs->setInt("gone", 1).ok());
    prefs->deleteKey("gone");
  }  // closed without any explicit save
  auto prefs = Preferences::open(dir.path()).value();
  EXPECT_EQ(prefs->getInt("LogFileIndex"), 4);
  EXPECT_EQ(prefs->getInt("big"), 1LL << 40);
  EXPECT_DOUBLE_EQ(prefs->getFloat("volume"), 0.25);
  EXPECT_EQ(prefs->getString("name"), std::string("a\0b", 3));
  EXPECT_FALSE(prefs->hasKey("gone"));
  EXPECT_EQ(prefs->getInt("volume", -1), -1) << "a float read as an integer gives the default";
  EXPECT_EQ(prefs->getString("missing", "dflt"), "dflt");
  prefs->deleteAll();
  EXPECT_FALSE(prefs->hasKey("LogFileIndex"));
}

TEST(Preferences, WriteIsVisibleToAnotherConnectionAtOnce) {
  TempDir dir;
  auto writer = Preferences::open(dir.path()).value();
  // The writer is still open when the reader looks, so the value cannot have been saved by
  // closing.
  ASSERT_TRUE(writer->setInt("count", 12).ok());
  auto reader = Preferences::open(dir.path()).value();  // a second process would see the same
  EXPECT_EQ(reader->getInt("count"), 12);
}

TEST(Preferences, DamagedFileIsSetAsideNotEmptied) {
  TempDir dir;
  std::string garbage(4096, '\x5a');
  morvane::testing::writeFile(dir / Preferences::kFileName, garbage);
  morvane::engine::EngineLog::instance().setConsoleEcho(false);
  auto prefs = Preferences::open(dir.path()).value();
  ASSERT_TRUE(prefs->setAside().has_value());
  // The file set aside must hold the original bytes unchanged, so nothing that might be recovered
  // is lost.
  EXPECT_EQ(morvane::testing::readFile(*prefs->setAside()), garbage);
  // After the damaged file is out of the way, the same call has already given a store that works.
  ASSERT_TRUE(prefs->setInt("fresh", 1).ok());
  EXPECT_EQ(prefs->getInt("fresh"), 1);
}

// A data folder that is a file: the store can neither open nor set the file aside. The runtime
// then runs without preferences and says why, for the host to stop on.
TEST(Preferences, AStoreThatCannotOpenFailsNamingItsFile) {
  TempDir dir;
  const auto notAFolder = dir / "data";
  morvane::testing::writeFile(notAFolder, "x");
  morvane::engine::EngineLog::instance().setConsoleEcho(false);
  auto opened = Preferences::open(notAFolder);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find((notAFolder / Preferences::kFileName).string()), std::string::npos)
      << opened.error();

  morvane::engine::RuntimeOptions options;
  options.dataFolder = notAFolder;
  morvane::engine::Runtime runtime(std::move(options));
  EXPECT_FALSE(runtime.hasPreferences());
  // Both attempts open the same path, so the runtime must pass on the store's message word for
  // word.
  EXPECT_EQ(runtime.preferencesStatus().error(), opened.error());
}
