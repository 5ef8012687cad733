// Content updates end to end: `morvane run` on an app packed with `morvane pack`, updating from
// a loopback content server, a run killed in the middle of an update, and a sweep of runs killed
// at seeded points (MORVANE_KILL_POINTS, default 10; MORVANE_KILL_SEED; `./run sweep` runs 100).
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

#include "src/content/manifest.h"
#include "src/content/md5.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

using namespace morvane;
using namespace morvane::testing;
namespace fs = std::filesystem;

namespace {

// Logs the content events as the scripts see them and drives the update as a game would.
constexpr const char* kPGame = R"(
PGame = {}
local gm
local function show(v)
  if type(v) == 'userdata' then
    local ok, count = pcall(function() return v.Count end)
    if ok and count then
      local names = {}
      for i = 0, count - 1 do names[#names + 1] = v[i].FileName end
      return '[' .. table.concat(names, ',') .. ']'
    end
    return '<' .. v.FileName .. '>'
  end
  return tostring(v)
end
function PGame.Start()
  print('content ' .. MARK)
  gm = Morvane.LuaHelper.GetGameManager()
  gm:VerifyResource()
end
function PGame.OnEvent(name, ...)
  if name:sub(1, 6) ~= 'Update' and name ~= 'OnResVerify' then return end
  local parts = {'event', name}
  for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
  print(table.concat(parts, ' '))
  local first = ...
  if name == 'UpdateReady' then gm:UpdateResource(first, 0, '')
  elseif name == 'UpdateFinish' then Engine.Application.Quit(0)
  elseif name == 'UpdateNotRequired' and first == '' then Engine.Application.Quit(0)
  elseif name == 'UpdateFail' then Engine.Application.Quit(5) end
end
)";

struct ContentUpdateTest : ::testing::Test {
  TempDir dir;
  TlsFiles tls = makeSelfSignedCertificate(dir.path());
  TestHttpServer server{tls};  // trace endpoint and content server
  fs::path app = dir / "app";
  fs::path data = dir / "data";
  fs::path hot = dir / "data/morvane/streaming/1_0_0";

  void SetUp() override {
    server.route("/maven-logwriter/trace/log/tarnwick/ver1", {.body = "ok"});
    server.serveFolder("/res/", dir / "v2/server");
    writeSource(dir / "src1", "v1");
    writeSource(dir / "src2", "v2");
    pack(dir / "src1", dir / "v1");
    pack(dir / "src2", dir / "v2");
    writeFile(app / "app.json",
              R"({"version": "1.0.0", "identifier": "com.morvane.fixture.update"})");
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    writeFile(app / "resources/AppConst.json",
              R"({"settings": {"traceHost": ")" + host + R"(", "contentHost": ")" + host +
                  R"(", "caFile": ")" + tls.certificate.string() + R"("}})");
    fs::copy(dir / "v1/package", app / "package", fs::copy_options::recursive);
  }

  // Six bundles of random bytes that change between the versions, one that does not, the scripts.
  static void writeSource(const fs::path& source, const std::string& mark) {
    writeFile(source / "lua/Main.lua", "function Main() end\n");
    writeFile(source / "lua/Logic/PGame.lua", "MARK = '" + mark + "'\n" + kPGame);
    writeFile(source / "bundles/same/Note.txt", "unchanged");
    std::mt19937 random(mark == "v1" ? 1 : 2);
    for (int i = 1; i <= 6; ++i) {
      std::string bytes(200 * 1024 + i * 1000, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      writeFile(source / ("bundles/big" + std::to_string(i) + "/Blob.bytes"), bytes);
    }
  }
  static void pack(const fs::path& source, const fs::path& out) {
    auto r =
        runProcess({morvaneBinary(), "pack", source.string(), out.string(), "--version", "1.0.0"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  std::vector<std::string> argv() const {
    return {morvaneBinary(), "run", app.string(), "--data", data.string(), "--seconds", "30"};
  }
  // The event lines of a run, without the progress reports every 31st frame.
  static std::vector<std::string> events(const std::string& log) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = log.find("event ", at)) != std::string::npos) {
      auto end = log.find('\n', at);
      std::string line = log.substr(at + 6, end - at - 6);
      at = end;
      if (line.starts_with("UpdateDownBytes") &&
          !(out.size() && out.back().starts_with("UpdateProgress")))
        continue;
      out.push_back(line);
    }
    return out;
  }
  std::vector<ManifestEntry> serverEntries() const {
    return readManifestEntries(readFile(dir / "v2/server/Android/1.0.0/files1.txt"),
                               ManifestSource::Server, "files1.txt");
  }
  // What a check must list now: files whose local copy and package copy both differ.
  std::vector<std::string> outdated() const {
    PackageMap shipped;
    readPackageManifest(readFile(app / "package/files1.txt"), "files1.txt", shipped);
    std::vector<std::string> names;
    for (auto& e : serverEntries()) {
      auto local = morvane::md5File(hot / e.fileName);
      if (local.ok() && *local.digest == e.md5) continue;
      auto it = shipped.find(e.fileName);
      if (!local.ok() && it != shipped.end() && it->second.MD5() == e.md5) continue;
      names.push_back(e.fileName);
    }
    return names;
  }
  static std::string listText(const std::vector<std::string>& names) {
    std::string text = "[";
    for (auto& n : names) text += (text.size() > 1 ? "," : "") + n;
    return text + "]";
  }
  static std::size_t temporaryFiles(const fs::path& folder) {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it); ++it)
      if (it->path().filename().string().find(".tmp.") != std::string::npos) ++count;
    return count;
  }
};

TEST_F(ContentUpdateTest, RunUpdatesItsContentAndTheNextStartUsesIt) {
  const std::vector<std::string> expected = outdated();
  ASSERT_EQ(expected.size(), 7u) << listText(expected);  // six blobs and the logic scripts
  auto first = runProcess(argv(), std::chrono::seconds(60));
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find("content v1"), std::string::npos);
  // Redirected, standard error has the scripts' lines but no progress line and no escape codes;
  // the host's own trace about the outside services is in the log file only.
  EXPECT_EQ(first.err.find_first_of("\r\033"), std::string::npos) << first.err;
  const std::string logFile = readFile(data / "logfile0.txt");
  for (const char* trace : {"MAX SDK Initialized", "Received Registration Token"}) {
    EXPECT_EQ(first.err.find(trace), std::string::npos) << first.err;
    EXPECT_NE(logFile.find(trace), std::string::npos) << trace;
  }
  auto seen = events(first.err);
  // The version folder's check and the scene folder's check each report the list so far.
  std::vector<std::string> wanted{"OnResVerify  " + listText(expected),
                                  "OnResVerify  " + listText(expected),
                                  "UpdateReady " + listText(expected) + " 0"};
  std::int64_t total = 0, done = 0;
  for (auto& e : serverEntries())
    if (std::find(expected.begin(), expected.end(), e.fileName) != expected.end()) total += e.size;
  int position = 0;
  for (auto& e : serverEntries()) {
    if (std::find(expected.begin(), expected.end(), e.fileName) == expected.end()) continue;
    ++position;
    done += e.size;
    wanted.push_back("UpdateDownload DOWNLOAD_ING " + e.fileName + " " +
                     std::to_string(e.size / 1024) + ".00KB ");
    wanted.push_back("UpdateProgress " + std::to_string(position) + " 7 <" + e.fileName + "> ");
    wanted.push_back("UpdateDownBytes " + std::to_string(done) + " " + std::to_string(total) + " ");
  }
  wanted.push_back("UpdateFinish DOWNLOAD_SUCCESS ");
  EXPECT_EQ(seen, wanted);
  EXPECT_TRUE(outdated().empty());

  auto second = runProcess(argv(), std::chrono::seconds(60));
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.err.find("content v2"), std::string::npos) << second.err;
  EXPECT_EQ(events(second.err), std::vector<std::string>{"UpdateNotRequired "});
}

TEST_F(ContentUpdateTest, AKilledUpdateLeavesAnInstallThatStartsAndListsExactlyWhatIsLeft) {
  // The third file hangs mid-body; the files after it are fetched ahead and left half done.
  const auto names = outdated();
  ASSERT_GE(names.size(), 4u);
  const std::string hung = "/res/Android/1.0.0/" + names[2];
  server.route(hung,
               {.body = readFile(dir / "v2/server/Android/1.0.0" / names[2]), .stallAfter = 50000});
  // Killed once the files fetched ahead sit staged beside their targets (checked again on every
  // progress report while the third file hangs).
  auto killed = runProcessKilledWhen(argv(), [this](const std::string&, const std::string& err) {
    return err.find("event UpdateProgress 2 ") != std::string::npos && temporaryFiles(hot) > 0;
  });
  ASSERT_EQ(killed.signal, SIGKILL) << killed.err.substr(0, 6000);
  EXPECT_GT(temporaryFiles(hot), 0u);
  server.releaseStalls();
  server.route(hung, {.body = readFile(dir / "v2/server/Android/1.0.0" / names[2])});

  // What the kill left: the first two files are the new ones, the rest is still outdated.
  const auto left = outdated();
  EXPECT_EQ(left, std::vector<std::string>(names.begin() + 2, names.end()));

  auto restarted = runProcess(argv(), std::chrono::seconds(60));
  ASSERT_EQ(restarted.exitCode, 0) << restarted.err;
  EXPECT_NE(restarted.err.find("content v1"), std::string::npos);  // the logic was not in yet
  auto seen = events(restarted.err);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[2], "UpdateReady " + listText(left) + " 0");
  EXPECT_EQ(seen.back(), "UpdateFinish DOWNLOAD_SUCCESS ");
  EXPECT_TRUE(outdated().empty());
  EXPECT_EQ(temporaryFiles(data), 0u);
}

// A number from the environment, or the fallback when it is unset or not a positive number.
unsigned environmentNumber(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  return end != text && *end == '\0' && value > 0 ? static_cast<unsigned>(value) : fallback;
}

struct KillSweepTest : ContentUpdateTest {
  void SetUp() override {
    ContentUpdateTest::SetUp();
    // Every server file as a route sent in small pieces, so the bytes sent mark the kill points.
    const fs::path root = dir / "v2/server";
    for (auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      server.route("/res/" + fs::relative(entry.path(), root).generic_string(),
                   {.body = readFile(entry.path()), .chunkBytes = 16 * 1024});
    }
  }

  // Every file of the hot-update folder but the staged ones is the whole shipped version or the
  // whole new one; returns the first that is neither.
  std::string firstTornFile() const {
    std::map<std::string, std::string> newDigests;
    for (auto& e : serverEntries()) newDigests[e.fileName] = e.md5;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(hot, ec); !ec && it != fs::end(it); ++it) {
      if (!it->is_regular_file()) continue;
      const std::string name = fs::relative(it->path(), hot).generic_string();
      if (it->path().filename().string().find(".tmp.") != std::string::npos) continue;
      const auto digest = morvane::md5File(it->path()).digest;
      auto shipped = morvane::md5File(app / "package" / name);
      const bool isNew = newDigests.count(name) && digest == newDigests[name];
      const bool isOld = shipped.ok() && shipped.digest == digest;
      if (!isNew && !isOld) return name;
    }
    return {};
  }
};

// Runs killed at seeded points of a content update, each by the bytes the server has sent or by
// the events the scripts have seen; after each, the install is whole and the next run finishes
// the update.
TEST_F(KillSweepTest, EveryKillLeavesWholeFilesAndTheNextRunCompletesTheUpdate) {
  const unsigned points = environmentNumber("MORVANE_KILL_POINTS", 10);
  const unsigned seed = environmentNumber("MORVANE_KILL_SEED", 25);
  const std::size_t files = outdated().size();
  ASSERT_GE(files, 4u);

  // An uninterrupted update tells how many bytes and events an update takes.
  std::uint64_t updateBytes = 0;
  server.observeBodyBytes([&](std::uint64_t sent) { updateBytes = sent; });
  auto whole = runProcess(argv(), std::chrono::seconds(60));
  server.observeBodyBytes(nullptr);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  ASSERT_TRUE(outdated().empty());
  std::size_t updateEvents = 0;
  for (std::size_t at = 0; (at = whole.err.find("event ", at)) != std::string::npos; ++at)
    ++updateEvents;
  ASSERT_GT(updateBytes, 1000u);
  ASSERT_GT(updateEvents, 2 * files);

  std::mt19937 random(seed);
  std::size_t midway = 0;  // kills that left some files new and some old
  for (unsigned point = 0; point < points; ++point) {
    fs::remove_all(data);
    // Half the kills follow an event line of the scripts (the installs are reported by them; the
    // run may be a little further on by then), half a byte the server sent (most land while files
    // are still arriving).
    const bool byEvent = random() % 2 == 0;
    const std::size_t afterEvent = 1 + random() % (updateEvents - 1);
    const std::uint64_t atByte = 1 + random() % (updateBytes - 1);
    const std::string where =
        byEvent ? "after event " + std::to_string(afterEvent) : "at byte " + std::to_string(atByte);
    SCOPED_TRACE("point " + std::to_string(point) + " (seed " + std::to_string(seed) +
                 "): " + where);

    ChildProcess child(argv());
    std::atomic<bool> fired{false};
    const pid_t pid = child.pid();
    if (byEvent) {
      for (std::size_t seen = 0; seen < afterEvent; ++seen)
        child.waitForLine("event ", std::chrono::seconds(30), ChildProcess::Stream::Err);
      child.signal(SIGKILL);
    } else {
      server.observeBodyBytes([&fired, pid, atByte](std::uint64_t sent) {
        if (sent >= atByte && !fired.exchange(true)) ::kill(pid, SIGKILL);
      });
    }
    auto killed = child.wait(std::chrono::seconds(30));
    server.observeBodyBytes(nullptr);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err.substr(0, 4000);
    EXPECT_EQ(firstTornFile(), "");
    const std::size_t left = outdated().size();
    if (left > 0 && left < files) ++midway;

    auto next = runProcess(argv(), std::chrono::seconds(60));
    ASSERT_EQ(next.exitCode, 0) << next.err.substr(0, 4000);
    EXPECT_TRUE(outdated().empty()) << listText(outdated());
    EXPECT_EQ(firstTornFile(), "");
    EXPECT_EQ(temporaryFiles(data), 0u);
    const auto seen = events(next.err);
    ASSERT_FALSE(seen.empty());
    // A run killed after its last install leaves nothing to do.
    EXPECT_EQ(seen.back(), left == 0 ? "UpdateNotRequired " : "UpdateFinish DOWNLOAD_SUCCESS ");
  }
  // The seeded points reach into the installs, not only the transfers before them.
  if (points >= 10) {
    EXPECT_GT(midway, 0u);
  }
}

}  // namespace
