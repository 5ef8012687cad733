// The content check and update against a real loopback content server with scripted faults. The
// events go to a Lua "PGame"."OnEvent" that writes them down as the scripts see them.
#include "src/content/content_sync.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "engine/component.h"
#include "engine/runtime.h"
#include "engine/web/web_service.h"
#include "luabind/luabind.h"
#include "src/content/content_bindings.h"
#include "src/content/download_manager.h"
#include "src/content/engine_web_fetcher.h"
#include "src/content/manifest_signature.h"
#include "src/content/md5.h"
#include "tests/host/content/trace_lines.h"
#include "tests/support/log_capture.h"
#include "tests/support/refusing_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// A bare component whose one task is to own the check and update tasks the tests start.
class Host : public engine::Component {};

// Each event becomes one line, its name and arguments joined by spaces: a list as [a,b], a single
// record as <a>, the rest through tostring. Count is read under pcall to tell a list from a
// record. select('#') counts nil arguments too, so a missing file shows as "nil", and an empty key
// leaves a trailing space that the tests compare.
constexpr const char* kRecorder = R"(
events = {}
lists = {}
local function show(v)
  if type(v) == 'userdata' then
    local ok, count = pcall(function() return v.Count end)
    if ok and count then
      lists[#lists + 1] = v
      local names = {}
      for i = 0, count - 1 do names[#names + 1] = v[i].FileName end
      return '[' .. table.concat(names, ',') .. ']'
    end
    return '<' .. v.FileName .. '>'
  end
  return tostring(v)
end
PGame = {OnEvent = function(name, ...)
  local parts = {name}
  for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
  events[#events + 1] = table.concat(parts, ' ')
end}
)";

// A server tree made by hand: files and their manifest lines.
struct Folder {
  fs::path root;
  std::vector<ManifestEntry> entries;
  // The manifest entry takes its digest and size from the same bytes that are written, so a folder
  // is consistent until a test changes the file or the entry.
  void add(const std::string& name, const std::string& bytes, bool force = false) {
    writeFile(root / name, bytes);
    entries.push_back({name, md5Hex(bytes), static_cast<std::int32_t>(bytes.size()), force, 0});
  }
  // Writes the entries gathered so far, so it has to come after the last add and after any edit of
  // the entries. Each trailer pair is a scene number and its sub-version.
  void writeManifest(const std::string& name,
                     const std::vector<std::pair<int, int>>& trailer = {}) {
    writeFile(root / name, formatManifest(entries, trailer));
  }
};

// A stamp of 2026-12-24 04:30:12 (minutes, day, 12-hour clock): "2404" reads "404".
constexpr const char* kStampOfTheHourWith404 = "20263024043012";

// Repeatable bytes that depend on the seed, so swapped files show up in their digests. With seed 2
// the first three are 14, 145 and 25 (276 % 251).
std::string payload(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) % 251);
  return bytes;
}

// Joins the parts of a content update without the shared manager: the sync object runs its tasks
// on a host component, fetches through the engine's web service from a loopback server, and sends
// its events to the Lua recorder. Tests lay out server and local files, start a task, step frames
// until a closing event arrives, then compare events, requests and files.
class ContentSyncTest : public ::testing::Test {
 protected:
  ContentSyncTest() {
    bindContentClasses(lua);
    lua.doString(kRecorder, "recorder");
    manager.setFetcher(std::make_shared<EngineWebFetcher>(service));
    // The source reads the member when it is asked, so a test may change the settings after this
    // constructor.
    manager.setSettingsSource([this] { return settings; });
    // The loopback server speaks plain HTTP; tests about the HTTPS attempt turn this back on.
    settings.preferHttps = false;
    settings.retryPause = 0.1;
    settings.stallTimeout = 2.0f;
    host = &runtime.scene().create("host").addComponent<Host>();
    runtime.step();
    // The package and both sub-version maps are handed over here, and tests later read in remote
    // and local what a check has found.
    sync = std::make_unique<ContentSync>(
        *host, manager, package, remote, local,
        [this](const std::string& name, const std::vector<luabind::Value>& args) {
          // The event name goes in front, since the Lua handler takes it as its first argument.
          std::vector<luabind::Value> all{luabind::Value(name)};
          all.insert(all.end(), args.begin(), args.end());
          lua.callFunction("PGame.OnEvent", all);
        });
    // The stamp of the hour on which every address of a check holds "404".
    sync->setStampSource([this] { return stamp; });
    // Addresses below /res/ map onto the "server" folder, so a file for /res/Android/1.0.0/ lies
    // in server/Android/1.0.0.
    server.serveFolder("/res/", dir / "server");
    place.webUrl = server.url("/res");
    place.appVersion = "1.0.0";
    place.configVersion = "1";
    place.sceneVersion = "1";
    // Both folders end in a slash, because the records carry them unchanged as their local path.
    place.dataPath = (dir / "data").string() + "/";
    place.hotDataPath = (dir / "data/streaming/1_0_0").string() + "/";
  }

  // Names a folder as the addresses do, for example "Scene_1". Nothing is created on disk until a
  // file or manifest is written.
  Folder serverFolder(const std::string& name) { return {dir / "server/Android" / name, {}}; }
  fs::path hot(const std::string& name) { return fs::path(place.hotDataPath) / name; }

  // The events without the progress reports sent every 31st frame, which depend on timing.
  std::vector<std::string> orderedEvents() {
    // A byte report is kept when the event kept just before it is a progress report, as it then
    // belongs to a finished file. A second byte report in a row is dropped, and so is one that
    // follows a download's start.
    std::vector<std::string> out;
    for (auto& e : events())
      if (!e.starts_with("UpdateDownBytes") ||
          (!out.empty() && out.back().starts_with("UpdateProgress")))
        out.push_back(e);
    return out;
  }
  // Reads the lines out of Lua one at a time, where the table counts from 1.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    auto count = lua.doString("return #events").at(0).asNumber();
    for (int i = 1; i <= count; ++i)
      out.push_back(lua.doString("return events[" + std::to_string(i) + "]").at(0).asString());
    return out;
  }
  // Empties the lines but not the lists table, so lastList still answers afterwards.
  void clearEvents() { lua.doString("events = {}"); }
  bool lastEventStarts(const std::string& prefix) {
    auto all = events();
    return !all.empty() && all.back().starts_with(prefix);
  }
  // Steps frames until the condition holds or the wall-clock limit passes. The assertion leaves
  // just this helper, so after a time-out the calling test goes on and its own checks fail as
  // well.
  void runUntil(const std::function<bool()>& done, double seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) runtime.step();
    ASSERT_TRUE(done()) << "not done after " << seconds << " s; events so far:\n"
                        << ::testing::PrintToString(events());
  }
  // The closing "UpdateNotRequired " is compared whole, with its empty key. A missing manifest
  // sends the same event with the manifest's name, as in "UpdateNotRequired files1.txt?v=...", and
  // the check still has more to do then.
  void runFullCheck() {
    host->startTask(sync->fullCheck(place));
    runUntil([this] {
      return lastEventStarts("UpdateReady") ||
             (!events().empty() && events().back() == "UpdateNotRequired ");
    });
  }
  // The list of the last list-carrying event, as the scripts hold it.
  UabList lastList() {
    // With no list recorded yet the Lua value is nil, and an empty list is returned. Otherwise the
    // caller gets a copy.
    auto value = lua.doString("return lists[#lists]").at(0);
    auto* list = value.object<UabList>();
    return list ? *list : UabList{};
  }
  // The index counts from zero and names the first file to fetch. The key comes back as the last
  // part of the update's events.
  void runUpdate(UabList list, int index, const std::string& key) {
    host->startTask(sync->update(std::move(list), index, key));
    runUntil([this] { return lastEventStarts("UpdateFinish") || lastEventStarts("UpdateFail"); });
  }

  testing::LogCapture log;
  testing::TraceLines trace;
  testing::TempDir dir;
  testing::TestHttpServer server;
  // Shared by the manager's settings source and the tests; what is written here holds for later
  // requests.
  DownloadSettings settings;
  // The fixture's own manager, so schedules and observers do not leak into tests that use the
  // shared instance.
  DownloadManager manager;
  engine::WebService service;
  engine::Runtime runtime;
  luabind::Interpreter lua;
  // Owned by the runtime's scene, not by the fixture.
  Host* host = nullptr;
  // The files shipped with the application, by name. One whose digest matches the manifest needs
  // no download even if no local copy exists.
  PackageMap package;
  SceneSubversions remote, local;
  // Declared after the manager, the interpreter and the maps it was built with, so it is destroyed
  // before them.
  std::unique_ptr<ContentSync> sync;
  ContentPlace place;
  // The default stamp holds "404", so a check that looked for that number in the address would go
  // wrong in the tests that keep it.
  std::string stamp = kStampOfTheHourWith404;
};

TEST_F(ContentSyncTest, FullCheckListsWhatDiffersFromTheLocalFilesAndThePackage) {
  Folder main = serverFolder("1.0.0");
  // Five cases: a equals its local file, b differs from it, c has no local copy but matches the
  // package, d differs from the package, and e exists nowhere. So b, d and e are listed.
  main.add("a.brik", "same");
  main.add("b.brik", "new b", true);
  main.add("c.brik", "shipped");
  main.add("d.brik", "new d");
  main.add("lua/e.brik", "new e");
  main.writeManifest("files1.txt");
  writeFile(hot("a.brik"), "same");
  writeFile(hot("b.brik"), "old b");
  package.emplace("c.brik", Uab("c.brik", md5Hex("shipped"), false, 7));
  package.emplace("d.brik", Uab("d.brik", md5Hex("old d"), false, 5));

  Folder scenes = serverFolder("Scene_1");
  scenes.add("scene_1/x.brik", "x");
  scenes.add("scene_12/y.brik", "y");   // missing, scene 12: the scripts fetch it on demand
  scenes.add("scene_3/z.brik", "z2");   // revised by sub-version: left to the scripts
  scenes.add("scene_28/w.brik", "w2");  // wrong digest, same sub-version: fetched
  // Scene 3 is at sub-version 2 on the server. Scene 7 has a trailer entry but no files, to show
  // that the trailer is kept by itself.
  scenes.writeManifest("scene_md5", {{3, 2}, {7, 5}});
  // This scene folder has no files_res mark, so its local sub-version reads as 1 against the
  // server's 2.
  writeFile(dir / "data/Scene_1/scene_3/z.brik", "z1");
  writeFile(dir / "data/Scene_1/scene_28/w.brik", "w1");
  // The mark says sub-version 1, the same as the server's value for a scene without a trailer
  // entry. With equal versions the digest decides, and w.brik is listed.
  writeFile(dir / "data/Scene_1/scene_28/files_res", "scene_28\nsubver:1");

  runFullCheck();
  // The list grows from folder to folder: the second report repeats the version folder's files and
  // adds the scene files, and the closing event carries the whole of it. The two spaces after
  // OnResVerify enclose the empty key.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "OnResVerify  [b.brik,d.brik,lua/e.brik]",
                          "OnResVerify  [b.brik,d.brik,lua/e.brik,Scene_1/scene_1/x.brik,"
                          "Scene_1/scene_28/w.brik]",
                          "UpdateReady [b.brik,d.brik,lua/e.brik,Scene_1/scene_1/x.brik,"
                          "Scene_1/scene_28/w.brik] 0"}));
  // The configuration folder is not checked while the local configuration is used.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/res/Android/1.0.0/files1.txt");
  EXPECT_EQ(requests[1].path, "/res/Android/Scene_1/scene_md5");
  for (auto& r : requests) EXPECT_EQ(r.query, "v=" + stamp);

  UabList list = lastList();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].ResPath(), server.url("/res/Android/1.0.0/"));
  EXPECT_EQ(list[0].LocalPath(), place.hotDataPath);
  EXPECT_TRUE(list[0].Force());
  EXPECT_EQ(list[0].FileSize(), 5);
  // The digest is held apart from the MD5 property: that one stays empty on a download record,
  // while expectedMd5 holds what the manifest lists.
  EXPECT_FALSE(list[0].MD5().has_value());
  EXPECT_EQ(list[0].expectedMd5(), md5Hex("new b"));
  // Scene files hang off the platform folder, with "Scene_1/" as part of their name, and are
  // stored under the data folder, not the version's.
  EXPECT_EQ(list[3].ResPath(), server.url("/res/Android/"));
  EXPECT_EQ(list[3].LocalPath(), place.dataPath);
  EXPECT_EQ(sceneSubversionOf(remote, "scene_3"), 2);
  EXPECT_EQ(sceneSubversionOf(remote, "scene_7"), 5);
  // Scene 28 is absent from the trailer, which counts as sub-version 1.
  EXPECT_EQ(sceneSubversionOf(remote, "scene_28"), 1);
  EXPECT_EQ(sceneSubversionOf(local, "scene_3"), 1);
  EXPECT_TRUE(trace.contains("LoadUpdate---->>>" + server.url("/res/Android/1.0.0/")));
  EXPECT_TRUE(trace.contains("verify md5 cost "));

  // Updated, the same check finds nothing more to do.
  clearEvents();
  // The list goes back in just as the scripts received it, so this also proves that its records
  // carry all a download needs.
  runUpdate(list, 0, "");
  EXPECT_EQ(readFile(hot("b.brik")), "new b");
  EXPECT_EQ(readFile(hot("lua/e.brik")), "new e");
  EXPECT_EQ(readFile(dir / "data/Scene_1/scene_28/w.brik"), "w2");
  clearEvents();
  // The scene 3 and scene 12 files are still old or missing at this point, and still the check
  // must report nothing to do, because they are left to the scripts.
  runFullCheck();
  EXPECT_EQ(events(), std::vector<std::string>{"UpdateNotRequired "});
}

TEST_F(ContentSyncTest,
       WithoutLocalConfigTheConfigurationIsCheckedFirstAndMissingManifestsAreNotFailures) {
  // Brings the configuration folder into the check, ahead of the version and scene folders.
  place.useLocalConfig = false;
  Folder config = serverFolder("Config_1");
  config.add("config/rooms.json", "{}");
  config.writeManifest("config_md5");
  // No version folder on the server: 404. The scene manifest fails with a server error.
  server.route("/res/Android/Scene_1/scene_md5", {.status = 500, .body = "busy"});
  runFullCheck();
  // One event for each of the three manifests and one to close: neither the missing nor the
  // failing manifest stops the check, and the file found in the configuration folder is still
  // offered.
  auto all = events();
  ASSERT_EQ(all.size(), 4u) << ::testing::PrintToString(all);
  EXPECT_EQ(all[0], "OnResVerify  [config/rooms.json]");
  EXPECT_EQ(all[1], "UpdateNotRequired files1.txt?v=" + stamp);
  EXPECT_TRUE(all[2].starts_with("UpdateFail nil ")) << all[2];
  EXPECT_NE(all[2].find("HTTP/1.1 500 Internal Server Error"), std::string::npos) << all[2];
  // Only the missing manifest is reported as missing, where a wrong server tree shows.
  EXPECT_EQ(
      log.messages(engine::LogLevel::Warning),
      std::vector<std::string>{"no manifest at " + server.url("/res/Android/1.0.0/files1.txt?v=") +
                               stamp + ": treated as no update"});
  EXPECT_EQ(all[3], "UpdateReady [config/rooms.json] 0");
  auto requests = server.requests();
  // A lower bound, because the manifest answered with status 500 may be requested more than once.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/res/Android/Config_1/config_md5");
  // Configuration files are stored with the version's files, not in the data folder itself.
  EXPECT_EQ(lastList().at(0).LocalPath(), place.hotDataPath);
  EXPECT_TRUE(trace.contains("LoadUpdate---->>>" + server.url("/res/Android/Config_1/")));
}

TEST_F(ContentSyncTest, AFailedManifestFetchIsAFailureWhateverItsAddressHolds) {
  // A port with "404" in its number that refuses connections.
  testing::RefusingPort refusing({4040,  4041,  4042,  4043,  4044,  4045,  4046,  4047,
                                  4048,  4049,  14040, 14041, 14042, 24040, 24041, 34040,
                                  34041, 40400, 40401, 40402, 40403, 40404, 40405, 40406,
                                  40407, 40408, 40409, 44040, 44041, 54040, 54041});
  // Port 0 means that none of the listed numbers could be taken, and the case would then prove
  // nothing.
  ASSERT_NE(refusing.port(), 0) << "no free port with 404 in its number";
  testing::TempDir certificates;
  testing::TestHttpServer untrusted(testing::makeSelfSignedCertificate(certificates.path()));
  server.route("/res/Android/1.0.0/files1.txt", {.status = 500, .body = "busy"});
  server.route("/res/Android/Scene_1/scene_md5", {.status = 500, .body = "busy"});
  // Free of "404", so in the cases that use it the number or the words "not found" come from
  // another part of the address.
  const std::string plainStamp = "20261015101510";
  const struct {
    const char* name;
    std::string webUrl;
    std::string stamp;
    const char* fault;  // in the text the scripts get
  } cases[] = {
      {"stamp with 404, server error", server.url("/res"), kStampOfTheHourWith404, "HTTP/1.1 500"},
      {"port with 404, refused", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/res",
       plainStamp, "Cannot connect"},
      {"path with 404, untrusted certificate", untrusted.url("/res404"), plainStamp, "SSL"},
      {"path with not found, malformed", server.url("/res/not found"), plainStamp, "Malformed"},
      // Headers, then silence: three attempts of the stall time-out each.
      {"path with 404, stalled", server.url("/res404"), plainStamp, "Timeout"},
  };
  for (const char* manifest :
       {"/res404/Android/1.0.0/files1.txt", "/res404/Android/Scene_1/scene_md5"})
    server.route(manifest, {.body = "a.brik|0|1", .stallAfter = 0});
  // Three attempts per manifest stall in the last case, so the default of 2 seconds would make it
  // slow.
  settings.stallTimeout = 0.3f;
  // Otherwise a retry could reach the untrusted server over plain HTTP, and the certificate error
  // expected below would not be the result.
  settings.downgradeRetriesToHttp = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearEvents();
    log.clear();
    place.webUrl = c.webUrl;
    stamp = c.stamp;
    runFullCheck();
    auto all = events();
    // One failure for each manifest, then the closing event.
    ASSERT_EQ(all.size(), 3u) << ::testing::PrintToString(all);
    for (const char* manifest : {"files1.txt?v=", "scene_md5?v="}) {
      // The version folder is checked before the scenes, so its failure is the first event; the
      // manifest's first letter picks the index.
      const std::string& event = all[manifest[0] == 'f' ? 0 : 1];
      // The string_view makes this a comparison of text; two char pointers would be compared by
      // address.
      if (std::string_view(c.fault) == "Timeout") {
        EXPECT_EQ(event, "UpdateFail nil Timeout ");  // the stall's own error, nothing more
        continue;
      }
      EXPECT_TRUE(event.starts_with("UpdateFail nil ")) << event;
      EXPECT_NE(event.find(c.fault), std::string::npos) << event;
      // The scripts still read where it failed.
      EXPECT_NE(event.find(c.webUrl), std::string::npos) << event;
      EXPECT_NE(event.find(manifest + c.stamp), std::string::npos) << event;
    }
    // With both manifests failed there is nothing to download, so the check closes as not
    // required, now with an empty key.
    EXPECT_EQ(all[2], "UpdateNotRequired ");
    // This warning marks a manifest taken as missing, which none of these cases may be.
    EXPECT_FALSE(log.contains("no manifest at")) << ::testing::PrintToString(log.messages());
  }
}

TEST_F(ContentSyncTest, UpperCaseDigestDigitsMatchLocalFilesThePackageAndDownloads) {
  Folder main = serverFolder("1.0.0");
  main.add("a.brik", "same");
  main.add("c.brik", "shipped");
  main.add("d.brik", "new d");
  // The entries are changed before the manifest is written, so the server hands out upper-case
  // digests while local ones are computed in lower case.
  for (auto& entry : main.entries)
    for (char& c : entry.md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  main.writeManifest("files1.txt");
  writeFile(hot("a.brik"), "same");
  package.emplace("c.brik", Uab("c.brik", md5Hex("shipped"), false, 7));

  runFullCheck();
  // The closing bracket right after d.brik matters: a and c were matched, one by its local file
  // and one by the package.
  ASSERT_TRUE(lastEventStarts("UpdateReady [d.brik]")) << ::testing::PrintToString(events());
  clearEvents();
  // The install compares the digest once more, so success here covers the third place where the
  // case of the digits could matter.
  runUpdate(lastList(), 0, "");
  EXPECT_EQ(events().back(), "UpdateFinish DOWNLOAD_SUCCESS ");
  EXPECT_EQ(readFile(hot("d.brik")), "new d");
}

// Three files to fetch; the second one's download goes wrong in one way.
struct Fault {
  const char* name;
  // Sets the fault up on the content server (path, the right body), or elsewhere: then returns
  // the base address the second file is fetched from instead.
  std::function<std::string(testing::TestHttpServer&, const std::string& path,
                            const std::string& body)>
      arrange;
  // Empty when the second file is fetched from another address, where the content server's count
  // says nothing.
  std::optional<std::size_t> requests;  // attempts that reach the content server, when it is asked
  const char* errorFragment;            // in the "UpdateFail" text; null: the update succeeds
  // Frame-clock seconds the update takes at least, in stall time-outs and retry pauses.
  int stalls;
  // Three attempts have two pauses between them; a fault that is not retried has none.
  int pauses;
  bool fallBack = true;  // retries may go from HTTPS to plain HTTP
};

// Every way a file download goes wrong ends in its result for the scripts, within the time-outs
// on the frame clock: a failure stops the update, keeps the old file and the update restarts
// from it; a slow link and an HTTPS server that cannot be trusted (with the fall-back) still
// deliver.
TEST_F(ContentSyncTest, EveryDownloadFaultEndsInItsResultWithinTheTimeOuts) {
  settings.stallTimeout = 0.3f;
  settings.retryPause = 0.1;
  // 300 KiB, large enough that stalls, drops and slow chunks fall inside the body.
  const std::string second = payload(300 * 1024, 2);
  testing::TempDir certificates;
  testing::TestHttpServer untrusted(testing::makeSelfSignedCertificate(certificates.path()));
  // Each round's files, in one place the untrusted server serves throughout.
  const fs::path round = dir / "round";
  untrusted.serveFolder("/res/", round / "server");
  testing::RefusingPort refusing;
  testing::SilentPort silent;
  const std::string refusingBase = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/res/";
  const std::string silentBase = "http://127.0.0.1:" + std::to_string(silent.port()) + "/res/";
  // The last numbers of a row give the least time the update takes. A stall on all three attempts
  // takes 3 * 0.3 + 2 * 0.1 = 1.1 seconds.
  const Fault faults[] = {
      {"stall before headers",
       [](auto& s, auto& p, auto& b) {
         // The delay is far beyond the stall time-out, so the client gives up each time before a
         // header arrives.
         s.route(p, {.body = b, .delaySeconds = 60});
         return std::string();
       },
       3, "Timeout", 3, 2},
      {"stall mid-body",
       [](auto& s, auto& p, auto& b) {
         // Headers and 1000 bytes arrive before the silence: bytes already received must not
         // switch the time-out off.
         s.route(p, {.body = b, .stallAfter = 1000});
         return std::string();
       },
       3, "Timeout", 3, 2},
      {"accepts and never answers",
       [&](auto&, auto&, auto&) { return silentBase; },
       {},
       "Timeout",
       3,
       2},
      {"reset",
       [](auto& s, auto& p, auto& b) {
         s.route(p, {.body = b, .dropAfter = 5000});
         return std::string();
       },
       3, "", 0, 2},
      {"refused connection",
       [&](auto&, auto&, auto&) { return refusingBase; },
       {},
       "Cannot connect",
       0,
       2},
      {"short body",
       [](auto& s, auto& p, auto&) {
         // Ten bytes are announced and three sent, so the transfer itself is incomplete and is
         // retried, unlike a complete body of the wrong size.
         s.route(p, {.body = "abc", .announcedLength = 10});
         return std::string();
       },
       3, "", 0, 2},
      {"server error",
       [](auto& s, auto& p, auto&) {
         s.route(p, {.status = 500, .body = "no"});
         return std::string();
       },
       3, "HTTP/1.1 500", 0, 2},
      // Only a missing manifest means "no update"; a missing file is a failure like any other.
      {"not found",
       [](auto& s, auto& p, auto&) {
         s.route(p, {.status = 404, .body = "gone"});
         return std::string();
       },
       3, "404", 0, 2},
      // Arrives whole but is not what the manifest promised: never put in place, not retried.
      {"wrong digest",
       [](auto& s, auto& p, auto& b) {
         // One bit is flipped and the length kept, so the size check passes and the digest has to
         // catch it.
         std::string other = b;
         other[100] ^= 1;
         s.route(p, {.body = other});
         return std::string();
       },
       1, "digest", 0, 0},
      {"long body",
       [](auto& s, auto& p, auto& b) {
         s.route(p, {.body = b + "x"});
         return std::string();
       },
       1, "bytes where the manifest lists", 0, 0},
      {"short of the manifest's size",
       [](auto& s, auto& p, auto& b) {
         // Here the transfer is complete in itself, one byte below the manifest's size, so one
         // request is expected and no retry.
         s.route(p, {.body = b.substr(0, b.size() - 1)});
         return std::string();
       },
       1, "bytes where the manifest lists", 0, 0},
      {"untrusted certificate, no fall-back",
       [&](auto&, auto&, auto&) { return untrusted.url("/res/"); },
       {},
       "SSL",
       0,
       2,
       false},
      // The retry goes out in plain HTTP, which this server also answers on its port.
      {"untrusted certificate",
       [&](auto&, auto&, auto&) { return untrusted.url("/res/"); },
       {},
       nullptr,
       0,
       1},
      // Slower in all than two stall time-outs, but never silent for one.
      {"slow drip",
       [](auto& s, auto& p, auto& b) {
         // 300 KiB in 64 KiB chunks makes five chunks, 0.2 seconds apart: more than two time-outs
         // of 0.3 seconds in all, but each gap is shorter than one.
         s.route(p, {.body = b, .chunkBytes = 64 * 1024, .chunkDelaySeconds = 0.2});
         return std::string();
       },
       1, nullptr, 2, 0},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    settings.downgradeRetriesToHttp = fault.fallBack;
    // Clears the files of the previous round, which would otherwise satisfy the checks on what was
    // and was not installed.
    fs::remove_all(round);
    Folder main{round / "server", {}};
    main.add("one.brik", payload(200 * 1024, 1));
    main.add("two.brik", second);
    main.add("three.brik", payload(100 * 1024, 3));
    // A new server for each round, so request counts start at zero and no route of an earlier
    // fault remains.
    testing::TestHttpServer content;
    content.serveFolder("/res/", round / "server");
    const fs::path local = round / "data";
    // An older version is in place beforehand, to show that a failed download does not damage it.
    writeFile(local / "two.brik", "the previous two");
    // Builds the three records from the manifest entries. A non-empty base replaces the address of
    // the second file alone; the others still come from the content server.
    const auto listFrom = [&](const std::string& secondBase) {
      UabList list;
      for (auto& e : main.entries) {
        const std::string base =
            e.fileName == "two.brik" && !secondBase.empty() ? secondBase : content.url("/res/");
        list.push_back(
            Uab(base, local.string() + "/", e.fileName, e.size, false).setExpectedMd5(e.md5));
      }
      return list;
    };
    // Arranging the fault comes first: it sets the route up, or returns the other base that the
    // list is then built with.
    const UabList list = listFrom(fault.arrange(content, "/res/two.brik", second));

    clearEvents();
    // Measured on the frame clock, which the time-outs and retry pauses run on.
    const double started = runtime.time().time;
    runUpdate(list, 0, "k");
    const double took = runtime.time().time - started;
    const double least = fault.stalls * settings.stallTimeout + fault.pauses * settings.retryPause;
    EXPECT_GE(took, least);
    // The margin of 1.5 seconds leaves room for the transfers themselves, but not for an extra
    // round of stalls and pauses as in the first rows.
    EXPECT_LT(took, least + 1.5);
    auto all = orderedEvents();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0], "UpdateDownload DOWNLOAD_ING one.brik 200.00KB k");
    EXPECT_EQ(all[1], "UpdateProgress 1 3 <one.brik> k");
    // One file of 200 KiB is done out of 200 + 300 + 100 KiB, which is 204800 of 614400 bytes.
    EXPECT_EQ(all[2], "UpdateDownBytes 204800 614400 k");
    EXPECT_EQ(all[3], "UpdateDownload DOWNLOAD_ING two.brik 300.00KB k");
    if (fault.requests) {
      EXPECT_EQ(content.requestCount("/res/two.brik"), *fault.requests);
    }
    if (!fault.errorFragment) {
      EXPECT_EQ(all.back(), "UpdateFinish DOWNLOAD_SUCCESS k");
      EXPECT_EQ(md5File(local / "two.brik").digest, main.entries[1].md5);
      continue;
    }
    EXPECT_TRUE(all.back().starts_with("UpdateFail <two.brik> ")) << all.back();
    EXPECT_NE(all.back().find(fault.errorFragment), std::string::npos) << all.back();
    EXPECT_TRUE(all.back().ends_with(" k")) << all.back();
    // The file before stays, the failed one keeps its previous content, none after it is put in
    // place (though it may have been fetched ahead), and no half-written file is left.
    EXPECT_EQ(md5File(local / "one.brik").digest, main.entries[0].md5);
    EXPECT_EQ(readFile(local / "two.brik"), "the previous two");
    EXPECT_FALSE(fs::exists(local / "three.brik"));
    // Partly written files would show up as names that begin with a dot.
    for (auto& entry : fs::directory_iterator(local))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

    // The server mends; the scripts restart from the failed index.
    content.route("/res/two.brik", {.body = second});
    clearEvents();
    // An empty base brings the second file back to the content server, and index 1 starts with it.
    // The progress goes on as 2 of 3, so the file before the index counts as done.
    runUpdate(listFrom(""), 1, "k");
    all = orderedEvents();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "UpdateDownload DOWNLOAD_ING two.brik 300.00KB k");
    // Searched for rather than compared by position, as byte reports stand between these events.
    EXPECT_NE(std::find(all.begin(), all.end(), "UpdateProgress 2 3 <two.brik> k"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "UpdateProgress 3 3 <three.brik> k"), all.end());
    EXPECT_EQ(all.back(), "UpdateFinish DOWNLOAD_SUCCESS k");
    EXPECT_EQ(md5File(local / "two.brik").digest, main.entries[1].md5);
    EXPECT_EQ(md5File(local / "three.brik").digest, main.entries[2].md5);
  }
}

TEST_F(ContentSyncTest, HttpsIsTriedFirstAndRetriesFallBackToHttpOnlyWhenTheSettingAllowsIt) {
  settings.preferHttps = true;
  // Kept apart from the fixture's server folder, since a server of its own hands it out and counts
  // the requests.
  Folder main{dir / "plain", {}};
  main.add("a.brik", "over plain http");
  testing::TestHttpServer plain;
  plain.serveFolder("/res/", dir / "plain");
  const std::string local = (dir / "data").string() + "/";
  UabList list{Uab(plain.url("/res/"), local, "a.brik", main.entries[0].size, false)
                   .setExpectedMd5(main.entries[0].md5)};
  runUpdate(list, 0, "");
  EXPECT_EQ(events().back(), "UpdateFinish DOWNLOAD_SUCCESS ");
  EXPECT_EQ(readFile(dir / "data/a.brik"), "over plain http");
  EXPECT_EQ(plain.requestCount("/res/a.brik"), 1u);  // the HTTPS attempt never spoke HTTP

  // Without the file gone, the last check could not tell a refused download from the earlier one's
  // result.
  fs::remove(dir / "data/a.brik");
  settings.downgradeRetriesToHttp = false;
  clearEvents();
  runUpdate(list, 0, "");
  EXPECT_TRUE(events().back().starts_with("UpdateFail <a.brik> ")) << events().back();
  // Still the one request from the first update: with the fall-back off, nothing was asked for
  // over plain HTTP.
  EXPECT_EQ(plain.requestCount("/res/a.brik"), 1u);
  EXPECT_FALSE(fs::exists(dir / "data/a.brik"));
}

TEST_F(ContentSyncTest, AnUpdateFromAPlainHttpServerTriesHttpsOnceAndSaysSoOnce) {
  settings.preferHttps = true;
  settings.retryPause = 30;  // an update that waited for it would not finish in time
  Folder main{dir / "plain", {}};
  UabList list;
  const std::string local = (dir / "data").string() + "/";
  testing::TestHttpServer plain;
  plain.serveFolder("/res/", dir / "plain");
  for (int i = 0; i < 4; ++i) {
    main.add("f" + std::to_string(i) + ".brik", payload(4096, i));
    list.push_back(
        Uab(plain.url("/res/"), local, main.entries[i].fileName, main.entries[i].size, false)
            .setExpectedMd5(main.entries[i].md5));
  }
  sync->setUpdateWindow(1, 1 << 20);  // one file after the other: only the first learns
  host->startTask(sync->update(list, 0, "k"));
  // The limit is half of one retry pause, 15 seconds, so an update that waited even once before
  // falling back fails here.
  runUntil([this] { return lastEventStarts("UpdateFinish") || lastEventStarts("UpdateFail"); },
           settings.retryPause / 2);
  EXPECT_EQ(events().back(), "UpdateFinish DOWNLOAD_SUCCESS k");
  for (const ManifestEntry& entry : main.entries)
    EXPECT_EQ(md5File(dir / "data" / entry.fileName).digest, entry.md5);
  auto lines = trace.lines();
  // Four files but one failed attempt: what the first file learns about the server has to hold for
  // the other three.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("down error "); }),
            1);
  auto warnings = log.messages(engine::LogLevel::Warning);
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& m) {
                            return m.find("answered HTTPS in plain HTTP") != m.npos;
                          }),
            1);
}

TEST_F(ContentSyncTest, ScheduledFolderCheckDownloadsAtOnceStoresItsManifestAndEndsTheCheck) {
  Folder promo = serverFolder("Promotion_1");
  promo.add("promo.brik", payload(50 * 1024, 9));
  promo.writeManifest("promotion_md5");
  // Stands in for the host's runner and turns each scheduled request into a folder check. The list
  // passed along starts empty.
  manager.setCheckRunner([this](const PackDownloadSetting& r) {
    host->startTask(sync->folderCheck({.baseUrl = r.singleURL,
                                       .subPath = r.subPath,
                                       .manifest = r.md5File,
                                       .dataFolder = place.dataPath,
                                       .storeFolder = place.dataPath,
                                       .key = r.verifyKey,
                                       .downloadInstantly = r.downloadInstantly,
                                       .writeManifest = r.write_md5},
                                      std::make_shared<UabList>()));
  });
  manager.VerifyResource(server.url("/res/Android/"), "Promotion_1/", "promotion_md5?v=1", "promo",
                         true, true, 0, 5);
  // The runner was called inside VerifyResource, so the check already holds a slot before a frame
  // has passed.
  EXPECT_EQ(manager.GetVerifyingCount(), 1);
  runUntil([this] { return lastEventStarts("UpdateFinish"); });
  EXPECT_EQ(events().back(), "UpdateFinish DOWNLOAD_SUCCESS promo");
  // Nothing in this test calls FinishVerify, so the check has to give its slot back when its
  // downloads are done.
  EXPECT_EQ(manager.GetVerifyingCount(), 0);
  EXPECT_EQ(md5File(dir / "data/Promotion_1/promo.brik").digest, promo.entries[0].md5);
  // The stored manifest must be the server's file byte for byte, not one written anew from its
  // entries.
  EXPECT_EQ(readFile(dir / "data/Promotion_1/promotion_md5"),
            readFile(dir / "server/Android/Promotion_1/promotion_md5"));

  // A missing manifest ends the check as not required, and the scheduler retries it later.
  manager.VerifyResource(server.url("/res/Android/"), "Events_1/", "events_md5?v=1", "events",
                         false, false, 0, 5);
  runUntil([this] { return lastEventStarts("UpdateNotRequired"); });
  EXPECT_EQ(events().back(), "UpdateNotRequired events");
  EXPECT_TRUE(log.contains("no manifest at " + server.url("/res/Android/Events_1/events_md5?v=1") +
                           ": treated as no update"));
  // The retry may still be waiting or may already have started, so the sum is what can be relied
  // on.
  EXPECT_EQ(manager.GetWaitCount() + manager.GetVerifyingCount(), 1);
  manager.ClearSchedule();
  // The runner captures the fixture and must not outlive it.
  manager.setCheckRunner(nullptr);
}

// With the fall-back on, a server that answers HTTPS in plain HTTP is read over plain HTTP, where
// anyone on the link could rewrite the manifest: with a public key set, only a manifest whose
// signature verifies is looked at, and a refused one leaves no request for its files behind.
TEST_F(ContentSyncTest, WithAPublicKeyOnlyManifestsWhoseSignatureVerifiesAreTakenOverPlainHttp) {
  // The loopback server has no HTTPS, so each check goes through the fall-back.
  settings.preferHttps = true;
  ASSERT_TRUE(settings.downgradeRetriesToHttp);
  auto keyPair = makeSigningKeyPair();
  auto otherPair = makeSigningKeyPair();
  ASSERT_TRUE(keyPair.ok() && otherPair.ok());
  writeFile(dir / "key.pem", keyPair->privatePem);
  writeFile(dir / "other.pem", otherPair->privatePem);
  auto signer = ManifestSigner::load(dir / "key.pem");
  auto otherSigner = ManifestSigner::load(dir / "other.pem");
  ASSERT_TRUE(signer.ok() && otherSigner.ok()) << signer.error() << otherSigner.error();
  // Setting the key is what makes the check ask for a ".sig" file beside the manifest.
  settings.manifestPublicKey = keyPair->publicHex;

  Folder promo = serverFolder("Promotion_1");
  promo.add("promo.brik", payload(2048, 3));
  promo.writeManifest("promotion_md5");
  const fs::path manifest = dir / "server/Android/Promotion_1/promotion_md5";
  const fs::path signatureFile = dir / "server/Android/Promotion_1/promotion_md5.sig";
  const std::string text = readFile(manifest);
  // Signs the exact bytes of the file, so a change to any byte of the manifest makes it invalid.
  const std::string signature = signer->sign(text).value();

  std::string changed = text;
  // One bit changes in the middle of the text while the signature stays that of the original.
  changed[changed.size() / 2] ^= 1;
  const struct {
    const char* name;
    std::string manifest;
    std::optional<std::string> signature;  // none: no signature file
    const char* fault;                     // in the "UpdateFail" text; null: accepted
  } cases[] = {
      {"valid signature", text, signature, nullptr},
      {"a changed byte", changed, signature, "signature does not verify"},
      {"signed with another key", text, otherSigner->sign(text).value(),
       "signature does not verify"},
      {"missing signature", text, std::nullopt, "signature missing"},
      {"truncated signature", text, signature.substr(0, 63), "signature has 63 bytes"},
  };
  const std::string manifestAddress = server.url("/res/Android/Promotion_1/promotion_md5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearEvents();
    const std::string folder = "/res/Android/Promotion_1/";
    // The server lives through all the cases, so each one compares with the counts from before it
    // began.
    const std::size_t manifestsBefore = server.requestCount(folder + "promotion_md5"),
                      signaturesBefore = server.requestCount(folder + "promotion_md5.sig"),
                      filesBefore = server.requestCount(folder + "promo.brik");
    // Clears what the accepted case stored; the refused ones check that neither file exists.
    fs::remove_all(dir / "data");
    writeFile(manifest, c.manifest);
    // Removed first, so the case without a signature really has none and does not use the one
    // before.
    fs::remove(signatureFile);
    if (c.signature) writeFile(signatureFile, *c.signature);
    host->startTask(sync->folderCheck({.baseUrl = server.url("/res/Android/"),
                                       .subPath = "Promotion_1/",
                                       .manifest = "promotion_md5?v=1",
                                       .dataFolder = place.dataPath,
                                       .storeFolder = place.dataPath,
                                       .key = "promo",
                                       .downloadInstantly = true,
                                       .writeManifest = true},
                                      std::make_shared<UabList>()));
    runUntil([this] { return lastEventStarts("UpdateFinish") || lastEventStarts("UpdateFail"); });
    // Both were read over plain HTTP, the fall-back's doing.
    EXPECT_EQ(server.requestCount(folder + "promotion_md5"), manifestsBefore + 1);
    // A lower bound, since a missing signature file may be asked for again.
    EXPECT_GE(server.requestCount(folder + "promotion_md5.sig"), signaturesBefore + 1);
    if (!c.fault) {
      EXPECT_EQ(events().back(), "UpdateFinish DOWNLOAD_SUCCESS promo");
      EXPECT_EQ(md5File(dir / "data/Promotion_1/promo.brik").digest, promo.entries[0].md5);
      EXPECT_EQ(readFile(dir / "data/Promotion_1/promotion_md5"), text);
      continue;
    }
    const std::string event = events().back();
    // The file argument is nil because the manifest failed, not a listed file, and the address is
    // given without its "?v=1".
    EXPECT_TRUE(event.starts_with("UpdateFail nil " + manifestAddress + ": ")) << event;
    EXPECT_NE(event.find(c.fault), std::string::npos) << event;
    EXPECT_TRUE(event.ends_with(" promo")) << event;
    // A refused manifest must not cause even one request for the file it lists.
    EXPECT_EQ(server.requestCount(folder + "promo.brik"), filesBefore);
    EXPECT_FALSE(fs::exists(dir / "data/Promotion_1/promotion_md5"));
    EXPECT_FALSE(fs::exists(dir / "data/Promotion_1/promo.brik"));
  }
}

TEST_F(ContentSyncTest, EmptyUpdateFinishesOnTheNextFrame) {
  const auto start = runtime.time().frameCount;
  host->startTask(sync->update({}, 0, "none"));
  // Starting the task sends nothing yet, so a script can finish its own set-up before the result
  // comes.
  EXPECT_TRUE(events().empty());
  runtime.step();
  EXPECT_EQ(events(), std::vector<std::string>{"UpdateFinish DOWNLOAD_SUCCESS none"});
  EXPECT_EQ(runtime.time().frameCount, start + 1);
}

TEST_F(ContentSyncTest, AProgressObserverFollowsEachCheckAndUpdateToItsEnd) {
  std::vector<ContentProgress> seen;
  manager.setProgressObserver([&](const ContentProgress& p) { seen.push_back(p); });
  Folder main = serverFolder("1.0.0");
  main.add("a.brik", "same");
  main.add("b.brik", payload(300 * 1024, 2));
  main.add("c.brik", payload(100 * 1024, 3));
  main.writeManifest("files1.txt");
  serverFolder("Scene_1").writeManifest("scene_md5");  // nothing to digest: no report
  // "same" and "old b" are the local files to digest, 4 + 5 = 9 bytes. c.brik has no local copy
  // and adds nothing to the check's work.
  writeFile(hot("a.brik"), "same");
  writeFile(hot("b.brik"), "old b");
  runFullCheck();
  UabList list = lastList();
  ASSERT_EQ(list.size(), 2u);
  clearEvents();
  runUpdate(list, 0, "k");
  // A failing update ends its reports too.
  server.route("/res/Android/1.0.0/c.brik", {.status = 500, .body = "no"});
  clearEvents();
  // Starts at the second file, so b.brik is counted as done from the start and c.brik fails on
  // status 500.
  runUpdate(list, 1, "k");
  EXPECT_TRUE(events().back().starts_with("UpdateFail <c.brik> ")) << events().back();
  // The observer writes into a local of this test, and the manager outlives it.
  manager.setProgressObserver({});

  struct Work {
    ContentProgress::Work work;
    std::int64_t files, totalFiles, bytes, totalBytes;  // the last state before the end
  };
  const std::int64_t updateBytes = 400 * 1024;
  // One row per piece of work, in the order they ran: the check, the full update, then the failing
  // one, which stops at 300 of 400 KiB.
  const std::vector<Work> expected = {
      {ContentProgress::Work::Check, 2, 2, 9, 9},  // the two local files
      {ContentProgress::Work::Update, 2, 2, updateBytes, updateBytes},
      {ContentProgress::Work::Update, 1, 2, 300 * 1024, updateBytes},  // b counts as done
  };
  std::vector<std::uint64_t> ids;
  // Reports of one piece of work share an id and come one after another, so noting each change of
  // id gives their order.
  for (const auto& p : seen)
    if (ids.empty() || ids.back() != p.id) ids.push_back(p.id);
  ASSERT_EQ(ids.size(), expected.size());
  for (std::size_t w = 0; w < expected.size(); ++w) {
    SCOPED_TRACE(w);
    std::vector<ContentProgress> of;
    for (const auto& p : seen)
      if (p.id == ids[w]) of.push_back(p);
    ASSERT_GE(of.size(), 2u);
    // Leaves out the last report, which is the end mark. Before it, the counts may stand still but
    // must not go back.
    for (std::size_t i = 0; i + 1 < of.size(); ++i) {
      EXPECT_EQ(of[i].work, expected[w].work);
      EXPECT_FALSE(of[i].finished);
      if (i > 0) {
        EXPECT_GE(of[i].files, of[i - 1].files);
        EXPECT_GE(of[i].bytes, of[i - 1].bytes);
      }
    }
    // The report just before the end mark holds the final counts; on the end mark itself only the
    // flag is checked.
    const ContentProgress& last = of[of.size() - 2];
    EXPECT_EQ(last.files, expected[w].files);
    EXPECT_EQ(last.totalFiles, expected[w].totalFiles);
    EXPECT_EQ(last.bytes, expected[w].bytes);
    EXPECT_EQ(last.totalBytes, expected[w].totalBytes);
    EXPECT_TRUE(of.back().finished);
  }
}

// Sizes are cut to whole units and the decimals stay zero: 1572864 is 1.5 MB but reads "1.00MB".
// One byte below 1048576 is still shown in KB, and 500 bytes give "0.00KB".
TEST(ContentSyncFormat, SizeTexts) {
  EXPECT_EQ(ContentSync::FormatSize(1572864), "1.00MB");
  EXPECT_EQ(ContentSync::FormatSize(1048575), "1023.00KB");
  EXPECT_EQ(ContentSync::FormatSize(500), "0.00KB");
  EXPECT_EQ(ContentSync::FormatSize(3 * 1048576 + 5), "3.00MB");
}

}  // namespace
}  // namespace morvane
