#include "engine/preferences.h"

#include <gtest/gtest.h>

#include "engine/engine_log.h"
#include "tests/support/temp_dir.h"

using morvane::engine::Preferences;
using morvane::testing::TempDir;

TEST(Preferences, ValuesSurviveReopenAndKindsStayApart) {
  TempDir dir;
  {
    Preferences prefs(dir.path());
    prefs.setInt("LogFileIndex", 4);
    prefs.setInt("big", 1LL << 40);
    prefs.setFloat("volume", 0.25);
    prefs.setString("name", std::string("a\0b", 3));
    prefs.setInt("gone", 1);
    prefs.deleteKey("gone");
  }  // closed without any explicit save
  Preferences prefs(dir.path());
  EXPECT_EQ(prefs.getInt("LogFileIndex"), 4);
  EXPECT_EQ(prefs.getInt("big"), 1LL << 40);
  EXPECT_DOUBLE_EQ(prefs.getFloat("volume"), 0.25);
  EXPECT_EQ(prefs.getString("name"), std::string("a\0b", 3));
  EXPECT_FALSE(prefs.hasKey("gone"));
  EXPECT_EQ(prefs.getInt("volume", -1), -1) << "a float read as an integer gives the default";
  EXPECT_EQ(prefs.getString("missing", "dflt"), "dflt");
  prefs.deleteAll();
  EXPECT_FALSE(prefs.hasKey("LogFileIndex"));
}

TEST(Preferences, WriteIsVisibleToAnotherConnectionAtOnce) {
  TempDir dir;
  Preferences writer(dir.path());
  writer.setInt("count", 12);
  Preferences reader(dir.path());  // a second process would see the same
  EXPECT_EQ(reader.getInt("count"), 12);
}

TEST(Preferences, DamagedFileIsSetAsideNotEmptied) {
  TempDir dir;
  std::string garbage(4096, '\x5a');
  morvane::testing::writeFile(dir / Preferences::kFileName, garbage);
  morvane::engine::EngineLog::instance().setConsoleEcho(false);
  Preferences prefs(dir.path());
  ASSERT_TRUE(prefs.setAside().has_value());
  EXPECT_EQ(morvane::testing::readFile(*prefs.setAside()), garbage);
  prefs.setInt("fresh", 1);
  EXPECT_EQ(prefs.getInt("fresh"), 1);
}
