/*
 * Checks the MD5 helpers on strings, raw bytes and files, using well-known digests and the openssl
 * command line as an independent reference.
 */
#include "src/content/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

TEST(Md5, KnownDigestsOfStrings) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5Hex("The quick brown fox jumps over the lazy dog"),
            "9e107d9d372bb6826bd81d3542a419d6");
  // UTF-8 bytes, and bytes that are not text at all.
  EXPECT_EQ(md5Hex("解包完成"),
            byte2str(md5Digest("\xe8\xa7\xa3\xe5\x8c\x85\xe5\xae\x8c\xe6\x88\x90")));
  // The explicit length keeps the zero byte; without it the string would end before its first
  // byte.
  EXPECT_EQ(md5Hex(std::string("\0\xff", 2)).size(), 32u);
}

TEST(Md5, Byte2StrPadsToThirtyTwoDigits) {
  std::vector<std::uint8_t> two = {0x0a, 0xff};
  // Short input is padded with zeros on the left: two bytes give four digits after 28 zeros.
  // Longer input is not cut, so 20 bytes give 40 digits.
  EXPECT_EQ(byte2str(two), std::string(28, '0') + "0aff");
  EXPECT_EQ(byte2str(std::vector<std::uint8_t>{}), std::string(32, '0'));
  std::vector<std::uint8_t> twenty(20, 0xab);
  EXPECT_EQ(byte2str(twenty).size(), 40u);
}

TEST(Md5, FileDigestMatchesTheCommandLineAcrossReadChunks) {
  testing::TempDir dir;
  // The length is odd, so reading in chunks of any even size ends with a partial one.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  // A fixed seed gives the same bytes on each run.
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  auto file = dir / "blob.bin";
  testing::writeFile(file, bytes);

  FileDigest digest = md5File(file);
  ASSERT_TRUE(digest.ok()) << digest.error;
  EXPECT_EQ(*digest.digest, md5Hex(bytes));

  // With -r the digest comes first on the line, so its first 32 characters can be compared
  // directly.
  std::string command = "openssl dgst -md5 -r '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  EXPECT_EQ(std::string(line).substr(0, 32), *digest.digest);

  testing::writeFile(dir / "empty", "");
  EXPECT_EQ(md5File(dir / "empty").digest, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, UnreadableFileFailsWithTheScriptMessage) {
  testing::TempDir dir;
  // The second path exists but is a directory, which must fail like a missing file.
  for (auto path : {dir / "missing.bin", dir.path()}) {
    FileDigest digest = md5File(path);
    EXPECT_FALSE(digest.ok());
    EXPECT_TRUE(digest.error.starts_with("md5file() fail, error:")) << digest.error;
    EXPECT_NE(digest.error.find(path.string()), std::string::npos) << digest.error;
  }
}

}  // namespace
}  // namespace morvane
