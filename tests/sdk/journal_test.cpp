/*
 * Records calls and events in a Journal and reads them back, both through its queries and from the
 * JSON lines file it writes. Entries of different services share one numbering that starts at 1
 * and follows the order of recording, whichever thread recorded them. The other tests cover the
 * masking of secrets and a write that fails.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "sdk/services/journal.h"
#include "tests/support/temp_dir.h"

namespace morvane::sdk {
namespace {

TEST(JournalTest, MaskShowsAtMostTwoCharacters) {
  struct Case {
    const char* secret;
    const char* masked;
  };
  // The cut is by length: four characters give the ellipsis alone, five give the first two and the
  // ellipsis, and an empty secret stays empty.
  const Case cases[] = {
      {"", ""}, {"a", "…"}, {"abcd", "…"}, {"abcde", "ab…"}, {"K3yK3yK3yK3yK3yK3yK3yK3y", "K3…"}};
  for (auto& c : cases) EXPECT_EQ(Journal::mask(c.secret), c.masked) << c.secret;
}

TEST(JournalTest, RecordsInOrderWithKindAndThread) {
  Journal journal;
  journal.call("push", "checkAndFixDependenciesAsync");
  // Joining before the next call fixes the order, so the event gets number 2.
  std::thread([&] { journal.event("push", "dependencyCheckCompleted", {"Available"}); }).join();
  journal.call("attribution", "setCustomerUserId", {"id-1"});

  auto all = journal.entries();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].seq, 1u);
  EXPECT_EQ(all[2].seq, 3u);
  EXPECT_EQ(all[0].kind, JournalEntry::Kind::Call);
  EXPECT_TRUE(all[0].onMainThread);
  EXPECT_EQ(all[1].kind, JournalEntry::Kind::Event);
  EXPECT_FALSE(all[1].onMainThread);
  EXPECT_EQ(journal.entries("push").size(), 2u);
  EXPECT_EQ(journal.find("attribution", "setCustomerUserId").args,
            std::vector<std::string>{"id-1"});
  // A call that was not recorded comes back with number 0, which no real entry has here.
  EXPECT_EQ(journal.find("attribution", "startSdk").seq, 0u);
  EXPECT_EQ(journal.count("push", "checkAndFixDependenciesAsync"), 1u);
}

TEST(JournalTest, WritesOneJsonObjectPerLine) {
  Journal journal;
  // The quote and the line break must be escaped, or one entry would break its JSON or spread over
  // two lines; 0xff cannot occur in valid UTF-8.
  journal.call("help\"Desk", "init", {"a\nb", "\xff"});
  journal.event("push", "onTokenReceived", {"tok"});
  testing::TempDir dir;
  const auto file = dir / "sdk-journal.jsonl";
  std::string error;
  ASSERT_TRUE(journal.writeJsonLines(file, &error)) << error;

  std::istringstream text(testing::readFile(file));
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["seq"], 1);
  EXPECT_EQ(lines[0]["kind"], "call");
  EXPECT_EQ(lines[0]["thread"], "main");
  EXPECT_EQ(lines[0]["service"], "help\"Desk");
  EXPECT_EQ(lines[0]["args"][0], "a\nb");
  EXPECT_EQ(lines[0]["args"][1], "\xEF\xBF\xBD");  // invalid bytes replaced, line kept
  EXPECT_EQ(lines[1]["kind"], "event");
  EXPECT_EQ(lines[1]["call"], "onTokenReceived");
  EXPECT_FALSE(std::filesystem::exists(dir / "sdk-journal.jsonl.tmp"));
}

TEST(JournalTest, WriteFailureNamesTheFile) {
  Journal journal;
  journal.call("push", "x");
  testing::TempDir dir;
  std::string error;
  // The parent folder does not exist, and the writer reports a failure instead of creating it.
  EXPECT_FALSE(journal.writeJsonLines(dir / "missing" / "j.jsonl", &error));
  EXPECT_NE(error.find("j.jsonl"), std::string::npos) << error;
}

}  // namespace
}  // namespace morvane::sdk
