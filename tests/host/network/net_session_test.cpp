// The game-server session against the development game server on loopback: connection, login,
// rooms, extension messages of every value kind, the heartbeat on a driven clock, and the ways a
// link fails.
#include <gtest/gtest.h>

#include <memory>

#include "sdk/gameserver/protocol.h"
#include "src/frame/app_const.h"
#include "src/frame/host_settings.h"
#include "tests/host/network/net_session_fixture.h"
#include "tests/sdk/raw_frame_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/devserver/game_server.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using tools::devserver::GameServer;
using tools::devserver::GameServerSettings;
using tools::devserver::MalformedFrame;

const char* const kGameScript = R"lua(
function onLogin(user, password, params)
  if password ~= "secret" then return false, "bad password", 4 end
  server.setUserVariables(user, {n = "Nick-" .. user.name, i = "icon-7"})
  return {m = server.bytes("welcome " .. user.name)}
end

function onExtension(user, cmd, params, room)
  if cmd == "echo" then return params end
  if cmd == "flood" then
    for i = 1, params:getInt("n") do server.reply(user, "f", {i = i, m = server.bytes("x")}) end
    return nil
  end
  if cmd == "join" then server.joinRoom(user, params:getText("room")) return nil end
  if cmd == "fail" then return {i = params:getInt("i"), c = 5, e = "no such game"} end
  if cmd == "roomVar" then
    server.setRoomVariables(room, {[params:getText("name")] = params:get("value")})
    return nil
  end
  if cmd == "kinds" then
    local n = params:getObject("nested")
    local a = n:getObject("a")
    local kinds = {params:kind("i"), params:kind("m"), params:kind("big"), params:kind("f"),
                   n:kind("a"), n:kind("list"), a:kind("b"), a:kind("t"), a:kind("s"),
                   tostring(params:getInt("big"))}
    return {i = params:getInt("i"), m = server.bytes(table.concat(kinds, ",")), g = 1}
  end
end
)lua";

struct NetSessionTest : ::testing::Test, testing::NetManagerHarness {
  std::unique_ptr<GameServer> server;

  void SetUp() override {
    GameServerSettings settings;
    settings.quiet = true;
    settings.scriptText = kGameScript;
    tools::devserver::ZoneConfig zone{"Tarnwick", {}};
    tools::devserver::RoomConfig lobby;
    lobby.name = "lobby";
    lobby.groupId = "bingo";
    lobby.variables.set("round", sdk::gameserver::Value(1));
    zone.rooms.push_back(lobby);
    settings.zones.push_back(zone);
    server = std::make_unique<GameServer>(settings);
    ASSERT_EQ(server->start(), "");
    AppConst::SocketAddress = "127.0.0.1";
    AppConst::SocketPort = server->port();
    AppConst::Zone = "Tarnwick";
    net->setHoldClockWhileAwaiting(false);
  }

  Heartbeat& heartbeat() { return net->session().heartbeat(); }

  void TearDown() override {
    AppConst::SocketAddress.clear();
    AppConst::SocketPort = 9871;
    HostSettings::Instance().reset();
  }

  void connect() {
    lua.doString("net:ConnectedToServer()");
    ASSERT_TRUE(frameUntil([&] { return hasCallStarting("connection "); }))
        << "no connection event";
    ASSERT_TRUE(hasCall("connection {errorcode=-10086} 0"));
    clearCalls();
  }

  void login() {
    connect();
    lua.doString(R"(net:RequestLogin("ann", "secret", {level = 3}))");
    ASSERT_TRUE(frameUntil([&] { return hasCallStarting("login "); })) << calls().size();
    ASSERT_TRUE(hasCall("login welcome ann 0"));
    clearCalls();
  }

  void joinLobby() {
    lua.doString(R"(net:SendExMessage("join", {room = "lobby"}))");
    ASSERT_TRUE(frameUntil([&] { return hasCallStarting("roomJoin"); }));
    ASSERT_TRUE(hasCall("roomJoin {roomId=lobby}"));
    clearCalls();
  }

  // Frames at the fixed frame time until count calls arrived (or frames ran out), noting the
  // game time of each new call.
  std::vector<double> callTimes(std::size_t count, int maxFrames) {
    std::vector<double> times;
    std::size_t seen = callCount();
    for (int i = 0; i < maxFrames && times.size() < count; ++i) {
      runtime.step();
      const std::size_t now = callCount();
      for (; seen < now; ++seen) times.push_back(runtime.time().time);
    }
    return times;
  }
};

TEST_F(NetSessionTest, LoginRoomsAndExtensionRoundTripsKeepEveryValueKind) {
  login();
  EXPECT_EQ(lua.doString("return net.NetStatus")[0].asNumber(),
            static_cast<double>(NetStatus::IsLogined));
  EXPECT_TRUE(heartbeat().enabled());

  // Room-bound before any room: refused by the host.
  lua.doString(R"(net:SendExMessage("echo", {i = 2}, true))");
  EXPECT_EQ(calls(),
            std::vector<std::string>{"sendError {cmd=echo,reason=No room for ExMessage,uid=2}"});
  clearCalls();
  joinLobby();
  ASSERT_NE(net->lastJoinedRoom(), nullptr);
  EXPECT_EQ(net->lastJoinedRoom()->groupId(), "bingo");

  // A bound typed object: integers beyond 32 bits, bytes with NUL and high bytes, nested values.
  lua.doString(R"(
    local o = GameServer.Object.New()
    o:PutLong("i", "1099511627781")
    o:PutByteArray("m", "a\0b\255")
    o:PutLong("g", "-35184372088835")
    o:PutObject("nested", {a = {b = 1.5}})
    net:SendExMessage("echo", o, true)
  )");
  ASSERT_TRUE(frameUntil([&] { return callCount() > 0; }));
  EXPECT_EQ(calls()[0], std::string("echo a\0b\xff 1099511627781 bingo -35184372088835", 45));
  clearCalls();

  // A plain table: kinds by shape, "m" as bytes; the server script names what it received.
  lua.doString(R"(
    net:SendExMessage("kinds", {i = 9, m = "raw", big = 2^40 + 5, f = 0.25,
                                nested = {a = {b = 1.5, t = true, s = "x"}, list = {1, 2, 3}}})
  )");
  ASSERT_TRUE(frameUntil([&] { return callCount() > 0; }));
  EXPECT_EQ(calls()[0],
            "kinds integer,bytes,integer,float,object,array,float,boolean,text,1099511627781 9 "
            "bingo 1");
  clearCalls();

  // A body without "m": the error form.
  lua.doString(R"(net:SendExMessage("fail", {i = 12}))");
  ASSERT_TRUE(frameUntil([&] { return callCount() > 0; }));
  EXPECT_EQ(calls()[0], "fail {errorcode=5,errormsg=no such game} 12");
}

TEST_F(NetSessionTest, PublicMessagesVariablesAndAdminBroadcasts) {
  login();
  joinLobby();
  lua.doString(R"(net:SendRoomChatMessage("hello all", {frame = 12}))");
  ASSERT_TRUE(frameUntil([&] { return hasCallStarting("public_message"); }));
  EXPECT_TRUE(
      hasCall("public_message {frame=12,icon=icon-7,msg=hello all,name=Nick-ann,userid=ann}"))
      << calls()[0];
  clearCalls();

  lua.doString(R"(net:SendExMessage("roomVar", {name = "round", value = 2}, true))");
  ASSERT_TRUE(frameUntil([&] { return callCount() > 0; }));
  EXPECT_EQ(calls()[0], "roomVariablesUpdate {round=2}");
  clearCalls();
  lua.doString(R"(net:GetRoomVariable({"round", "missing"}))");
  EXPECT_EQ(calls(), std::vector<std::string>{"roomVariablesUpdate {round=2}"});
  clearCalls();

  server->sendAdminMessage("maintenance at noon");
  ASSERT_TRUE(frameUntil([&] { return callCount() > 0; }));
  EXPECT_EQ(calls()[0], "AdminBroadcast {content=maintenance at noon}");
}

TEST_F(NetSessionTest, LoginErrorsAndHeartbeatAnswersReachTheScripts) {
  testing::LogCapture log;
  connect();
  lua.doString(R"(net:RequestLogin("bob", "wrong"))");
  ASSERT_TRUE(frameUntil([&] { return callCount() > 0; }));
  EXPECT_EQ(calls()[0], "loginError {errorcode=4,errormsg=bad password} 0");
  EXPECT_TRUE(log.contains("Login Fail!"));
  for (const auto& line : log.messages()) EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
  clearCalls();

  // An answered heartbeat clears the wait and reaches the scripts as its command alone.
  net->StartHeartBeat(true);
  heartbeat().setMisses(3);
  EXPECT_TRUE(heartbeat().waiting());
  ASSERT_TRUE(frameUntil([&] { return callCount() > 0; }));
  EXPECT_EQ(calls(), std::vector<std::string>{"hb"});
  EXPECT_FALSE(heartbeat().waiting());
  EXPECT_EQ(heartbeat().misses(), 0);
}

// A server that goes quiet in any way is found out by the heartbeat alone, on the frame clock:
// one that stops answering heartbeats, one that stops answering anything, and a half-open link
// whose far end neither reads nor writes any more.
TEST_F(NetSessionTest, SixMissedHeartbeatsKillTheLinkOnTheFrameClock) {
  sdk::gameserver::testing::RawFrameServer halfOpen;
  const struct {
    const char* name;
    std::function<void()> arrange;  // after login (or, half-open, after the handshake)
    bool answersOthers = false;     // requests other than heartbeats are still answered
    bool halfOpen = false;
  } cases[] = {
      {"heartbeat loss", [&] { server->setAnswerHeartbeats(false); }, true},
      {"stall", [&] { server->setResponseDelay(std::chrono::hours(1)); }},
      {"half-open link", [] {}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearCalls();
    if (c.halfOpen) {
      AppConst::SocketPort = halfOpen.port();
      lua.doString("net:ConnectedToServer()");
      halfOpen.acceptAndGreet();
      ASSERT_TRUE(frameUntil([&] { return hasCallStarting("connection "); }));
      clearCalls();
    } else {
      login();
    }
    c.arrange();
    // The scripts go on sending.
    lua.doString(R"(net:SendExMessage("echo", {i = 77, m = "anyone?"}))");
    if (c.answersOthers) {
      ASSERT_TRUE(frameUntil([&] { return hasCall("echo anyone? 77 0 0"); }));
      clearCalls();
    }
    // Heartbeats go out every 15 s of real time and are waited for 10 s of game time; at the
    // fixed frame time both clocks advance 1/60 s per frame, so misses land at 25, 40, ... 100 s.
    heartbeat().setIntervalTimer(0);
    const double start = runtime.time().time;
    const auto times = callTimes(7, 100 * 60 + 120);
    ASSERT_EQ(times.size(), 7u) << ::testing::PrintToString(calls());
    const std::vector<std::string> expected{"hb-timeout {count=0}",
                                            "hb-timeout {count=1}",
                                            "hb-timeout {count=2}",
                                            "hb-timeout {count=3}",
                                            "hb-timeout {count=4}",
                                            "hb-timeout {count=5}",
                                            "connectionLost {reason=hb-timeout}"};
    EXPECT_EQ(calls(), expected);
    // Each miss an interval after the one before, within a frame of the float timers.
    EXPECT_NEAR(times[0] - start, 25.0, 1.5 / 60);
    for (std::size_t i = 1; i < 6; ++i) EXPECT_NEAR(times[i] - times[i - 1], 15.0, 1.5 / 60) << i;
    EXPECT_NEAR(times[6], times[5], 1e-9);
    EXPECT_EQ(heartbeat().misses(), 0);
    EXPECT_FALSE(heartbeat().enabled());
    EXPECT_FALSE(net->client()->isConnected());
    // Killed, not reconnected: nothing more comes, no heartbeat goes out.
    clearCalls();
    callTimes(1, 60 * 60);
    EXPECT_TRUE(calls().empty()) << calls()[0];
    if (c.halfOpen) {
      while (halfOpen.readFrame()) {
      }
      EXPECT_TRUE(halfOpen.peerClosed());
    } else {
      EXPECT_TRUE(frameUntil([&] { return server->connectionCount() == 0; }));
    }
    server->setAnswerHeartbeats(true);
    server->setResponseDelay(std::chrono::milliseconds(0));
    AppConst::SocketPort = server->port();
  }
}

TEST_F(NetSessionTest, FixUpdateHalvesTheWorkSoTheFirstMissTakesTwiceAsLong) {
  login();
  server->setAnswerHeartbeats(false);
  net->EnableFixUpdate();
  heartbeat().setIntervalTimer(0);
  const double start = runtime.time().time;
  const auto times = callTimes(1, 60 * 60);
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(calls()[0], "hb-timeout {count=0}");
  // 15 s of heartbeat interval and 10 s of wait, each counted on every second frame only.
  EXPECT_NEAR(times[0] - start, 50.0, 0.1);
}

TEST_F(NetSessionTest, AnOpenLinkHoldsTheFrameClockToTheWallClock) {
  login();
  net->setHoldClockWhileAwaiting(true);
  heartbeat().limits().interval = 0.5f;
  heartbeat().setIntervalTimer(0);
  const auto wallStart = std::chrono::steady_clock::now();
  const double start = runtime.time().time;
  // One heartbeat after half a second, answered within its wait.
  const auto times = callTimes(1, 60);
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(calls()[0], "hb");
  EXPECT_NEAR(times[0] - start, 0.5, 0.05);
  EXPECT_FALSE(heartbeat().waiting());
  EXPECT_EQ(runtime.externalWaits(), 1);
  // The frames did not outrun the wall clock while the link was open.
  EXPECT_GE(std::chrono::steady_clock::now() - wallStart, 400ms);
  lua.doString("net:Unload()");
  EXPECT_EQ(runtime.externalWaits(), 0);
}

TEST_F(NetSessionTest, SendingWithoutALinkIsASendError) {
  EXPECT_EQ(lua.doString("return net.NetStatus")[0].asNumber(),
            static_cast<double>(NetStatus::IsConnectLost));
  auto sent = lua.doString(R"(
    net:SendExMessage("spin", {i = 4, m = "x"})
    return net:SendMessage(GameServer.Request.Logout(), "logout")
  )");
  EXPECT_FALSE(sent[0].asBoolean());
  const std::vector<std::string> expected{
      "sendError {cmd=spin,reason=Connect Invalid for SendMessage!!,uid=4}",
      "sendError {cmd=logout,reason=Connect Invalid for SendMessage!!,uid=0}"};
  EXPECT_EQ(calls(), expected);
}

// Every way the server cuts or garbles the link is a lost link the scripts are told about by
// reason; the host never reconnects by itself, and the scripts' own reconnect works.
TEST_F(NetSessionTest, DroppedAndGarbledLinksAreLostWithoutReconnecting) {
  const struct {
    const char* name;
    std::function<void()> fault;
    const char* reason;  // in the "connectionLost" reason
  } cases[] = {
      {"drop", [&] { server->dropConnections("ann"); }, "connection closed by the server"},
      {"oversized frame", [&] { server->sendMalformedFrame("ann", MalformedFrame::Oversized); },
       "frame too large"},
      {"invalid bytes", [&] { server->sendMalformedFrame("ann", MalformedFrame::InvalidBytes); },
       "malformed frame"},
      {"not a map", [&] { server->sendMalformedFrame("ann", MalformedFrame::NotAMap); },
       "malformed frame"},
      {"truncated", [&] { server->sendMalformedFrame("ann", MalformedFrame::Truncated); },
       "malformed frame"},
      {"integer key", [&] { server->sendMalformedFrame("ann", MalformedFrame::TextlessKey); },
       "malformed frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearCalls();
    login();  // for all but the first, the scripts' reconnect
    c.fault();
    ASSERT_TRUE(frameUntil([&] { return hasCallStarting("connectionLost"); }));
    ASSERT_EQ(calls().size(), 1u) << ::testing::PrintToString(calls());
    EXPECT_TRUE(calls()[0].starts_with("connectionLost {reason=")) << calls()[0];
    EXPECT_NE(calls()[0].find(c.reason), std::string::npos) << calls()[0];
    EXPECT_EQ(lua.doString("return net.NetStatus")[0].asNumber(),
              static_cast<double>(NetStatus::IsConnectLost));
    // No reconnect: the server sees no new link over a while of frames.
    frameUntil([] { return false; }, 100ms);
    EXPECT_EQ(server->connectionCount(), 0u);
  }
}

// A hundred thousand messages from the server while the host does not read (a slow frame), then
// read at the frame's pace: every one reaches the scripts once, whole and in order, though the
// client stopped reading the link while it held its most.
TEST_F(NetSessionTest, AFloodOfAHundredThousandMessagesReachesTheScriptsInOrder) {
  constexpr int kMessages = 100000;
  login();
  lua.doString(R"(
    received, disorder, lastId, wrongBody = 0, 0, 0, 0
    net:RegisterRcvListener(function(cmd, m, i)
      if cmd ~= "f" then return end
      received = received + 1
      if i ~= lastId + 1 then disorder = disorder + 1 end
      if m ~= "x" then wrongBody = wrongBody + 1 end
      lastId = i
    end)
  )");
  lua.doString("net:SendExMessage('flood', {i = 1, n = " + std::to_string(kMessages) + "})");
  // The slow reader: no frame until the client holds as many events unread as it keeps (it then
  // stops reading, and the server waits).
  auto client = net->client();
  const std::size_t held = client->settings().maxHeldEvents;
  ASSERT_LT(held, static_cast<std::size_t>(kMessages));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (client->pendingCount() < held && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_GE(client->pendingCount(), held);
  ASSERT_TRUE(
      frameUntil([&] { return lua.doString("return received")[0].asNumber() >= kMessages; }, 30s));
  EXPECT_EQ(lua.doString("return received")[0].asNumber(), kMessages);
  EXPECT_EQ(lua.doString("return disorder")[0].asNumber(), 0);
  EXPECT_EQ(lua.doString("return wrongBody")[0].asNumber(), 0);
  EXPECT_EQ(lua.doString("return net.NetStatus")[0].asNumber(),
            static_cast<double>(NetStatus::IsLogined));
}

// A server that reads slowly while the scripts send a hundred thousand messages: every send is
// accepted (no send error while the link is up) and the server gets each once, in order.
TEST_F(NetSessionTest, AServerThatReadsSlowlyGetsEveryMessageInOrder) {
  constexpr int kMessages = 100000;
  sdk::gameserver::testing::RawFrameServer slow;
  AppConst::SocketPort = slow.port();
  lua.doString("net:ConnectedToServer()");
  slow.acceptAndGreet();
  ASSERT_TRUE(frameUntil([&] { return hasCallStarting("connection "); }));
  clearCalls();
  heartbeat().setIntervalTimer(0);
  heartbeat().limits().interval = 1e9f;  // no heartbeat among the messages
  const auto sent = lua.doString("local sent = 0 for i = 1, " + std::to_string(kMessages) +
                                 " do if net:SendExMessage('spin', {i = i, m = 'y'}) ~= false "
                                 "then sent = sent + 1 end end return sent");
  EXPECT_EQ(sent[0].asNumber(), kMessages);
  EXPECT_TRUE(calls().empty()) << calls()[0];
  // Only now does the server read, with the host's frames going on.
  int next = 1;
  std::thread reader([&] {
    while (next <= kMessages) {
      auto frame = slow.readFrame();
      if (!frame) break;
      const auto* params = frame->getObject(sdk::gameserver::protocol::key::kParams);
      const auto id = params ? params->getInt("i") : std::nullopt;
      if (!id || *id != next) break;
      ++next;
    }
  });
  frameUntil([&] { return next > kMessages; }, 30s);
  reader.join();
  EXPECT_EQ(next, kMessages + 1);
  EXPECT_TRUE(net->client()->isConnected());
}

TEST_F(NetSessionTest, FailedConnectionIsALostLink) {
  const auto port = server->port();
  server->stop();
  AppConst::SocketPort = port;
  lua.doString("net:ConnectedToServer()");
  ASSERT_TRUE(frameUntil([&] { return hasCallStarting("connectionLost"); }));
  EXPECT_EQ(calls().back(), "connectionLost {reason=connection fail}");
  EXPECT_FALSE(heartbeat().enabled());
}

TEST_F(NetSessionTest, ThePlaceholderGameServerHostIsALostLinkNamingTheSetting) {
  testing::LogCapture log;
  HostSettings::Instance().reset();
  AppConst::ApplyHostSettings();
  lua.doString("net:ConnectedToServer()");
  ASSERT_TRUE(frameUntil([&] { return hasCallStarting("connectionLost"); }));
  EXPECT_EQ(calls().back(), "connectionLost {reason=connection fail}");
  EXPECT_TRUE(log.contains("game.morvane.invalid:" + std::to_string(AppConst::SocketPort) +
                           ": settings.gameServerHost is not configured"))
      << ::testing::PrintToString(log.messages());
}

TEST_F(NetSessionTest, UnloadInARoomReportsTheLeaveAndLogoutThatCannotGo) {
  login();
  joinLobby();
  lua.doString("net:Unload()");
  const std::vector<std::string> expected{
      "sendError {cmd=leaveRoom,reason=Connect Invalid for SendMessage!!,uid=0}",
      "sendError {cmd=logout,reason=Connect Invalid for SendMessage!!,uid=0}"};
  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(net->client(), nullptr);
  EXPECT_EQ(net->lastJoinedRoom(), nullptr);
  EXPECT_FALSE(heartbeat().enabled());
  EXPECT_TRUE(frameUntil([&] { return server->userCount() == 0; }));
}

TEST_F(NetSessionTest, TheLinkRunsOverTlsWhenTheSettingsSaySo) {
  testing::TempDir dir;
  const auto tls = testing::makeSelfSignedCertificate(dir.path());
  GameServerSettings settings;
  settings.quiet = true;
  settings.scriptText = kGameScript;
  settings.tlsCertificateFile = tls.certificate;
  settings.tlsPrivateKeyFile = tls.privateKey;
  GameServer secure(settings);
  ASSERT_EQ(secure.start(), "");
  AppConst::SocketPort = secure.port();
  auto& host = HostSettings::Instance();
  host.set("gameServerTls", "true");
  host.set("caFile", tls.certificate.string());
  login();
  lua.doString(R"(net:SendExMessage("echo", {i = 1, m = "over tls"}))");
  ASSERT_TRUE(frameUntil([&] { return callCount() > 0; }));
  EXPECT_EQ(calls()[0], "echo over tls 1 0 0");
}

// The client's log texts decide which socket trouble becomes a lost link.
TEST_F(NetSessionTest, ClientLogMessagesMapToLostLinkReasons) {
  struct Case {
    const char* handler;
    const char* message;
    const char* expected;  // empty: no call
  };
  const Case cases[] = {
      {"OnWarnMessage", "Client: You are not connected. Request cannot be sent: x",
       "connectionLost {reason=poor connection}"},
      {"OnWarnMessage", "You are not connected. Request cannot be sent", ""},
      {"OnErrorMessage", "Client: General error reading data from socket: eof",
       "connectionLost {reason=read error}"},
      {"OnErrorMessage", "Client: Connection error while writing: reset",
       "connectionLost {reason=connection error}"},
      {"OnErrorMessage", "Connection error at start", ""},
      {"OnErrorMessage", "", ""},
      {"OnInfoMessage", "Client: General error reading data from socket", ""},
  };
  testing::LogCapture log;
  for (const auto& c : cases) {
    clearCalls();
    lua.doString(std::string("local e = GameServer.Event.New('log') e:SetParam('message', '") +
                 c.message + "') net:" + c.handler + "(e)");
    if (std::string(c.expected).empty()) {
      EXPECT_TRUE(calls().empty()) << c.message;
    } else {
      EXPECT_EQ(calls(), std::vector<std::string>{c.expected}) << c.message;
    }
  }
  EXPECT_TRUE(log.contains("Client: Connection error while writing: reset"));

  // Scripts read an event's parameters typed.
  auto params = lua.doString(R"(
    local e = GameServer.Event.New("x")
    e:SetParam("n", 2^40)
    e:SetParam("t", {a = 1})
    return net:GetParam(e, "n"), net:GetParam(e, "t").a, net:GetParam(e, "none"), e.Type
  )");
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[0].asNumber(), 1099511627776.0);
  EXPECT_EQ(params[1].asNumber(), 1.0);
  EXPECT_TRUE(params[2].isNil());
  EXPECT_EQ(params[3].asString(), "x");
}

}  // namespace
}  // namespace morvane
