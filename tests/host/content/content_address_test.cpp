/*
 * Checks how content addresses and their "?v=" stamps are built, and how a downloaded body is put
 * in place on disk. The address tests compare finished strings, with the clock passed in and the
 * time zone pinned where the stamp depends on it. The install test works in a temporary folder and
 * goes from refused bodies to accepted ones, so the old file can be seen to survive each refusal.
 */
#include "src/content/content_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "src/content/content_file.h"
#include "src/content/md5.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

TEST(ContentAddress, FoldersAndStampedNames) {
  const std::string web = "http://content.test/res";
  EXPECT_EQ(ContentAddress::platformBase(web), "http://content.test/res/Android/");
  EXPECT_EQ(ContentAddress::versionFolder(web, "1.2.3"), "http://content.test/res/Android/1.2.3/");
  EXPECT_EQ(ContentAddress::configFolder(web, "4"), "http://content.test/res/Android/Config_4/");
  EXPECT_EQ(ContentAddress::sceneFolder(web, "3"), "http://content.test/res/Android/Scene_3/");
  EXPECT_EQ(ContentAddress::stamped("files1.txt", "20260101010101"), "files1.txt?v=20260101010101");
  // The record's second argument, the local folder, has no part in the address: the first and
  // third are joined and the stamp follows.
  Uab record("http://h/res/Android/Scene_1/", "/data/", "scene_1/a.brik", 5, false);
  EXPECT_EQ(ContentAddress::fileAddress(record, "s"),
            "http://h/res/Android/Scene_1/scene_1/a.brik?v=s");
}

TEST(ContentAddress, StampReadsMonthAsMinutesAndHourOnTheTwelveHourClock) {
  const char* previous = std::getenv("TZ");
  // The value is copied because the setenv below may invalidate the pointer getenv returned.
  std::string saved = previous ? previous : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 2026-12-23 22:45:07 UTC and 2026-03-05 00:09:59 UTC.
  EXPECT_EQ(ContentAddress::stamp(std::chrono::system_clock::from_time_t(1798065907)),
            "20264523104507");
  // Year, minutes, day, 12-hour hour, minutes, seconds: 00:09:59 on the 5th gives 2026 09 05 12 09
  // 59, so midnight is written as 12.
  EXPECT_EQ(ContentAddress::stamp(std::chrono::system_clock::from_time_t(1772669399)),
            "20260905120959");
  if (previous)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Without this call the C library could keep UTC for the tests that run later in this process.
  tzset();
  EXPECT_EQ(ContentAddress::stampNow().size(), 14u);
}

TEST(ContentFile, InstallsOnlyBytesThatMatchSizeAndDigest) {
  testing::TempDir dir;
  auto file = dir / "scene_1/a.brik";
  testing::writeFile(file, "old");
  const std::string body = "new content";

  // Five bytes go in with the digest of all eleven; the error has to speak of the size.
  engine::Status shortBody = installContentFile(file, body.substr(0, 5), 11, md5Hex(body));
  ASSERT_FALSE(shortBody);
  EXPECT_NE(shortBody.error().find("has 5 bytes where the manifest lists 11"), std::string::npos)
      << shortBody.error();
  engine::Status wrongDigest = installContentFile(file, body, 11, md5Hex("other"));
  ASSERT_FALSE(wrongDigest);
  EXPECT_NE(wrongDigest.error().find(md5Hex(body)), std::string::npos);
  // Checked after both refusals: neither may touch the file already there.
  EXPECT_EQ(testing::readFile(file), "old");

  // Manifests may write the digest's digits in upper case.
  std::string upper = md5Hex(body);
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  ASSERT_TRUE(installContentFile(file, body, 11, upper));
  EXPECT_EQ(testing::readFile(file), body);
  ASSERT_TRUE(installContentFile(dir / "new/b.txt", "", 0, ""));
  EXPECT_EQ(testing::readFile(dir / "new/b.txt"), "");
}

}  // namespace
}  // namespace morvane
