/*
 * Starts real game servers inside the test process and plays them over loopback with SDK clients,
 * from login and rooms to script commands, timers, faults, TLS and resumed sessions. A client's
 * events reach its listeners when they are processed, so the helpers pump a client until a
 * condition holds or a time limit passes. Recorder keeps what arrived in order, and Player adds
 * the client and its login. One Lua script serves the shared fixture with a command for each
 * behaviour, while the other tests start servers with no script or with their own. Raw sockets
 * send what the client would refuse to build.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "sdk/gameserver/client.h"
#include "sdk/gameserver/wire.h"
#include "tests/support/temp_dir.h"
#include "tools/devserver/game_server.h"

namespace morvane::tools::devserver {
namespace {

using namespace std::chrono_literals;
using namespace sdk::gameserver;

// A table or object returned by onExtension goes back to the caller under the same command;
// branches that return nil reply under another name, message others or stay silent. The raw string
// leaves escapes to Lua, so "ok\0k" becomes four bytes there.
const char* const kScript = R"lua(
function onLogin(user, password, params)
  if password == "wrong" then return false, "bad password", 42 end
  server.setUserVariables(user, {n = "Nick-" .. user.name, i = "icon-7"})
  return {m = server.bytes("welcome " .. user.name), level = params:getInt("level") or 0}
end

function onExtension(user, cmd, params, room)
  if cmd == "echo" then return params end
  if cmd == "answer" then
    server.reply(user, "answered", {i = params:getInt("i"), m = server.bytes("ok\0k"), g = 3})
    return nil
  end
  if cmd == "fail" then return {i = params:getInt("i"), c = 5, e = "no such game"} end
  if cmd == "boom" then error("deliberate failure") end
  if cmd == "news" then
    server.broadcast(room, "news", {m = server.bytes(params:getText("t"))})
    return nil
  end
  if cmd == "roomVar" then
    server.setRoomVariables(room, {[params:getText("name")] = params:get("value")})
    return nil
  end
  if cmd == "userVar" then
    server.setUserVariables(user, {score = params:getInt("score")}, {"i"})
    return nil
  end
  if cmd == "kick" then server.close(user, "kicked by script") return nil end
  if cmd == "drop" then server.drop(user) return nil end
  if cmd == "garble" then server.sendMalformed(user, params:getText("kind")) return nil end
  if cmd == "join" then
    local ok, err = server.joinRoom(user, params:getText("room"))
    return {ok = ok, err = err or ""}
  end
  if cmd == "kinds" then
    local out = server.object()
    for _, k in ipairs(params:keys()) do out:putText(k, params:kind(k)) end
    return out
  end
  if cmd == "build" then
    local o = server.object()
    o:putInt("big", "9007199254740993"):putFloat("f", 2):putBytes("b", "\0\1")
    o:put("arr", {1, "x", true}):put("obj", {a = 1.5})
    o:put("boxed", server.int("-9007199254740993")):put("bigIn", params:get("big"))
    return o
  end
  if cmd == "silence" then server.setAnswerHeartbeats(false) return {} end
  if cmd == "newRoom" then
    local made, err = server.createRoom(user.zone, params:getText("room"), "g9")
    if not made then return {ok = false, err = err} end
    local ok, joinErr = server.joinRoom(user, made.id)
    return {ok = ok, err = joinErr or "", group = made.group}
  end
  if cmd == "ticks" then
    -- Three ticks 20 ms apart, each re-arming the next; a cancelled timer never fires.
    local n = 0
    local function tick()
      n = n + 1
      server.reply(user, "tick", {n = n})
      if n < 3 then server.after(0.02, tick) end
    end
    server.after(0.02, tick)
    server.cancel(server.after(0.01, function() server.reply(user, "cancelled", {}) end))
    server.after(0, function() error("timer boom") end)
    return {}
  end
end
)lua";

// The listeners capture this and the client is held by reference, so a recorder must stay at its
// address and its client must outlive its use.
struct Recorder {
  explicit Recorder(Client& client) : client(client) {
    for (const char* type :
         {"connection", "connectionLost", "login", "loginError", "logout", "roomJoin",
          "roomJoinError", "userEnterRoom", "userExitRoom", "publicMessage", "adminMessage",
          "roomVariablesUpdate", "userVariablesUpdate", "extensionResponse", "connectionRetry",
          "connectionResume", "warn", "error"}) {
      // Events are copied, since the reference is only good for the length of the call.
      client.addEventListener(type, [this](const Event& e) { events.push_back(e); });
    }
  }
  // The condition is tested before the clock, so one that already holds returns at once whatever
  // the limit. The short waits keep the loop from spinning and still let it notice the deadline
  // within about 5 ms.
  bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      client.waitForEvents(5ms);
      client.processEvents();
    }
    return true;
  }
  std::size_t count(std::string_view type) const {
    std::size_t n = 0;
    // The comparison adds 1 or 0.
    for (const auto& e : events) n += e.type() == type;
    return n;
  }
  // The pointer goes into the events vector, and a later event may make that vector grow and move.
  // Read the result before pumping this recorder again.
  const Event* last(std::string_view type) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->type() == type) return &*it;
    }
    return nullptr;
  }
  // Waits for the next event of type beyond those seen so far.
  const Event* next(std::string_view type, std::chrono::milliseconds limit = 3s) {
    // Only events processed after this call count: with one roomJoin recorded, it waits for a
    // second. Where the event may already have come along with an earlier one, the tests pump on
    // count instead. If several arrive in one delivery, the newest is returned.
    const std::size_t seen = count(type);
    if (!pumpUntil([&] { return count(type) > seen; }, limit)) return nullptr;
    return last(type);
  }
  Client& client;
  std::vector<Event> events;
};

// A logged-in player of the test zone.
struct Player {
  Player(std::uint16_t port, const std::string& name, const std::string& password = "pw",
         ClientSettings settings = {})
      : client(settings), recorder(client) {
    client.connect("127.0.0.1", port);
    // A connection event also reports a failed attempt, so its arrival alone proves nothing and
    // the client is asked as well.
    connected = recorder.next("connection") != nullptr && client.isConnected();
    if (!connected) return;
    Object params;
    params.set("level", Value(3));
    client.send(LoginRequest{name, password, "Bingo", params});
    // Either outcome ends the wait, so a refused login does not cost the full time limit. The
    // constructor does not judge the result: a test that depends on the login looks for its event.
    recorder.pumpUntil([&] { return recorder.count("login") + recorder.count("loginError") > 0; });
  }
  const Event* ext(const std::string& cmd, Object params, bool inRoom = false,
                   const std::string& replyCmd = {}) {
    // Replies recorded before this point are skipped, so the same command can be sent repeatedly
    // without an old answer passing for the new one.
    const std::size_t seen = recorder.events.size();
    client.send(
        ExtensionRequest{cmd, std::move(params), inRoom ? client.lastJoinedRoom() : nullptr});
    // A script may answer under another name, as "answer" does with "answered"; an empty replyCmd
    // means the command's own name.
    const std::string want = replyCmd.empty() ? cmd : replyCmd;
    const bool ok = recorder.pumpUntil([&] {
      for (std::size_t i = seen; i < recorder.events.size(); ++i) {
        const Event& e = recorder.events[i];
        if (e.type() == "extensionResponse" && *e.text("cmd") == want) return true;
      }
      return false;
    });
    // Null when no fitting reply came within the three seconds that pumpUntil allows by default.
    return ok ? recorder.last("extensionResponse") : nullptr;
  }
  // Has to stay above recorder: members are built in the order they are declared, and the recorder
  // adds its listeners to a client that must exist by then.
  Client client;
  Recorder recorder;
  bool connected = false;
};

// Each test gets a new server, so users, rooms made by scripts and settings such as the response
// delay do not carry over.
class GameServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameServerSettings settings;
    RoomConfig lobby;
    lobby.name = "lobby";
    lobby.groupId = "g7";
    lobby.autoJoin = true;
    lobby.variables.set("theme", Value("blue"));
    RoomConfig hall;
    hall.name = "hall";
    // A single seat, so the second player to ask is refused because the room is full.
    hall.maxUsers = 1;
    settings.zones = {ZoneConfig{"Bingo", {lobby, hall}}};
    settings.scriptText = kScript;
    settings.quiet = true;
    server = std::make_unique<GameServer>(settings);
    // start returns the error as text, and empty text means the server is running. The players ask
    // for its port after this.
    ASSERT_EQ(server->start(), "");
  }
  std::unique_ptr<GameServer> server;
};

TEST_F(GameServerTest, LoginPutsTheUserIntoTheZoneAndItsAutoJoinRoom) {
  Player ann(server->port(), "ann");
  ASSERT_TRUE(ann.connected);
  const Event* login = ann.recorder.last("login");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(*login->text("zone"), "Bingo");
  EXPECT_EQ(ann.client.currentZone(), "Bingo");
  EXPECT_EQ(login->user()->name(), "ann");
  EXPECT_EQ(*login->user()->variable("n"), Value("Nick-ann"));  // set by the login script
  const Object* data = login->object("data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(*data->getBytes("m"), *Value::bytes("welcome ann").asBytes());
  EXPECT_EQ(data->getInt("level"), 3);

  // The room may have been joined in the same delivery as the login, so the count is checked
  // instead of waiting for a further event.
  ASSERT_TRUE(ann.recorder.pumpUntil([&] { return ann.recorder.count("roomJoin") == 1; }));
  auto room = ann.recorder.last("roomJoin")->room();
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->name(), "lobby");
  EXPECT_EQ(room->groupId(), "g7");
  EXPECT_EQ(*room->variable("theme"), Value("blue"));
  // The event and the client hand out the same room object, not two equal copies.
  EXPECT_EQ(ann.client.lastJoinedRoom(), room);
  EXPECT_EQ(server->userCount(), 1u);

  // Logging out empties the zone and the last joined room but leaves the link open, so the client
  // could log in again without connecting.
  ann.client.send(LogoutRequest{});
  ASSERT_NE(ann.recorder.next("logout"), nullptr);
  EXPECT_EQ(*ann.recorder.last("logout")->text("zone"), "Bingo");
  EXPECT_TRUE(ann.client.currentZone().empty());
  EXPECT_EQ(ann.client.lastJoinedRoom(), nullptr);
  EXPECT_TRUE(ann.client.isConnected());
}

TEST_F(GameServerTest, RefusedLoginsCarryCodeAndMessage) {
  Player ann(server->port(), "ann");
  Player wrong(server->port(), "bob", "wrong");
  ASSERT_NE(wrong.recorder.last("loginError"), nullptr);
  // 42 and the message are the second and third values the login script returned after false.
  EXPECT_EQ(*wrong.recorder.last("loginError")->value("errorCode"), Value(42));
  EXPECT_EQ(*wrong.recorder.last("loginError")->text("errorMessage"), "bad password");
  EXPECT_TRUE(wrong.client.currentZone().empty());

  // The first ann is still logged in, so her name is taken. The script would have accepted this
  // password, so the refusal and its code 3 come from the server itself.
  Player twin(server->port(), "ann");
  ASSERT_NE(twin.recorder.last("loginError"), nullptr);
  EXPECT_EQ(*twin.recorder.last("loginError")->value("errorCode"), Value(3));

  // A refused login leaves the link open, so the same client tries again, now with a zone that the
  // fixture did not configure.
  twin.client.send(LoginRequest{"carl", "pw", "Nowhere", {}});
  const Event* unknown = twin.recorder.next("loginError");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(*unknown->value("errorCode"), Value(2));
  // Three refusals later only the first ann counts as a user.
  EXPECT_EQ(server->userCount(), 1u);
}

TEST_F(GameServerTest, ExtensionRoundTripKeepsEveryKindExact) {
  Player ann(server->port(), "ann");
  Object nested;
  nested.set("list", Value(Array{Value(Object{}.set("k", Value(1))), Value(-2.25), Value("t")}));
  Object params;
  // The numbers sit where a careless conversion would show. 2^40 + 7 does not fit in 32 bits, the
  // largest long long cannot be held exactly by a double, and 2.0 has to stay a float although it
  // looks like a whole number.
  params.set("i", Value((1LL << 40) + 7));
  params.set("negative", Value(-(1LL << 50) - 3));
  params.set("max", Value(std::numeric_limits<long long>::max()));
  params.set("integralFloat", Value(2.0));
  params.set("half", Value(0.5));
  params.set("flag", Value(true));
  params.set("text", Value("caf\xc3\xa9"));
  // The length is spelled out because the first byte is zero: built from the pointer alone, the
  // string would be empty instead of five bytes long.
  params.set("m", Value::bytes(std::string("\0bin\xff", 5)));
  params.set("nested", Value(nested));
  params.set("array", Value(Array{Value(1), Value(Array{}), Value::bytes("x")}));

  const Event* echo = ann.ext("echo", params);
  ASSERT_NE(echo, nullptr);
  ASSERT_NE(echo->object("params"), nullptr);
  // The object went through the wire twice and through Lua once, so equality covers the encoding
  // and the script's conversion together.
  EXPECT_EQ(*echo->object("params"), params);

  // Here the script itself names the kind it sees for each key, which shows that values are
  // already right inside Lua and not just on their return.
  const Event* kinds = ann.ext("kinds", params);
  ASSERT_NE(kinds, nullptr);
  const Object& seen = *kinds->object("params");
  EXPECT_EQ(*seen.getText("i"), "integer");
  EXPECT_EQ(*seen.getText("integralFloat"), "float");
  EXPECT_EQ(*seen.getText("m"), "bytes");
  EXPECT_EQ(*seen.getText("text"), "text");
  EXPECT_EQ(*seen.getText("nested"), "object");
  EXPECT_EQ(*seen.getText("array"), "array");
  EXPECT_EQ(*seen.getText("flag"), "boolean");

  // As a double, 9007199254740993 would become 9007199254740992, so the script writes its large
  // integers as text. bigIn takes the other route: the value is read from the request and put into
  // the reply without becoming a Lua number.
  Object big;
  big.set("big", Value(std::numeric_limits<long long>::min() + 1));
  const Event* built = ann.ext("build", big);
  ASSERT_NE(built, nullptr);
  const Object& b = *built->object("params");
  EXPECT_EQ(b.getInt("big"), 9007199254740993LL);  // 2^53 + 1: beyond a Lua number
  EXPECT_EQ(b.getInt("boxed"), -9007199254740993LL);
  EXPECT_EQ(b.getInt("bigIn"), std::numeric_limits<long long>::min() + 1);
  EXPECT_EQ(b.find("f")->kind(), ValueKind::Float);
  EXPECT_EQ(*b.getBytes("b"), (Bytes{0, 1}));
  EXPECT_EQ(*b.getArray("arr"), (Array{Value(1), Value("x"), Value(true)}));
  EXPECT_EQ(b.getObject("obj")->getFloat("a"), 1.5);
}

TEST_F(GameServerTest, ScriptRepliesErrorsAndFailuresReachTheCaller) {
  Player ann(server->port(), "ann");
  // The same request is used for several commands; its 77 has to come back in each answer that
  // carries an i.
  Object request;
  request.set("i", Value(77));
  const Event* answer = ann.ext("answer", request, false, "answered");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->object("params")->getInt("i"), 77);
  EXPECT_EQ(answer->object("params")->getInt("g"), 3);
  // The zero byte in the middle must neither end the data nor get lost.
  EXPECT_EQ(*answer->object("params")->getBytes("m"), (Bytes{'o', 'k', 0, 'k'}));

  const Event* fail = ann.ext("fail", request);
  ASSERT_NE(fail, nullptr);
  EXPECT_EQ(fail->object("params")->getInt("c"), 5);
  EXPECT_EQ(*fail->object("params")->getText("e"), "no such game");
  // The script's table had no m, and the reply must not invent one.
  EXPECT_FALSE(fail->object("params")->contains("m"));

  // The script raises an error before it returns anything, so this whole reply is the server's: i
  // is copied from the request, c is 10 and e carries the Lua message.
  const Event* boom = ann.ext("boom", request);
  ASSERT_NE(boom, nullptr);
  EXPECT_EQ(boom->object("params")->getInt("i"), 77);
  EXPECT_EQ(boom->object("params")->getInt("c"), 10);
  EXPECT_NE(boom->object("params")->getText("e")->find("deliberate failure"), std::string::npos);

  // The server goes on after a script error.
  EXPECT_NE(ann.ext("echo", request), nullptr);
  // ann takes the only seat in the hall, which sets up the refusal for bob.
  const Event* full = ann.ext("join", Object{}.set("room", Value("hall")));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->object("params")->getBool("ok"), true);
  Player bob(server->port(), "bob");
  const Event* refused = bob.ext("join", Object{}.set("room", Value("hall")));
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->object("params")->getBool("ok"), false);
  EXPECT_NE(refused->object("params")->getText("err")->find("full"), std::string::npos);

  // Rooms made by the script: joined at once; a second of that name is refused.
  const Event* made = bob.ext("newRoom", Object{}.set("room", Value("side")));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->object("params")->getBool("ok"), true);
  EXPECT_EQ(*made->object("params")->getText("group"), "g9");
  // The script's answer and the room join are separate messages, so the client's room is pumped
  // for instead of being read as soon as the answer is there.
  EXPECT_TRUE(bob.recorder.pumpUntil([&] {
    auto room = bob.client.lastJoinedRoom();
    return room && room->name() == "side";
  }));
  // The room still exists because bob is in it. The script returns at the failed creation, so ann
  // is not put into bob's room either.
  const Event* again = ann.ext("newRoom", Object{}.set("room", Value("side")));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->object("params")->getBool("ok"), false);
  EXPECT_NE(again->object("params")->getText("err")->find("exists"), std::string::npos);
}

TEST_F(GameServerTest, ScriptTimersFireInOrderAndCancelledOnesNever) {
  Player ann(server->port(), "ann");
  ASSERT_NE(ann.ext("ticks", Object{}), nullptr);
  std::vector<std::int64_t> ticks;
  bool cancelledFired = false;
  ASSERT_TRUE(ann.recorder.pumpUntil([&] {
    // The predicate runs on each pass over the whole list, so it starts from empty; otherwise the
    // first tick would be counted again each time.
    ticks.clear();
    for (const auto& e : ann.recorder.events) {
      if (e.type() != "extensionResponse") continue;
      if (*e.text("cmd") == "tick") ticks.push_back(*e.object("params")->getInt("n"));
      if (*e.text("cmd") == "cancelled") cancelledFired = true;
    }
    return ticks.size() == 3;
  }));
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{1, 2, 3}));
  // The cancelled timer was due after 10 ms and the third tick comes after about 60 ms, three
  // times 20, so it had ample time to fire if cancelling had failed.
  EXPECT_FALSE(cancelledFired);
  // A timer has no request to answer, so the error raised by the zero-delay one is looked for in
  // the log. The three ticks show that it did not stop the other timers.
  bool logged = false;
  for (const auto& line : server->logLines())
    logged |= line.find("timer boom") != std::string::npos;
  EXPECT_TRUE(logged);
  // A pending timer does not hold the server open.
  ASSERT_NE(ann.ext("ticks", Object{}), nullptr);
  // The ticks command has just been answered, so its chain of timers is still armed when the clock
  // starts.
  const auto before = std::chrono::steady_clock::now();
  server->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

TEST_F(GameServerTest, RoomMembersSeeEntriesMessagesAndVariables) {
  Player ann(server->port(), "ann");
  // ann has to be in the lobby before bob logs in, or his entry would not be an event for her.
  ASSERT_TRUE(ann.recorder.pumpUntil([&] { return ann.recorder.count("roomJoin") == 1; }));
  Player bob(server->port(), "bob");
  ASSERT_TRUE(bob.recorder.pumpUntil([&] { return bob.recorder.count("roomJoin") == 1; }));
  // Only bob's client was pumped in the meantime, so his entry still waits unprocessed at ann's
  // client and counts as the next one.
  const Event* enter = ann.recorder.next("userEnterRoom");
  ASSERT_NE(enter, nullptr);
  EXPECT_EQ(enter->user()->name(), "bob");
  EXPECT_EQ(ann.client.lastJoinedRoom()->users().size(), 2u);
  auto annInBobsRoom = bob.client.lastJoinedRoom()->users().front();
  EXPECT_EQ(annInBobsRoom->name(), "ann");
  // ann's icon was set at her login, before bob came: a newcomer receives the variables members
  // already have.
  EXPECT_EQ(*annInBobsRoom->variable("i"), Value("icon-7"));

  bob.client.send(PublicMessageRequest{"hello all", Object{}.set("frame", Value(12)), nullptr});
  // The sender gets his own message back from the server, like the other members.
  for (Player* p : {&ann, &bob}) {
    const Event* pub = p->recorder.next("publicMessage");
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(*pub->text("message"), "hello all");
    EXPECT_EQ(pub->user("sender")->name(), "bob");
    EXPECT_EQ(*pub->user("sender")->variable("n"), Value("Nick-bob"));
    EXPECT_EQ(pub->object("data")->getInt("frame"), 12);
  }

  // The room goes along with the request because the script broadcasts to the room it is handed.
  ann.client.send(
      ExtensionRequest{"news", Object{}.set("t", Value("extra")), ann.client.lastJoinedRoom()});
  const Event* news = bob.recorder.next("extensionResponse");
  ASSERT_NE(news, nullptr);
  EXPECT_EQ(*news->text("cmd"), "news");
  EXPECT_EQ(news->room(), bob.client.lastJoinedRoom());

  // 2^33 needs more than 32 bits, so a narrowed room variable would show.
  Object roomVar;
  roomVar.set("name", Value("round")).set("value", Value(1LL << 33));
  ann.client.send(ExtensionRequest{"roomVar", roomVar, ann.client.lastJoinedRoom()});
  const Event* update = bob.recorder.next("roomVariablesUpdate");
  ASSERT_NE(update, nullptr);
  // Only the changed name is listed, and the theme set at the start keeps its value.
  EXPECT_EQ(*update->value("changedVars"), Value(Array{Value("round")}));
  EXPECT_EQ(*bob.client.lastJoinedRoom()->variable("round"), Value(1LL << 33));
  EXPECT_EQ(*bob.client.lastJoinedRoom()->variable("theme"), Value("blue"));

  // The script sets score and, through its third argument, removes i. Both count as changed, and
  // afterwards i reads as null instead of holding an empty value.
  bob.client.send(ExtensionRequest{"userVar", Object{}.set("score", Value(99)), nullptr});
  const Event* userUpdate = ann.recorder.next("userVariablesUpdate");
  ASSERT_NE(userUpdate, nullptr);
  EXPECT_EQ(userUpdate->user()->name(), "bob");
  EXPECT_EQ(*userUpdate->value("changedVars"), Value(Array{Value("score"), Value("i")}));
  auto bobSeenByAnn = ann.client.lastJoinedRoom()->users().back();
  EXPECT_EQ(*bobSeenByAnn->variable("score"), Value(99));
  EXPECT_EQ(bobSeenByAnn->variable("i"), nullptr);

  bob.client.send(LeaveRoomRequest{});
  const Event* selfExit = bob.recorder.next("userExitRoom");
  ASSERT_NE(selfExit, nullptr);
  EXPECT_EQ(selfExit->user()->name(), "bob");
  EXPECT_EQ(bob.client.lastJoinedRoom(), nullptr);
  // The event keeps the room object alive after the client has let go of it, now marked as not
  // joined.
  EXPECT_FALSE(selfExit->room()->joined());
  const Event* exit = ann.recorder.next("userExitRoom");
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->user()->name(), "bob");
  EXPECT_EQ(ann.client.lastJoinedRoom()->users().size(), 1u);
  // Without a room there is nothing to address a public message to.
  EXPECT_FALSE(bob.client.send(PublicMessageRequest{"anyone?", {}, nullptr}));

  server->sendAdminMessage("maintenance at noon");
  const Event* admin = ann.recorder.next("adminMessage");
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(*admin->text("message"), "maintenance at noon");

  // A user whose link breaks leaves every room.
  Player carl(server->port(), "carl");
  // ann must have seen carl come in first, so that the exit she waits for next is the one caused
  // by his broken link.
  ASSERT_NE(ann.recorder.next("userEnterRoom"), nullptr);
  carl.client.killConnection();
  const Event* gone = ann.recorder.next("userExitRoom");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->user()->name(), "carl");
}

TEST_F(GameServerTest, HeartbeatIsAnsweredUntilTheServerIsToldToStop) {
  Player ann(server->port(), "ann");
  // The script has no branch for this command; the server answers by itself and sends no params.
  const Event* hb = ann.ext("hb", {});
  ASSERT_NE(hb, nullptr);
  EXPECT_FALSE(hb->has("params"));

  server->setAnswerHeartbeats(false);
  // Sent without ext, which would sit out its full three seconds when no answer comes.
  ann.client.send(ExtensionRequest{"hb", {}, nullptr});
  EXPECT_EQ(ann.recorder.next("extensionResponse", 300ms), nullptr);
  // A missing heartbeat answer is no reason for the client to end the link by itself within this
  // time.
  EXPECT_TRUE(ann.client.isConnected());

  server->setAnswerHeartbeats(true);
  server->setResponseDelay(150ms);
  // The clock starts before the request is sent, so the measured time includes the whole delay.
  // The limit of 140 ms leaves 10 ms for timers that are not exact.
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_NE(ann.ext("hb", {}), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 140ms);
}

TEST_F(GameServerTest, FaultsEndTheLinkWithAReason) {
  // Each row breaks ann's link in its own way. A reason matches if it contains one of the row's
  // texts, since the full message may go on with details.
  const struct {
    const char* how;
    std::function<void(Player&)> act;
    std::vector<std::string> reasons;  // any of these
  } cases[] = {
      {"kicked",
       [](Player& p) {
         p.client.send(ExtensionRequest{"kick", {}, nullptr});
       },
       {"kicked by script"}},
      {"script drop",
       [](Player& p) {
         // A link cut without a word may look to the client like an orderly close or like a read
         // error, so both are accepted.
         p.client.send(ExtensionRequest{"drop", {}, nullptr});
       },
       {"connection closed by the server", "read error"}},
      {"server drop",
       [this](Player&) { server->dropConnections("ann"); },
       {"connection closed by the server", "read error"}},
      {"invalid",
       [this](Player&) { server->sendMalformedFrame("ann", MalformedFrame::InvalidBytes); },
       {"malformed frame: invalid MessagePack byte"}},
      {"not a map",
       [this](Player&) { server->sendMalformedFrame("ann", MalformedFrame::NotAMap); },
       {"malformed frame: frame holds array"}},
      {"truncated",
       [](Player& p) {
         // This fault is asked for through the script and the other malformed frames directly from
         // the server, so both ways in are used.
         p.client.send(
             ExtensionRequest{"garble", Object{}.set("kind", Value("truncated")), nullptr});
       },
       {"malformed frame: truncated"}},
      {"oversized",
       [this](Player&) { server->sendMalformedFrame("ann", MalformedFrame::Oversized); },
       {"frame too large"}},
      {"textless key",
       [this](Player&) { server->sendMalformedFrame("ann", MalformedFrame::TextlessKey); },
       {"malformed frame: a map key"}},
  };
  for (const auto& c : cases) {
    // The rows share one server and one name, so each login succeeds only if the row before it has
    // been cleared away.
    Player ann(server->port(), "ann");
    ASSERT_NE(ann.recorder.last("login"), nullptr) << c.how;
    c.act(ann);
    const Event* lost = ann.recorder.next("connectionLost");
    ASSERT_NE(lost, nullptr) << c.how;
    const std::string reason = *lost->text("reason");
    bool matched = false;
    for (const auto& r : c.reasons) matched = matched || reason.find(r) != std::string::npos;
    EXPECT_TRUE(matched) << c.how << ": " << reason;
    EXPECT_FALSE(ann.client.isConnected()) << c.how;
    EXPECT_TRUE(ann.client.currentZone().empty()) << c.how;
    // A send on a lost link returns false at once instead of queueing the request.
    EXPECT_FALSE(ann.client.send(ExtensionRequest{"echo", {}, nullptr})) << c.how;
    // The server lets go of the user, so the name is free for the next case.
    ann.client.killConnection();
    // The server notices the end in its own time, so the user count is polled for up to two
    // seconds. If it does not reach zero the test stops, because the next row's login would be
    // refused as a taken name.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (server->userCount() != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(server->userCount(), 0u) << c.how;
  }
}

TEST(GameServerScript, LoadErrorsNameTheFile) {
  testing::TempDir dir;
  // The parameter list is never closed, so Lua cannot compile the file.
  testing::writeFile(dir / "broken.lua", "function onExtension(\n");
  GameServerSettings settings;
  settings.script = dir / "broken.lua";
  settings.quiet = true;
  GameServer server(settings);
  // A script that fails to load is reported through the returned text, with no exception to catch.
  const std::string error = server.start();
  EXPECT_NE(error.find("broken.lua"), std::string::npos) << error;

  GameServerSettings missing;
  missing.script = dir / "absent.lua";
  missing.quiet = true;
  EXPECT_NE(GameServer(missing).start().find("absent.lua"), std::string::npos);
}

TEST(GameServerScript, WithoutAScriptAnyZoneIsOpenAndRequestsEcho) {
  GameServerSettings settings;
  settings.quiet = true;
  GameServer server(settings);
  ASSERT_EQ(server.start(), "");
  // An empty name asks the server to make one up.
  Player ann(server.port(), "");
  ASSERT_NE(ann.recorder.last("login"), nullptr);
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(ann.recorder.last("login")->user()->name().rfind("Guest#", 0), 0u);
  // No rooms were configured, so joining by name has to create this one.
  ann.client.send(JoinRoomRequest{"made-on-demand"});
  const Event* join = ann.recorder.next("roomJoin");
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(join->room()->name(), "made-on-demand");
  // With no onExtension to ask, the server sends the params back under whatever command was used.
  const Event* echo = ann.ext("anything", Object{}.set("i", Value(5)));
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->object("params")->getInt("i"), 5);
}

}  // namespace
}  // namespace morvane::tools::devserver

namespace morvane::tools::devserver {
namespace {

// A self-signed certificate for localhost and 127.0.0.1, made by the openssl command.
bool makeCertificate(const std::filesystem::path& dir) {
  // -nodes leaves the key without a passphrase, so the server can load it unattended. The
  // alternative names cover both the host name and the address that the test uses.
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
      " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
      (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' 2>/dev/null";
  // A missing openssl command gives a nonzero status as well, so the caller gets false instead of
  // a server without a certificate.
  return std::system(command.c_str()) == 0;
}

TEST(GameServerTls, TrustedCertificateCarriesTheSessionAndAStrangerIsRefused) {
  testing::TempDir dir;
  ASSERT_TRUE(makeCertificate(dir.path()));
  GameServerSettings settings;
  settings.quiet = true;
  settings.tlsCertificateFile = dir / "cert.pem";
  settings.tlsPrivateKeyFile = dir / "key.pem";
  GameServer server(settings);
  ASSERT_EQ(server.start(), "");

  ClientSettings trusted;
  trusted.useTls = true;
  // A self-signed certificate is its own issuer, so the file the server presents also serves as
  // the client's authority.
  trusted.caFile = (dir / "cert.pem").string();
  trusted.serverName = "localhost";
  Client client(trusted);
  Recorder recorder(client);
  client.connect("127.0.0.1", server.port());
  const Event* connection = recorder.next("connection");
  ASSERT_NE(connection, nullptr);
  // The event is sent for failures too, so success has to be read from it before logging in.
  ASSERT_EQ(*connection->value("success"), Value(true));
  // This server has no configured zones and no script, so the zone name is free to choose and the
  // request below is echoed.
  client.send(LoginRequest{"ann", "pw", "Secure", {}});
  ASSERT_NE(recorder.next("login"), nullptr);
  client.send(ExtensionRequest{"echo", Object{}.set("i", Value(1LL << 41)), nullptr});
  const Event* echo = recorder.next("extensionResponse");
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->object("params")->getInt("i"), 1LL << 41);

  // The system trust store does not know this certificate.
  ClientSettings stranger;
  stranger.useTls = true;
  // The name is right and the server is the same, so the only thing this client lacks is the
  // caFile of the first one.
  stranger.serverName = "localhost";
  Client refused(stranger);
  Recorder refusedEvents(refused);
  refused.connect("127.0.0.1", server.port());
  const Event* failed = refusedEvents.next("connection");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(*failed->value("success"), Value(false));
  EXPECT_NE(failed->text("errorMessage")->find("TLS handshake failed"), std::string::npos);
}

}  // namespace
}  // namespace morvane::tools::devserver

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace morvane::tools::devserver {
namespace {

// A hand-driven socket, to send the server what no client would.
struct RawSocket {
  explicit RawSocket(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The result is kept for the test to assert, since a constructor has no return value to report
    // it with.
    ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Two seconds without data end a recv, so a server that keeps the link open fails the test
    // instead of hanging it.
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawSocket() { ::close(fd); }
  // The server may already have closed its end. MSG_NOSIGNAL turns that into an ignored error;
  // otherwise SIGPIPE would end the whole test process.
  void write(const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Everything until the server closes (or two seconds pass).
  std::string readToEnd() {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
      all.append(buffer, static_cast<std::size_t>(n));
    // recv gives 0 for an orderly close and -1 for a timeout or a reset, so the flag is set only
    // when the server really closed the link.
    closedByPeer = n == 0;
    return all;
  }
  int fd = -1;
  bool ok = false;
  bool closedByPeer = false;
};

// The length of a frame goes in front of it as four bytes, highest first: 0x40000000 becomes 40 00
// 00 00, and 1 becomes 00 00 00 01.
std::string header(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

TEST_F(GameServerTest, BadFramesFromAClientCloseOnlyThatLink) {
  // A valid handshake, put in front of the frame without a kind so that this frame is judged on
  // its own fault and not for coming too early.
  Object hello;
  hello.set("k", Value("handshake")).set("v", Value(1));
  // The oversized row sends a header and no body, so the server has to refuse the length alone.
  // 0xc1 is the one byte that MessagePack never uses, which makes it invalid whatever follows.
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"oversized", header(0x40000000), "frame too large: 1073741824 bytes"},
      {"invalid", header(1) + "\xc1", "malformed frame"},
      {"before handshake", wire::encodeFrame(Object{}.set("k", Value("login"))),
       "before the handshake"},
      {"no kind", wire::encodeFrame(hello) + wire::encodeFrame(Object{}.set("x", Value(1))),
       "without a kind"},
  };
  Player ann(server->port(), "ann");
  for (const auto& c : cases) {
    RawSocket raw(server->port());
    ASSERT_TRUE(raw.ok);
    raw.write(c.bytes);
    // The answer is searched as raw bytes: text lies unaltered inside a MessagePack frame, so no
    // decoding is needed.
    const std::string answer = raw.readToEnd();
    EXPECT_TRUE(raw.closedByPeer) << c.name;
    EXPECT_NE(answer.find(c.error), std::string::npos) << c.name;
  }
  // The others carry on.
  EXPECT_NE(ann.ext("echo", Object{}.set("i", Value(1))), nullptr);
  // The four raw links are gone from the server's books, and ann's is the one that remains.
  EXPECT_EQ(server->connectionCount(), 1u);
}

TEST(GameServerScript, HooksSeeJoinsAndDeparturesAndCanMessageOneUser) {
  GameServerSettings settings;
  settings.quiet = true;
  // joins and gone are globals, so they last from call to call and keep the order of events. tell
  // picks the first user of the room, who is ann in this test, whoever sends the command.
  settings.scriptText = R"lua(
    joins, gone = {}, {}
    function onJoinRoom(user, room) joins[#joins + 1] = user.name .. "@" .. room.name end
    function onUserGone(user) gone[#gone + 1] = user.name end
    function onExtension(user, cmd, params, room)
      if cmd == "who" then
        local names = {}
        for _, u in ipairs(server.roomUsers(params:getText("room"))) do names[#names + 1] = u.name end
        return {joins = table.concat(joins, ","), gone = table.concat(gone, ","),
                members = table.concat(names, ",")}
      end
      if cmd == "tell" then
        local target = server.roomUsers(params:getText("room"))[1]
        server.adminMessage("psst " .. target.name, target)
        return {}
      end
      if cmd == "slow" then server.setResponseDelay(0.1) return {} end
    end)lua";
  GameServer server(settings);
  ASSERT_EQ(server.start(), "");
  Player ann(server.port(), "ann");
  ann.client.send(JoinRoomRequest{"table1"});
  ASSERT_NE(ann.recorder.next("roomJoin"), nullptr);
  {
    Player bob(server.port(), "bob");
    bob.client.send(JoinRoomRequest{"table1"});
    ASSERT_NE(bob.recorder.next("roomJoin"), nullptr);
    // bob sends the command, but the message is for ann, so a server that answered the sender
    // instead would be caught.
    bob.client.send(ExtensionRequest{"tell", Object{}.set("room", Value("table1")), nullptr});
    const Event* admin = ann.recorder.next("adminMessage");
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(*admin->text("message"), "psst ann");
    EXPECT_EQ(bob.recorder.next("adminMessage", 100ms), nullptr);  // meant for ann alone
    bob.client.killConnection();
    // ann's notice shows that the server has dealt with bob's departure before the script is asked
    // who is left.
    ASSERT_NE(ann.recorder.next("userExitRoom"), nullptr);
  }
  const Event* who = ann.ext("who", Object{}.set("room", Value("table1")));
  ASSERT_NE(who, nullptr);
  // bob stays in the list of joins, which is a history, while members shows the room as it is now.
  EXPECT_EQ(*who->object("params")->getText("joins"), "ann@table1,bob@table1");
  EXPECT_EQ(*who->object("params")->getText("gone"), "bob");
  EXPECT_EQ(*who->object("params")->getText("members"), "ann");

  ASSERT_NE(ann.ext("slow", {}), nullptr);
  // Timed from after the answer to slow, so only the later request is measured. 90 ms against the
  // 100 ms delay leaves room for inexact timers.
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_NE(ann.ext("who", Object{}.set("room", Value("table1"))), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 90ms);
}

}  // namespace
}  // namespace morvane::tools::devserver

namespace morvane::tools::devserver {
namespace {

struct ResumeSetup {
  explicit ResumeSetup(double resumeSeconds) {
    GameServerSettings settings;
    RoomConfig lobby;
    lobby.name = "lobby";
    lobby.autoJoin = true;
    settings.zones = {ZoneConfig{"Bingo", {lobby}}};
    // The time the server keeps a user whose link broke: with 2.0 the client can come back to its
    // rooms, with 0.0 there is nobody left to resume.
    settings.resumeSeconds = resumeSeconds;
    settings.quiet = true;
    server = std::make_unique<GameServer>(settings);
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_EQ(server->start(), "");
  }
  std::unique_ptr<GameServer> server;
};

ClientSettings reconnecting() {
  ClientSettings settings;
  // The client's side of a resume: how long it keeps trying before it reports the link as lost. It
  // has to be shorter than the server's time if a late retry is still to find the user.
  settings.reconnectSeconds = 1;
  return settings;
}

TEST(GameServerResume, BrokenLinkIsResumedWithItsZoneRoomsAndHeldBackMessages) {
  ResumeSetup setup(2.0);
  Player ann(setup.server->port(), "ann", "pw", reconnecting());
  ASSERT_TRUE(ann.recorder.pumpUntil([&] { return ann.recorder.count("roomJoin") == 1; }));
  Player bob(setup.server->port(), "bob");
  ASSERT_TRUE(bob.recorder.pumpUntil([&] { return bob.recorder.count("roomJoin") == 1; }));
  // Kept to show below that the client holds the very same room object after the resume, without a
  // new join.
  auto room = ann.client.lastJoinedRoom();

  setup.server->dropConnections("ann");
  bob.client.send(PublicMessageRequest{"while you were away", {}, nullptr});
  // bob's own copy shows that the server has handled the message, so ann's was either held back or
  // sent by then.
  ASSERT_NE(bob.recorder.next("publicMessage"), nullptr);
  // Retry and resume may arrive in one delivery.
  ASSERT_TRUE(ann.recorder.pumpUntil([&] { return ann.recorder.count("connectionResume") == 1; }));
  // A retry comes before its resume, so it is already in the list and waiting for a new one would
  // fail.
  const Event* retry = ann.recorder.last("connectionRetry");
  ASSERT_NE(retry, nullptr);
  EXPECT_FALSE(retry->text("reason")->empty());
  EXPECT_TRUE(ann.client.isConnected());
  EXPECT_EQ(ann.client.currentZone(), "Bingo");
  EXPECT_EQ(ann.client.lastJoinedRoom(), room);
  // Held back by the server while the link was down; it may come with the resume itself.
  ASSERT_TRUE(ann.recorder.pumpUntil([&] { return ann.recorder.count("publicMessage") == 1; }));
  const Event* missed = ann.recorder.last("publicMessage");
  EXPECT_EQ(*missed->text("message"), "while you were away");
  EXPECT_NE(ann.ext("echo", Object{}.set("i", Value(1LL << 36))), nullptr);
  // A link that was resumed must not be reported as lost as well.
  EXPECT_EQ(ann.recorder.count("connectionLost"), 0u);
  EXPECT_EQ(bob.recorder.count("userExitRoom"), 0u);  // ann never left
}

TEST(GameServerResume, ServerThatDroppedTheUserTurnsTheRetryIntoALostLink) {
  ResumeSetup setup(0.0);
  Player ann(setup.server->port(), "ann", "pw", reconnecting());
  ASSERT_NE(ann.recorder.last("login"), nullptr);
  setup.server->dropConnections("ann");
  // The server is still there and takes the new connection, but it has forgotten the user, so one
  // retry is followed by the loss.
  ASSERT_TRUE(ann.recorder.pumpUntil([&] { return ann.recorder.count("connectionLost") == 1; }));
  EXPECT_EQ(ann.recorder.count("connectionRetry"), 1u);
  const Event* lost = ann.recorder.last("connectionLost");
  ASSERT_NE(lost, nullptr);
  EXPECT_NE(lost->text("reason")->find("did not resume"), std::string::npos)
      << *lost->text("reason");
  EXPECT_FALSE(ann.client.isConnected());
  EXPECT_TRUE(ann.client.currentZone().empty());
}

TEST(GameServerResume, RetryGivesUpWhenTheServerIsGoneAndKillStopsIt) {
  // Held by pointer so that the server can be destroyed in the middle of the test while both
  // clients live on.
  auto setup = std::make_unique<ResumeSetup>(2.0);
  Player ann(setup->server->port(), "ann", "pw", reconnecting());
  ASSERT_NE(ann.recorder.last("login"), nullptr);
  Player bob(setup->server->port(), "bob", "pw", reconnecting());
  ASSERT_NE(bob.recorder.last("login"), nullptr);
  setup.reset();  // the server goes away for good
  ASSERT_NE(bob.recorder.next("connectionRetry"), nullptr);
  // During a retry the client counts as connecting, neither connected nor lost.
  EXPECT_TRUE(bob.client.isConnecting());
  bob.client.killConnection();  // the owner gives up at once: nothing more follows
  ASSERT_TRUE(
      ann.recorder.pumpUntil([&] { return ann.recorder.count("connectionLost") == 1; }, 4s));
  EXPECT_EQ(ann.recorder.count("connectionRetry"), 1u);
  const Event* lost = ann.recorder.last("connectionLost");
  ASSERT_NE(lost, nullptr);
  EXPECT_NE(lost->text("reason")->find("could not reconnect"), std::string::npos)
      << *lost->text("reason");
  // bob lost the server at the same moment as ann and had the same retry time, so by now a loss of
  // his own would be due if the kill had not stopped the retry.
  EXPECT_EQ(bob.recorder.next("connectionLost", 100ms), nullptr);
  EXPECT_EQ(bob.recorder.count("connectionResume"), 0u);
}

}  // namespace
}  // namespace morvane::tools::devserver
