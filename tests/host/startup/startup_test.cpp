// The start-up chain end to end: morvane run on fixture apps, in debug and release mode.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

using namespace morvane::testing;
using morvane::engine::AssetKind;

namespace {
// Runs small fixture apps with the real binary as a child process and judges each run from
// outside, by its exit code, the log text on standard error, the files it leaves and the requests
// a loopback server receives. A test calls prepare() to lay down a fixture and its settings, then
// adds or removes scripts, bundles and manifests, then calls run(). Scripts answer through print()
// and the number they pass to Quit. Runs within one test share the app and data folders, which is
// how later starts and version changes are staged.
const std::filesystem::path kFixtures =
    std::filesystem::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps";

// GoogleTest builds a new object for each test, so no test sees another's app folder, data or
// trace requests.
struct StartupTest : ::testing::Test {
  TempDir dir;
  // Members initialize in declaration order: the certificate files go into dir and the server
  // takes the certificate, so these three must stay in this order.
  TlsFiles tls = makeSelfSignedCertificate(dir.path());
  TestHttpServer trace{tls};
  std::filesystem::path app = dir / "app";

  void SetUp() override { trace.route("/maven-logwriter/trace/log/tarnwick/ver1", {.body = "ok"}); }

  // The fixture app with settings pointing the servers at loopback.
  void prepare(const std::string& fixture, const std::string& appConst) {
    copyTree(kFixtures / fixture, app);
    std::string settings = R"("settings": {"traceHost": "127.0.0.1:)" +
                           std::to_string(trace.port()) + R"(", "caFile": ")" +
                           tls.certificate.string() + R"("})";
    // appConst is the inside of a JSON object without braces. With "LuaBundleMode": false the file
    // becomes {"LuaBundleMode": false, "settings": {...}}; when it is empty the comma goes too,
    // since a leading comma would not parse.
    writeFile(app / "resources/AppConst.json",
              "{" + appConst + (appConst.empty() ? "" : ", ") + settings + "}");
  }

  // Limits the run itself to 5 seconds through --seconds and leaves the whole process a wider 60;
  // extra arguments follow the fixed ones.
  ProcessResult run(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{morvaneBinary(),         "run",       app.string(), "--data",
                                  (dir / "data").string(), "--seconds", "5"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return runProcess(argv, std::chrono::seconds(60));
  }
};

// Serves the debug-mode tests, which take their scripts from loose files under assets, so the
// manifest has no bundles to name.
void writeEmptyManifest(const std::filesystem::path& app) {
  writeManifestBundle(app / "package/PackageAssets", {});
}
}  // namespace

TEST_F(StartupTest, DebugModeRunsMainThenPGameAndDeliversEvents) {
  prepare("debug_start", R"("PublishMode": "Debug", "LuaBundleMode": false)");
  writeEmptyManifest(app);
  // The pause begins at 1.0 and lasts 2, so the resume event falls at 3.0, inside the 5 seconds
  // that run() allows.
  writeFile(dir / "profile.json",
            R"({"timeline": [{"at": 0.5, "event": "orientation", "value": "LandscapeLeft"},
                                                  {"at": 1.0, "event": "pause", "duration": 2}]})");
  auto r = run({"--profile", (dir / "profile.json").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string& out = r.err;  // print() goes to the engine log
  auto main = out.find("Main called");
  auto start = out.find("PGame.Start: platform Android");
  // find() gives npos, the largest size_t, for absent text, so a missing second marker would pass
  // EXPECT_LT. The asserts on both positions therefore come before the order check.
  ASSERT_NE(main, std::string::npos) << out << r.err;
  ASSERT_NE(start, std::string::npos) << out << r.err;
  EXPECT_LT(main, start);
  EXPECT_NE(out.find("debug mode true, scene version 1"), std::string::npos) << out;
  EXPECT_NE(out.find("event OnOrientationChanged LandscapeLeft"), std::string::npos) << out;
  EXPECT_NE(out.find("event OnApplicationPause true"), std::string::npos) << out;
  EXPECT_NE(out.find("event OnApplicationPause false"), std::string::npos) << out;
  EXPECT_NE(r.err.find("the application quit"), std::string::npos) << r.err;

  // The outside services were started in order, as the journal of the run shows.
  auto journal = readFile(dir / "data/sdk-journal.jsonl");
  auto crash = journal.find(R"("service":"crashReporting","call":"init")");
  auto attribution = journal.find(R"("service":"attribution","call":"startSdk")");
  auto push = journal.find(R"("service":"push","call":"checkAndFixDependenciesAsync")");
  ASSERT_NE(crash, std::string::npos) << journal;
  ASSERT_NE(attribution, std::string::npos) << journal;
  ASSERT_NE(push, std::string::npos) << journal;
  EXPECT_LT(crash, attribution);
  EXPECT_LT(attribution, push);

  // Shutdown: the interpreter closes, then the game manager's last line, in the log file.
  auto log = readFile(dir / "data/logfile0.txt");
  auto closed = log.find("LuaManager: interpreter closed");
  auto destroyed = log.find("~GameManager was destroyed");
  ASSERT_NE(closed, std::string::npos) << log;
  ASSERT_NE(destroyed, std::string::npos) << log;
  EXPECT_LT(closed, destroyed);

  // The trace reached the loopback server as a form post.
  auto requests = trace.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // With position 0, rfind can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(requests[0].body.rfind("message=event_time:", 0), 0u) << requests[0].body;
  EXPECT_NE(requests[0].body.find(",app_ver:1.0.0,os:Android,"), std::string::npos);
  EXPECT_NE(requests[0].body.find(",event:open_to_splash_page, arg:1"), std::string::npos);
}

TEST_F(StartupTest, ReleaseModeReadsScriptsFromTheListedLuaBundles) {
  prepare("release_start", "");
  auto lua = app / "package/lua";
  writeBundle(lua / "lua.brik",
              {{"Main.lua.bytes", AssetKind::Text, "function Main() print('release Main') end"}});
  writeBundle(lua / "lua_logic.brik", {{"PGame.lua.bytes", AssetKind::Text,
                                        "PGame = {Start = function() print('release PGame.Start') "
                                        "Engine.Application.Quit(4) end}"}});
  writeManifestBundle(app / "package/PackageAssets", {{"lua.brik", {}}, {"lua_logic.brik", {}}});
  auto r = run();
  // Quit(4) sits in the bundled PGame.Start, so this code shows that the script was reached and
  // its number passed on. A 0 could also come from a run that never called Quit.
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("release Main\n[Log] release PGame.Start"), std::string::npos) << r.err;
  // Unpacking put the bundle list into this version's hot-update folder.
  EXPECT_TRUE(std::filesystem::exists(dir / "data/morvane/streaming/2_0_1/lua/lua_bundles.txt"));
}

TEST_F(StartupTest, ReleaseStartReachesMainInTheFewestFrames) {
  // A first start copies the bundle list, waits a frame and to the end of it, then reads the
  // manifest and the Lua bundles in place. A later start has nothing to copy: the manifest read
  // takes the frame the game manager's creation needs to end.
  prepare("release_start", "");
  auto lua = app / "package/lua";
  writeBundle(lua / "lua.brik",
              {{"Main.lua.bytes", AssetKind::Text,
                "function Main() print('Main at frame ' .. Engine.Time.frameCount) end"}});
  std::map<std::string, std::vector<std::string>> manifest{{"lua.brik", {}},
                                                           {"lua_logic.brik", {}}};
  // Twenty extra bundles make a wait per bundle visible: at even one frame each, Main would come
  // around frame 20 or later instead of frame 2.
  for (int i = 0; i < 20; ++i) {
    const std::string name = "lua_f" + std::to_string(i) + ".brik";
    writeBundle(lua / name, {{"S.lua.bytes", AssetKind::Text, "return 1"}});
    manifest[name] = {};
  }
  writeBundle(lua / "lua_logic.brik", {{"PGame.lua.bytes", AssetKind::Text,
                                        "PGame = {Start = function() Engine.Application.Quit(0) "
                                        "end}"}});
  writeManifestBundle(app / "package/PackageAssets", manifest);
  std::string list = "# Lua bundles\nlua/lua.brik\nlua/lua_logic.brik\n";
  for (int i = 0; i < 20; ++i) list += "lua/lua_f" + std::to_string(i) + ".brik\n";
  writeFile(lua / "lua_bundles.txt", list);
  auto first = run();
  EXPECT_EQ(first.exitCode, 0) << first.err;
  // The newline closes the number, so frame 20 or 21 cannot pass as frame 2.
  EXPECT_NE(first.err.find("Main at frame 2\n"), std::string::npos) << first.err;
  auto second = run();
  EXPECT_NE(second.err.find("Main at frame 2\n"), std::string::npos) << second.err;
}

TEST_F(StartupTest, ScriptsOpenAndCloseFurtherLuaBundles) {
  prepare("release_start", "");
  auto lua = app / "package/lua";
  writeBundle(lua / "lua.brik", {{"Main.lua.bytes", AssetKind::Text, "function Main() end"}});
  // Extra/Thing in the script below is this bundle's entry Thing.lua.bytes: the folder selects
  // lua_extra and the last part selects the script.
  writeBundle(lua / "lua_extra.brik",
              {{"Thing.lua.bytes", AssetKind::Text, "print('extra script ran')"}});
  // The steps run inside the first load's callback. The bundle is already open when the nested
  // load is requested, so that callback must run at once, ahead of the removal; put off to a later
  // frame, its line would follow the removal message and break the order checked below. pcall
  // catches the failing DoFile, so the script can print the error and still reach Quit.
  writeBundle(lua / "lua_logic.brik", {{"PGame.lua.bytes", AssetKind::Text, R"(
PGame = {}
function PGame.Start()
  local lm = Morvane.LuaHelper.GetLuaManager()
  lm:LoadLuaBundle("lua/lua_extra.brik", function(name)
    print("loaded " .. name)
    lm:DoFile("Extra/Thing")
    lm:LoadLuaBundle("lua/lua_extra.brik", function() print("again at once") end)
    lm:RemoveLuaBundle("lua/lua_extra.brik")
    local ok, err = pcall(function() lm:DoFile("Extra/Thing") end)
    print("after removal: " .. tostring(err))
    Engine.Application.Quit(0)
  end)
end
)"}});
  writeManifestBundle(app / "package/PackageAssets",
                      {{"lua.brik", {}}, {"lua_logic.brik", {}}, {"lua_extra.brik", {}}});
  auto r = run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto loaded = r.err.find("loaded lua/lua_extra.brik");
  auto ran = r.err.find("extra script ran");
  auto again = r.err.find("again at once");
  auto removed = r.err.find("after removal: cannot open Extra/Thing: No such file or directory");
  ASSERT_NE(loaded, std::string::npos) << r.err;
  ASSERT_NE(ran, std::string::npos) << r.err;
  ASSERT_NE(again, std::string::npos) << r.err;
  ASSERT_NE(removed, std::string::npos) << r.err;
  EXPECT_LT(loaded, ran);
  EXPECT_LT(ran, again);
  EXPECT_LT(again, removed);
}

TEST_F(StartupTest, ANewApplicationVersionEmptiesOldHotUpdateFolders) {
  prepare("release_start", "");
  auto lua = app / "package/lua";
  writeBundle(lua / "lua.brik", {{"Main.lua.bytes", AssetKind::Text, "function Main() end"}});
  writeBundle(lua / "lua_logic.brik",
              {{"PGame.lua.bytes", AssetKind::Text,
                "PGame = {Start = function() Engine.Application.Quit(0) end}"}});
  writeManifestBundle(app / "package/PackageAssets", {{"lua.brik", {}}, {"lua_logic.brik", {}}});
  auto streaming = dir / "data/morvane/streaming";
  ASSERT_EQ(run().exitCode, 0);
  writeFile(streaming / "2_0_1/ui/old.brik", "downloaded for 2.0.1");
  ASSERT_EQ(run().exitCode, 0);  // same version: nothing deleted
  EXPECT_TRUE(std::filesystem::exists(streaming / "2_0_1/ui/old.brik"));
  // Only the version in app.json changes; the package and data folder stay as they were. The
  // folder name is the version with underscores for dots, so 2.0.2 uses 2_0_2.
  writeFile(app / "app.json",
            R"({"version": "2.0.2", "identifier": "com.morvane.fixture.release"})");
  auto r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(streaming / "2_0_1/ui/old.brik"));
  EXPECT_FALSE(std::filesystem::exists(streaming / "2_0_1/lua/lua_bundles.txt"));
  EXPECT_TRUE(std::filesystem::exists(streaming / "2_0_2/lua/lua_bundles.txt"));
}

TEST_F(StartupTest, ScriptsDriveFramesAndStepwiseTasks) {
  prepare("debug_start", R"("PublishMode": "Debug", "LuaBundleMode": false)");
  writeEmptyManifest(app);
  // Quit(frames) carries the counter out as the exit code. coroutine.step() lets one more update
  // pass between the print and Quit, hence 10 in the log but 11 at exit.
  writeFile(app / "assets/Morvane/Lua/Logic/PGame.lua", R"(
PGame = {}
local frames = 0
function PGame.Start()
  local looper = Morvane.LuaHelper.GetLuaManager():GetLuaLooper()
  looper:AddUpdate(function() frames = frames + 1 end)
  coroutine.start(function()
    coroutine.wait(0.5)
    print("frames after half a second: " .. frames)
    coroutine.step()
    Engine.Application.Quit(frames)
  end)
end
)");
  // The rate is set here because both expected counts derive from it; at 40 they would be 20 and
  // 21.
  auto r = run({"--fps", "20"});
  // 0.5 s at 20 frames a second is 10 frames after the task started, then one more.
  EXPECT_NE(r.err.find("frames after half a second: 10"), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 11) << r.err;
}

TEST_F(StartupTest, ScriptErrorsAreLoggedWithTracebackAndStrictEndsTheRun) {
  prepare("debug_start", R"("PublishMode": "Debug", "LuaBundleMode": false)");
  writeEmptyManifest(app);
  // The error is raised beneath a host call (Util.CallMethod) and still has one traceback, with
  // the failing line and the caller's.
  writeFile(app / "assets/Morvane/Lua/Logic/PGame.lua", R"(PGame = {}
Inner = {}
function Inner.Boom()
  local t = nil
  return t.field
end
function PGame.Start()
  Morvane.Util.CallMethod("Inner", "Boom")
end
)");
  auto relaxed = run();
  // The error ends PGame.Start but not the run, which still finishes with 0.
  EXPECT_EQ(relaxed.exitCode, 0) << relaxed.err;
  // Counts the occurrences of a text. Exact counts matter because the error passes up through a
  // host call as well as PGame.Start, and a second report on the way would go unnoticed by a plain
  // find.
  auto count = [&](const std::string& part) {
    std::size_t n = 0;
    for (auto at = relaxed.err.find(part); at != std::string::npos;
         at = relaxed.err.find(part, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("attempt to index local 't'"), 1u) << relaxed.err;
  EXPECT_EQ(count("stack traceback"), 1u) << relaxed.err;
  EXPECT_EQ(count("Logic/PGame:5: in function"), 1u) << relaxed.err;
  EXPECT_EQ(count("Logic/PGame:8: in function"), 1u) << relaxed.err;
  auto strict = run({"--strict"});
  EXPECT_EQ(strict.exitCode, 3) << strict.err;
}

TEST_F(StartupTest, BadStartsGiveClearMessages) {
  prepare("debug_start", R"("PublishMode": "Debug", "LuaBundleMode": false, "Bogus": 1)");
  writeEmptyManifest(app);
  auto r = run();
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("unknown configuration key \"Bogus\""), std::string::npos) << r.err;
  // Checked on the first run, before the later runs that do start can create the data folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "data")) << "a run that cannot start makes nothing";

  prepare("debug_start", R"("PublishMode": "Debug", "LuaBundleMode": false)");
  writeEmptyManifest(app);
  std::filesystem::remove(app / "assets/Morvane/Lua/Main.lua");
  r = run();
  // A missing Main.lua is logged but not fatal: the run reaches its end with 0, unlike the
  // rejected configuration above with its 2.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("cannot open Main.lua: No such file or directory"), std::string::npos)
      << r.err;

  prepare("release_start", "");
  writeManifestBundle(app / "package/PackageAssets", {});
  std::filesystem::remove(app / "package/lua/lua_bundles.txt");
  r = run();
  EXPECT_NE(r.err.find("lua/lua_bundles.txt"), std::string::npos) << r.err;
}
