/*
 * Runs the built morvane program as a child process and judges it from outside, by its exit
 * status, its output and the files it leaves. Most tests prepare an application or device profile
 * in a temporary folder, run the command to its end and look for phrases in the error output. The
 * signal tests instead keep a child running, wait for a line its scripts print and only then send
 * a signal, so that the signal meets a known state. Folders shared by several runs in one test are
 * part of what is tested, for example a preference counted up across two runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <signal.h>

#include "engine/preferences.h"
#include "tests/support/child_process.h"
#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using morvane::testing::ChildProcess;
using morvane::testing::copyTree;
using morvane::testing::morvaneBinary;
using morvane::testing::readFile;
using morvane::testing::runProcess;
using morvane::testing::TempDir;
using morvane::testing::writeFile;
namespace fs = std::filesystem;

namespace {
const std::string kMinimal = std::string(MORVANE_SOURCE_DIR) + "/tests/fixtures/apps/minimal";

// How many lines of the text hold the part.
int linesWith(const std::string& text, const std::string& part) {
  // Each match moves the search past itself, so two matches on one line count twice. The part must
  // not be empty, or the position would never advance.
  int count = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
    ++count;
  return count;
}
}  // namespace

TEST(MorvaneRun, RunsFramesAndExitsZeroMakingTheDataFolder) {
  TempDir dir;
  auto data = dir / "data";
  auto r =
      runProcess({morvaneBinary(), "run", kMinimal, "--data", data.string(), "--frames", "30"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("frame limit reached after 30 frames"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(data / morvane::engine::Preferences::kFileName));

  // The second run starts on the data folder the first one made. Its limit is given as time: 2
  // seconds at 30 frames a second come to the 60 frames expected below.
  r = runProcess(
      {morvaneBinary(), "run", kMinimal, "--data", data.string(), "--seconds", "2", "--fps", "30"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("after 60 frames"), std::string::npos) << r.err;
}

TEST(MorvaneRun, QuitCodeBecomesTheExitStatusOrAFailureWhenNoStatusCanHoldIt) {
  TempDir dir;
  struct Case {
    // A process status keeps only the low 8 bits of a code, so 256 and -256 would both turn into 0
    // and look like success, and -1 into 255. Codes outside 0..255 therefore end as 1, and the
    // closing line still names the real code.
    int code, status;
    std::string line;
  };
  const Case cases[] = {
      {5, 5, "the application quit after"},
      {255, 255, "the application quit after"},
      {256, 1, "the application quit with code 256, outside 0..255 after"},
      {-256, 1, "the application quit with code -256, outside 0..255 after"},
      {-1, 1, "the application quit with code -1, outside 0..255 after"},
  };
  for (const auto& c : cases) {
    // For code 5 the pieces join to one timeline entry that quits with 5 at 0.5. The command has
    // no frame limit, so this event is what ends the run.
    writeFile(dir / "profile.json", R"({"timeline": [{"at": 0.5, "event": "quit", "code": )" +
                                        std::to_string(c.code) + "}]}");
    auto r = runProcess({morvaneBinary(), "run", kMinimal, "--data", (dir / "d").string(),
                         "--profile", (dir / "profile.json").string()});
    EXPECT_EQ(r.exitCode, c.status) << c.code << r.err;
    EXPECT_NE(r.err.find("run ended: " + c.line), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("exit status " + std::to_string(c.status) + "\n"), std::string::npos)
        << r.err;
  }
}

TEST(MorvaneRun, SnapshotsAreWrittenAtTheirFramesInTheScreensSize) {
  TempDir dir;
  writeFile(dir / "profile.json", R"({"screen": {"width": 320, "height": 480}})");
  const auto shot = (dir / "two.png").string();
  auto r =
      runProcess({morvaneBinary(), "run", kMinimal, "--data", (dir / "d").string(), "--profile",
                  (dir / "profile.json").string(), "--frames", "3", "--snapshot", "2:" + shot});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("snapshot of frame 2 written to " + shot), std::string::npos) << r.err;
  // The PNG header holds the size: width and height big-endian at bytes 16 and 20.
  std::ifstream in(shot, std::ios::binary);
  // Exactly the 24 bytes up to the end of the height. A missing or shorter file makes the read
  // fail, which the assertion below catches before the bytes are used.
  std::string head(24, '\0');
  in.read(head.data(), 24);
  ASSERT_TRUE(in) << "no PNG written";
  auto be32 = [&](int at) {
    // The casts keep bytes from 128 up from turning negative where char is signed. A height of 480
    // is stored as 0, 0, 1, 224 and gives 256 + 224; with a negative last byte the result would be
    // wrong.
    return (static_cast<unsigned char>(head[at]) << 24) |
           (static_cast<unsigned char>(head[at + 1]) << 16) |
           (static_cast<unsigned char>(head[at + 2]) << 8) |
           static_cast<unsigned char>(head[at + 3]);
  };
  // A PNG file starts with one non-text byte, so the letters begin at position 1.
  EXPECT_EQ(head.substr(1, 3), "PNG");
  EXPECT_EQ(be32(16), 320);
  EXPECT_EQ(be32(20), 480);

  // A file that cannot be written fails the run; a frame never reached is only said.
  r = runProcess({morvaneBinary(), "run", kMinimal, "--data", (dir / "d").string(), "--frames", "2",
                  "--snapshot", "5:" + (dir / "late.png").string(), "--snapshot",
                  "1:" + (dir / "no" / "such.png").string()});
  // The folder "no" does not exist, so the snapshot of frame 1 cannot be written, and that alone
  // makes the status 2. The run still goes on to its limit of 2 frames.
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("snapshot of frame 5 not taken: the run ended first"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("snapshot of frame 1 failed"), std::string::npos) << r.err;
  // The closing line gives the status the run ends with.
  EXPECT_NE(r.err.find("run ended: frame limit reached (a snapshot failed) after 2 frames"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("exit status 2\n"), std::string::npos) << r.err;
  // Guards against a closing line that reports success before the failed snapshot is counted.
  EXPECT_EQ(r.err.find("exit status 0"), std::string::npos) << r.err;
}

TEST(MorvaneRun, BadInputGetsAClearMessageAndItsStatus) {
  TempDir dir;
  writeFile(dir / "broken/app.json", "{\"version\": 1}");
  writeFile(dir / "bad-profile.json", R"({"screen": {"width": "x"}})");
  writeFile(dir / "huge-screen.json", R"({"screen": {"width": 100000, "height": 100000}})");
  writeFile(dir / "bad-services.json", R"({"services": {"push": {"checkDelay": "x"}}})");
  struct Case {
    std::vector<std::string> args;
    // In these cases 2 goes with an application folder or profile that cannot be used, and 64 with
    // a command line that cannot be. Scripts that start the program can tell the two apart, so a
    // new case should keep to the split.
    int status;
    std::string message;
  };
  const std::string data = (dir / "d").string();
  const Case cases[] = {
      {{"run", (dir / "nowhere").string()}, 2, "application folder not found"},
      {{"run", dir.path().string()}, 2, "app.json: missing application manifest"},
      {{"run", (dir / "broken").string()}, 2, "\"version\" must be a string"},
      {{"run", kMinimal, "--data", data, "--profile", (dir / "bad-profile.json").string()},
       2,
       "\"screen.width\" must be an integer"},
      {{"run", kMinimal, "--data", data, "--profile", (dir / "huge-screen.json").string(),
        "--snapshot", "1:" + (dir / "huge.png").string()},
       2,
       "huge-screen.json: device profile key \"screen.width\" must be from 1 to 8192 (got 100000)"},
      {{"run", kMinimal, "--data", data, "--profile", (dir / "bad-services.json").string()},
       2,
       "morvane: fatal: " + (dir / "bad-services.json").string() +
           ": device profile key \"services.push.checkDelay\" must be a number"},
      {{"run", kMinimal, "--frames", "0"}, 64, "--frames"},
      {{"run", kMinimal, "--frames", "3", "--seconds", "1"}, 64, "excludes"},
      {{"run", kMinimal, "--snapshot", "nonsense"}, 64, "expected FRAME:FILE.png"},
      {{"run", kMinimal, "--view", "65536"}, 64, "--view: expected a port 0..65535, got \"65536\""},
      {{"run", kMinimal, "--view", "-1"}, 64, "--view"},
      {{"run"}, 64, "APP is required"},
      {{"frobnicate"}, 64, ""},
  };
  for (auto& c : cases) {
    std::vector<std::string> argv{morvaneBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = runProcess(argv);
    EXPECT_EQ(r.exitCode, c.status) << c.args[0] << " " << r.err;
    // Both streams are searched together, so a case does not fix which of them carries the
    // message.
    EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.err;
  }
}

TEST(MorvaneRun, HelpAndVersion) {
  auto r = runProcess({morvaneBinary(), "--version"});
  EXPECT_EQ(r.exitCode, 0);
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(r.out.rfind("morvane ", 0), 0u) << r.out;
  r = runProcess({morvaneBinary(), "run", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("--realtime"), std::string::npos);
}

TEST(MorvaneRun, AnApplicationThatCannotStartNamesWhatIsMissingAndMakesNothing) {
  struct Case {
    std::string remove;  // below the application folder
    std::string message;
  };
  const Case cases[] = {
      {"package", "package: the package content folder"},
      {"package/PackageAssets", "package/PackageAssets: the bundle manifest"},
      {"resources/AppConst.json", "resources/AppConst.json: the configuration template"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that a data folder made in one case could not hide or cause a
    // failure in the next.
    TempDir dir;
    const auto app = dir / "app";
    copyTree(kMinimal, app);
    // Removes a whole folder or a single file alike, which the cases need.
    fs::remove_all(app / c.remove);
    auto r = runProcess({morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(),
                         "--frames", "30"});
    EXPECT_EQ(r.exitCode, 2) << c.remove << r.err;
    EXPECT_NE(r.err.find("morvane: fatal: missing " + (app / c.remove).string() + ": "),
              std::string::npos)
        << r.err;
    // Only one missing item is reported. Without "package" its PackageAssets is gone too, yet a
    // single message is expected.
    EXPECT_EQ(linesWith(r.err, "missing"), 1) << r.err;
    EXPECT_EQ(r.err.find("run ended"), std::string::npos) << r.err;
    // The check has to come before the data folder is made, so a failed start leaves nothing
    // behind.
    EXPECT_FALSE(fs::exists(dir / "data")) << c.remove;
  }
}

TEST(MorvaneRun, ADebugApplicationRunsItsScriptsOnThePackageOfAnEmptySource) {
  TempDir dir;
  fs::create_directories(dir / "empty");
  auto packed = runProcess(
      {morvaneBinary(), "pack", (dir / "empty").string(), (dir / "out").string(), "--quiet"});
  // The application below is built from this package, so the test cannot go on without it.
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  const auto app = dir / "app";
  writeFile(app / "app.json", R"({"version": "1.0.0", "identifier": "com.example.debug"})");
  copyTree(dir / "out/package", app / "package");
  writeFile(app / "assets/Morvane/Lua/Main.lua", "function Main() print('debug Main') end\n");
  // Quitting with 7 shows that the script really ran: a run that merely reaches its frame limit
  // ends with 0, as the second run does.
  writeFile(app / "assets/Morvane/Lua/Logic/PGame.lua",
            "PGame = {Start = function() print('debug PGame.Start') Engine.Application.Quit(7) "
            "end}\n");
  auto run = [&] {
    // The frame limit ends the run when no script is found to call Quit.
    return runProcess({morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(),
                       "--frames", "120"});
  };

  writeFile(app / "resources/AppConst.json", R"({"PublishMode": "Debug", "LuaBundleMode": false})");
  auto r = run();
  EXPECT_EQ(r.exitCode, 7) << r.err;
  // Matching across the line break shows that Main comes first and that no other log line stands
  // between the two.
  EXPECT_NE(r.err.find("debug Main\n[Log] debug PGame.Start"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("LuaBundleMode"), std::string::npos) << "no advice needed: " << r.err;

  // Bundle mode left on: the scripts cannot be found, and the log says what to set.
  writeFile(app / "resources/AppConst.json", R"({"PublishMode": "Debug"})");
  r = run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("debug Main"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("set \"LuaBundleMode\": false in resources/AppConst.json to read them "
                       "from " +
                       (app / "assets/Morvane/Lua").string()),
            std::string::npos)
      << r.err;
}

struct MorvaneRunSignals : ::testing::Test {
  TempDir dir;
  // Built from dir, which must stay declared above it, because members are initialized in the
  // order of their declaration.
  fs::path app = dir / "app";
  fs::path data = dir / "data";

  // The minimal application, with scripts that store a preference, make an object bound to a
  // table, say they run, and never quit; onDestroy is the body of that table's OnDestroy hook.
  void prepare(const std::string& onDestroy) {
    // The copy comes first, so that the files written next replace or add to those of the minimal
    // application.
    copyTree(kMinimal, app);
    morvane::testing::writeManifestBundle(app / "package/PackageAssets", {{"keeper.brik", {}}});
    morvane::testing::writeBundle(
        app / "package/keeper.brik",
        {{"Keeper", morvane::engine::AssetKind::Template, R"({"name": "Keeper"})"}});
    // The onDestroy text is pasted into the Lua source and must be whole statements. Start stores
    // the raised "Runs" before it asks for the object, and "signals: running" is printed from the
    // load callback, so whoever has seen that line knows the preference call was already made.
    writeFile(app / "assets/Morvane/Lua/Logic/PGame.lua", R"(PGame = {}
Keeper = {}
function Keeper:OnDestroy()
)" + onDestroy + R"(
end
function PGame.Start()
  Engine.Prefs.SetInt("Runs", Engine.Prefs.GetInt("Runs") + 1)
  Morvane.LuaHelper.GetResManager():LoadUIPrefab("keeper", "Keeper",
    Engine.SceneObject.Create("Root"), Keeper, function() print("signals: running") end)
end
)");
  }
  // Gives no frame or time limit, so the run lasts until a signal stops it.
  std::vector<std::string> argv() const {
    return {morvaneBinary(), "run", app.string(), "--data", data.string()};
  }
};

TEST_F(MorvaneRunSignals, TheFirstSignalStopsThroughTheQuitPathAndClosesTheStoredPreferences) {
  prepare("  print('signals: keeper destroyed')");
  // The status is 128 plus the signal number, as shells report it: 15 for SIGTERM gives 143, 2 for
  // SIGINT gives 130.
  const std::pair<int, int> signals[] = {{SIGTERM, 143}, {SIGINT, 130}};
  for (const auto& [signal, status] : signals) {
    ChildProcess child(argv());
    ASSERT_NE(
        child.waitForLine("signals: running", std::chrono::seconds(20), ChildProcess::Stream::Err),
        "");
    // Sent only after the scripts have reported in. An earlier signal could arrive before the
    // object exists, and its OnDestroy would then have nothing to print.
    child.signal(signal);
    auto r = child.wait(std::chrono::seconds(20));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, status) << r.err;
    EXPECT_NE(r.err.find(signal == SIGTERM ? "run ended: stopped by SIGTERM after "
                                           : "run ended: stopped by SIGINT after "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("exit status " + std::to_string(status) + "\n"), std::string::npos)
        << r.err;
    // The shutdown order held: the scripts' objects, the interpreter, the game manager, the log.
    const auto log = readFile(data / "logfile0.txt");
    // The last match is taken because both passes use the same data folder, so lines left by an
    // earlier pass would not be mistaken for this one's.
    const auto keeper = log.rfind("signals: keeper destroyed");
    const auto closed = log.rfind("LuaManager: interpreter closed");
    const auto destroyed = log.rfind("~GameManager was destroyed");
    // The three must be found before they are compared: npos is the largest position, so a missing
    // later line would otherwise pass as being in order.
    ASSERT_NE(keeper, std::string::npos) << log;
    ASSERT_NE(closed, std::string::npos) << log;
    ASSERT_NE(destroyed, std::string::npos) << log;
    EXPECT_LT(keeper, closed);
    EXPECT_LT(closed, destroyed);
    // Closed, so checkpointed: nothing beside the file, which holds what the scripts stored.
    EXPECT_TRUE(fs::exists(data / "preferences.sqlite"));
    // SQLite removes these two files when the last connection closes properly; a process that ends
    // without closing can leave them. They are checked before the test opens the preferences
    // itself, which could create them again.
    EXPECT_FALSE(fs::exists(data / "preferences.sqlite-wal"));
    EXPECT_FALSE(fs::exists(data / "preferences.sqlite-shm"));
  }
  auto prefs = morvane::engine::Preferences::open(data).value();
  // Each pass adds one, so 2 shows that the first pass's value was stored and that the second read
  // it back.
  EXPECT_EQ(prefs->getInt("Runs"), 2);
}

TEST_F(MorvaneRunSignals, ASecondSignalEndsAStuckShutdownAtOnce) {
  // The endless loop keeps the shutdown inside the OnDestroy hook, after it has printed the line
  // the test waits for.
  prepare("  print('signals: stuck in shutdown')\n  while true do end");
  ChildProcess child(argv());
  ASSERT_NE(
      child.waitForLine("signals: running", std::chrono::seconds(20), ChildProcess::Stream::Err),
      "");
  child.signal(SIGTERM);
  // The second signal must wait for this line, so that it arrives when the first has already
  // started the shutdown and the hook is running.
  ASSERT_NE(child.waitForLine("signals: stuck in shutdown", std::chrono::seconds(20),
                              ChildProcess::Stream::Err),
            "");
  child.signal(SIGTERM);
  auto r = child.wait(std::chrono::seconds(20));
  EXPECT_FALSE(r.timedOut);
  // The status is the same as for a shutdown that finishes; only the message below tells the two
  // apart.
  EXPECT_EQ(r.exitCode, 143) << r.err;
  EXPECT_NE(r.err.find("second signal: ending at once"), std::string::npos) << r.err;
}
