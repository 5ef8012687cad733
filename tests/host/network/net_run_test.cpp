// morvane run on a fixture app whose scripts log in to the development game server, join a
// room, exchange extension messages and live through a heartbeat loss.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/devserver/game_server.h"

using namespace morvane::testing;

namespace {

// The path comes from the source tree given at build time, so the test does not depend on its
// working directory.
const std::filesystem::path kFixture =
    std::filesystem::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/network_session";

// The server side of the session. A login turns heartbeat answers back on, because the client's
// "deafen" command turns them off to provoke the loss; without that the second session would be
// lost in the same way. A wrong password is refused with a text and the code 4.
const char* const kGameScript = R"lua(
function onLogin(user, password, params)
  server.setAnswerHeartbeats(true)
  if password ~= "fixture-pass-123" then return false, "bad password", 4 end
  return {m = server.bytes("welcome")}
end

function onExtension(user, cmd, params, room)
  if cmd == "echo" then return params end
  if cmd == "join" then server.joinRoom(user, params:getText("room")) return nil end
  if cmd == "deafen" then server.setAnswerHeartbeats(false) return nil end
end
)lua";

// Each fragment found after the one before it.
void expectInOrder(const std::string& text, const std::vector<std::string>& fragments) {
  // The search resumes behind the last match, so a fragment listed twice, such as "net connected",
  // must really occur twice. A failed ASSERT leaves this helper only, and the calling test
  // continues.
  std::size_t at = 0;
  for (const auto& fragment : fragments) {
    const auto found = text.find(fragment, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << fragment << "\n" << text;
    at = found + fragment.size();
  }
}

// Runs the real program as a child process and judges it by its exit code and log.
TEST(NetRunTest, FixtureSessionSurvivesAHeartbeatLossByReconnectingFromTheScripts) {
  TempDir dir;
  TlsFiles tls = makeSelfSignedCertificate(dir.path());
  TestHttpServer trace{tls};
  trace.route("/maven-logwriter/trace/log/tarnwick/ver1", {.body = "ok"});

  morvane::tools::devserver::GameServerSettings settings;
  settings.quiet = true;
  settings.scriptText = kGameScript;
  morvane::tools::devserver::RoomConfig lobby;
  lobby.name = "lobby";
  lobby.groupId = "bingo";
  // The zone, the room and its group must agree with the fixture's scripts and with the "joined
  // lobby" and "room bingo" lines expected below.
  settings.zones.push_back({"Tarnwick", {lobby}});
  morvane::tools::devserver::GameServer server(settings);
  // An empty string means the server started; otherwise the text is the error.
  ASSERT_EQ(server.start(), "");

  const auto app = dir / "app";
  copyTree(kFixture, app);
  // The configuration is written after both servers are up because it needs their actual ports. It
  // also names the self-signed certificate as the authority for the trace server.
  writeFile(
      app / "resources/AppConst.json",
      R"({"PublishMode": "Debug", "LuaBundleMode": false, "settings": {"traceHost": "127.0.0.1:)" +
          std::to_string(trace.port()) + R"(", "caFile": ")" + tls.certificate.string() +
          R"(", "gameServerHost": "127.0.0.1:)" + std::to_string(server.port()) + R"("}})");
  writeManifestBundle(app / "package/PackageAssets", {});

  // The run is asked for 120 seconds but the process may take at most 60 in real time, so the
  // program must finish sooner than the wall clock would.
  auto r = runProcess({morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(),
                       "--seconds", "120", "--strict"},
                      std::chrono::seconds(60));
  ASSERT_FALSE(r.timedOut) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Leaving and logging out are attempted on a connection that is already gone, so both must
  // report a send error and not vanish silently. The same pair appears again at shutdown.
  const std::string lostLeave =
      "net sendError {cmd=leaveRoom,reason=Connect Invalid for SendMessage!!,uid=0}";
  const std::string lostLogout =
      "net sendError {cmd=logout,reason=Connect Invalid for SendMessage!!,uid=0}";
  // The number 1099511627777 does not fit in 32 bits, so a narrowing anywhere on the round trip
  // through the echo command would change it.
  expectInOrder(
      r.err, {"net status 3", "net connected", "net login welcome session 1", "net joined lobby",
              "i 1099511627777 room bingo g 7", "net hb-timeout 0", "net hb-timeout 1",
              "net hb-timeout 2", "net hb-timeout 3", "net hb-timeout 4", "net hb-timeout 5",
              "net lost hb-timeout status 3", lostLeave, lostLogout, "net connected",
              "net login welcome session 2", "net joined lobby", "i 1099511627777 room bingo g 7",
              // Shutdown unloads the session while it is in the room.
              lostLeave, lostLogout});
  // Counting starts at 0, so the loss is declared after six missed heartbeats.
  EXPECT_EQ(r.err.find("net hb-timeout 6"), std::string::npos) << r.err;

  // The password never reaches a log: neither the output nor the files of the data folder.
  EXPECT_EQ(r.err.find("fixture-pass-123"), std::string::npos);
  EXPECT_EQ(r.out.find("fixture-pass-123"), std::string::npos);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "data")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(readFile(entry.path()).find("fixture-pass-123"), std::string::npos) << entry.path();
  }
  // Proves that the search above had files to read; an empty folder would otherwise pass.
  EXPECT_GT(files, 0u);
}

}  // namespace
