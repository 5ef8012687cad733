/*
 * Tests the game server client over real local sockets against a server that writes raw bytes, so
 * that frames can be cut, oversized or malformed at will. The client reads in the background and
 * queues events, and listeners run only inside processEvents, on the thread that calls it. A
 * recorder listens to the event types and keeps copies, and the tests wait on those copies with a
 * deadline. Most tests start from a linked pair whose handshake is done, then act on one end and
 * check what the other sees.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sdk/gameserver/client.h"
#include "sdk/gameserver/wire.h"
#include "tests/sdk/raw_frame_server.h"
#include "tests/support/refusing_port.h"

namespace morvane::sdk::gameserver {
namespace {

using testing::RawFrameServer;
using namespace std::chrono_literals;

// The recorder subscribes to these names only, so an event of a type missing here would go
// unnoticed by the tests.
const char* const kAllTypes[] = {"connection",
                                 "connectionLost",
                                 "handshake",
                                 "login",
                                 "loginError",
                                 "logout",
                                 "roomJoin",
                                 "roomJoinError",
                                 "userEnterRoom",
                                 "userExitRoom",
                                 "publicMessage",
                                 "adminMessage",
                                 "roomVariablesUpdate",
                                 "userVariablesUpdate",
                                 "extensionResponse",
                                 "info",
                                 "warn",
                                 "error"};

// Records every event the client delivers, on the thread that processes them.
struct Recorder {
  explicit Recorder(Client& client) : client(client) {
    for (const char* type : kAllTypes) {
      // The listeners capture this, so a Recorder must stay at its address for as long as the
      // client delivers events.
      client.addEventListener(type, [this](const Event& e) {
        // The owner is the thread that built the recorder, so this fails if a listener ever runs
        // on the network thread.
        EXPECT_EQ(std::this_thread::get_id(), owner);
        events.push_back(e);
      });
    }
  }
  // Processes events until pred holds (or two seconds pass).
  bool pumpUntil(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // The condition is tested before anything is processed, so one that already holds returns at
    // once and leaves the queue alone. The short wait bounds each round, which lets the deadline
    // be noticed even when no event comes.
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      client.waitForEvents(10ms);
      client.processEvents();
    }
    return true;
  }
  // Searches from the newest event back and returns null when there is none. The pointer leads
  // into the events vector, so it must not be kept across further processing, which may move the
  // elements.
  const Event* last(std::string_view type) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->type() == type) return &*it;
    }
    return nullptr;
  }
  bool has(std::string_view type) const { return last(type) != nullptr; }
  std::vector<std::string> logTexts() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.type() == "info" || e.type() == "warn" || e.type() == "error") {
        out.push_back(*e.text("message"));
      }
    }
    return out;
  }

  Client& client;
  std::thread::id owner = std::this_thread::get_id();
  std::vector<Event> events;
};

// A client connected to a raw server whose handshake has been answered.
struct Linked {
  // Takes the client through connecting, greeting and the connection event, so a test starts with
  // the handshake done and that event already recorded. The members are built in declaration
  // order: the server has its port before the client connects, and the recorder finds a client to
  // listen to.
  explicit Linked(ClientSettings settings = {}) : client(settings), recorder(client) {
    client.connect("127.0.0.1", server.port());
    server.acceptAndGreet();
    EXPECT_TRUE(recorder.pumpUntil([&] { return recorder.has("connection"); }));
  }
  RawFrameServer server;
  Client client;
  Recorder recorder;
};

TEST(GameServerClient, ConnectsWithAHandshakeAndDeliversOnlyWhenAsked) {
  Linked link;
  ASSERT_TRUE(link.client.isConnected());
  EXPECT_EQ(*link.recorder.last("connection")->value("success"), Value(true));
  EXPECT_TRUE(link.recorder.has("handshake"));
  EXPECT_TRUE(link.client.currentZone().empty());

  Object response;
  // The short keys are the wire form: k selects the kind of message, and ext arrives as an
  // extensionResponse event.
  response.set("k", Value("ext")).set("cmd", Value("echo"));
  response.set("params", Value(Object{}.set("i", Value(9))));
  link.server.writeFrame(response);
  ASSERT_TRUE(link.client.waitForEvents(2s));
  // Queued, yet no listener has run: delivery waits for processEvents on this thread.
  EXPECT_FALSE(link.recorder.has("extensionResponse"));
  // The connection events were processed while linking, so exactly this one is left in the queue.
  EXPECT_EQ(link.client.processEvents(), 1u);
  const Event* e = link.recorder.last("extensionResponse");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(*e->text("cmd"), "echo");
  EXPECT_EQ(e->object("params")->getInt("i"), 9);
}

TEST(GameServerClient, RefusedConnectionIsAFailedConnectionEvent) {
  morvane::testing::RefusingPort refusing;
  Client client;
  Recorder recorder(client);
  client.connect("127.0.0.1", static_cast<std::uint16_t>(refusing.port()));
  // The attempt only starts in connect; its outcome comes later as an event, and until then the
  // client counts as connecting.
  EXPECT_TRUE(client.isConnecting());
  ASSERT_TRUE(recorder.pumpUntil([&] { return recorder.has("connection"); }));
  EXPECT_EQ(*recorder.last("connection")->value("success"), Value(false));
  EXPECT_FALSE(recorder.last("connection")->text("errorMessage")->empty());
  EXPECT_EQ(client.state(), Client::State::Disconnected);
  // The link never came up, so its failure is reported once, by the connection event, and not as a
  // loss as well.
  EXPECT_FALSE(recorder.has("connectionLost"));
}

TEST(GameServerClient, HostUnderInvalidIsRefusedWithoutALookUpNamingTheSettingToSet) {
  const struct {
    const char* name;
    engine::HostAdvice advice;
    const char* why;
  } cases[] = {
      {"advised",
       [](std::string_view) { return std::string("settings.gameServerHost is not set"); },
       "settings.gameServerHost is not set"},
      {"no advice", nullptr, "host game.morvane.invalid is under .invalid and never looked up"},
  };
  // Advice, where given, replaces the general reason, and the same text must appear both in the
  // event and in the log. The whole log is compared, so a second line would fail the test too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientSettings settings;
    settings.hostAdvice = c.advice;
    Client client(settings);
    Recorder recorder(client);
    client.connect("game.morvane.invalid", 9933);
    ASSERT_TRUE(recorder.pumpUntil([&] { return recorder.has("connection"); }));
    EXPECT_EQ(*recorder.last("connection")->value("success"), Value(false));
    EXPECT_EQ(*recorder.last("connection")->text("errorMessage"), c.why);
    EXPECT_EQ(recorder.logTexts(),
              std::vector<std::string>{std::string("Client: Could not connect to "
                                                   "game.morvane.invalid:9933: ") +
                                       c.why});
    EXPECT_EQ(client.state(), Client::State::Disconnected);
  }
}

TEST(GameServerClient, BadFramesFromTheServerEndTheLinkWithANamedReason) {
  // The cap is set to 64 below, so 65 is the smallest length that is too large. The first case
  // sends a header announcing 2147483647 bytes and nothing after it, so the refusal has to come
  // from the length alone and not after waiting for the body.
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"oversized", RawFrameServer::header(0x7fffffff), "frame too large: 2147483647 bytes"},
      {"just over the cap", RawFrameServer::header(65) + std::string(65, 'x'), "frame too large"},
      {"empty", RawFrameServer::header(0), "malformed frame: empty frame"},
      {"invalid byte", RawFrameServer::header(1) + "\xc1", "malformed frame: invalid"},
      {"not a map", RawFrameServer::header(2) + "\x91\x01", "malformed frame: frame holds array"},
      {"no kind", RawFrameServer::header(1) + "\x80", "malformed frame: no message kind"},
      {"integer key", RawFrameServer::header(3) + "\x81\x01\x02", "malformed frame: a map key"},
  };
  for (const auto& c : cases) {
    ClientSettings settings;
    settings.maxFrameBytes = 64;
    Linked link(settings);
    link.server.writeRaw(c.bytes);
    ASSERT_TRUE(link.recorder.pumpUntil([&] { return link.recorder.has("connectionLost"); }))
        << c.name;
    const std::string reason = *link.recorder.last("connectionLost")->text("reason");
    // The cases give only the part of the reason they care about, so it is searched for and not
    // compared whole.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    EXPECT_FALSE(link.client.isConnected()) << c.name;
    EXPECT_TRUE(link.server.peerClosed()) << c.name;
  }
}

// An owner that takes no events stops the link being read once it holds its limit, so a flooding
// server waits on TCP instead of filling the client's memory; taken, every event arrives in order.
TEST(GameServerClient, AnOwnerThatTakesNothingStopsTheReadingAtItsLimit) {
  ClientSettings settings;
  settings.maxHeldEvents = 64;
  Linked link(settings);
  constexpr int kMessages = 20000;  // 1 KiB each: far beyond what the socket buffers hold
  std::string stream;
  std::size_t frameBytes = 0;
  // The frames are joined into one stream up front, because a partial write may end in the middle
  // of a frame and the next write must go on from that very byte.
  for (int i = 0; i < kMessages; ++i) {
    Object admin;
    std::string text = std::to_string(i);
    admin.set("k", Value("admin")).set("message", Value(text + std::string(1000, '.')));
    const std::string frame = wire::encodeFrame(admin);
    frameBytes = frame.size();
    stream += frame;
  }
  std::size_t sent = 0;
  while (sent < stream.size()) {
    const std::size_t n = link.server.writeSome(stream.data() + sent, stream.size() - sent, 1s);
    // Zero means that no byte was taken within the second, which is how a reader that has stopped
    // shows on the sending side.
    if (n == 0) break;
    sent += n;
  }
  EXPECT_LT(sent, stream.size());
  // The limit, and at most one read's worth of frames on top (16 reads of 16 KiB).
  EXPECT_LE(link.client.pendingCount(), 64 + 16 * 16384 / frameBytes + 1);

  // The remainder needs a thread of its own: the server can write on only while the owner takes
  // events, and one thread doing both in turn would wait for itself. The main thread leaves sent
  // alone until the join.
  std::thread rest([&] {
    while (sent < stream.size()) {
      const std::size_t n = link.server.writeSome(stream.data() + sent, stream.size() - sent, 5s);
      if (n == 0) break;
      sent += n;
    }
  });
  const auto admins = [&] {
    return std::count_if(link.recorder.events.begin(), link.recorder.events.end(),
                         [](const Event& e) { return e.type() == "adminMessage"; });
  };
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (admins() < kMessages && std::chrono::steady_clock::now() < until) {
    link.client.waitForEvents(10ms);
    link.client.processEvents();
  }
  rest.join();
  ASSERT_EQ(admins(), kMessages);
  int next = 0;
  for (const Event& e : link.recorder.events) {
    if (e.type() != "adminMessage") continue;
    // The dot after the number keeps 1 from matching 10 or 100, so a skipped or repeated message
    // is noticed.
    EXPECT_TRUE(e.text("message")->starts_with(std::to_string(next) + ".")) << next;
    ++next;
  }
  // Holding back is not a fault of the link: after the pause and the catching up it is still open.
  EXPECT_TRUE(link.client.isConnected());
}

TEST(GameServerClient, FrameExactlyAtTheCapIsAccepted) {
  ClientSettings settings;
  settings.maxFrameBytes = 64;
  Linked link(settings);
  Object admin;
  admin.set("k", Value("admin")).set("message", Value(std::string(40, 'a')));
  std::string frame = wire::encodeFrame(admin);
  // The first encoding only measures. The four bytes taken off are the length prefix, which the
  // cap does not count; if the rest came to 60 bytes, pad would be 4 and the text 44 letters long.
  const std::size_t pad = 64 - (frame.size() - 4);
  admin.set("message", Value(std::string(40 + pad, 'a')));
  frame = wire::encodeFrame(admin);
  // Guards the padding itself: if the longer text changed the size of anything around it, the
  // frame would miss the cap and the test would prove nothing.
  ASSERT_EQ(frame.size() - 4, 64u);
  link.server.writeRaw(frame);
  ASSERT_TRUE(link.recorder.pumpUntil([&] { return link.recorder.has("adminMessage"); }));
  EXPECT_TRUE(link.client.isConnected());
}

// The stream is cut at every kind of boundary and sent piece by piece while the owner either
// blocks in waitForEvents or polls processEvents, so the owner's reads and the network thread's
// interleave: every frame must arrive once, whole and in order, and the goodbye after them.
TEST(GameServerClient, FramesCutAnywhereArriveOnceAndInOrderWhoeverReads) {
  constexpr int kFrames = 500;
  std::string stream;
  for (int i = 0; i < kFrames; ++i) {
    Object admin;
    admin.set("k", Value("admin")).set("message", Value(std::to_string(i)));
    stream += wire::encodeFrame(admin);
  }
  Object close;
  close.set("k", Value("close")).set("reason", Value("done"));
  stream += wire::encodeFrame(close);

  const struct {
    const char* name;
    bool blocking;
  } owners[] = {{"waiting", true}, {"polling", false}};
  for (const auto& owner : owners) {
    Linked link;
    std::thread writer([&] {
      // Pieces of one or two bytes split even the four-byte length prefix, while 4096 bytes hold
      // many of these small frames at once. The sizes repeat in turn, and std::min cuts the last
      // piece to what is left.
      const std::size_t pieces[] = {1, 2, 5, 64, 333, 4096};
      std::size_t at = 0;
      for (std::size_t i = 0; at < stream.size(); ++i) {
        const std::size_t n = std::min(pieces[i % std::size(pieces)], stream.size() - at);
        link.server.writeRaw(stream.substr(at, n));
        at += n;
        std::this_thread::yield();
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The goodbye is the last frame of the stream, so its connectionLost event tells that
    // everything before it has been delivered.
    while (!link.recorder.has("connectionLost") && std::chrono::steady_clock::now() < deadline) {
      if (owner.blocking) link.client.waitForEvents(100ms);
      // The polling owner yields only when nothing came, so it keeps reading at full speed while
      // there are events.
      if (link.client.processEvents() == 0 && !owner.blocking) std::this_thread::yield();
    }
    // Joined before the fatal assertions, since leaving the test with a joinable thread would end
    // the whole program.
    writer.join();
    std::vector<std::string> texts;
    for (const auto& e : link.recorder.events) {
      if (e.type() == "adminMessage") texts.push_back(*e.text("message"));
    }
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kFrames)) << owner.name;
    for (int i = 0; i < kFrames; ++i) {
      ASSERT_EQ(texts[static_cast<std::size_t>(i)], std::to_string(i)) << owner.name;
    }
    // The end of the link must not overtake the messages received before it.
    ASSERT_EQ(link.recorder.events.back().type(), "connectionLost") << owner.name;
    EXPECT_EQ(*link.recorder.events.back().text("reason"), "done") << owner.name;
    EXPECT_TRUE(link.server.peerClosed()) << owner.name;
  }
}

// An owner blocked in waitForEvents on the link's socket is woken by the link's end, and the
// reason is the network thread's, whoever read the last bytes.
TEST(GameServerClient, BlockedWaitWakesWhenTheLinkEnds) {
  const struct {
    const char* name;
    std::function<void(RawFrameServer&)> end;
    const char* reason;
  } cases[] = {
      {"hang-up", [](RawFrameServer& s) { s.closePeer(); }, "connection closed by the server"},
      {"goodbye",
       [](RawFrameServer& s) {
         Object close;
         close.set("k", Value("close")).set("reason", Value("kick"));
         s.writeFrame(close);
       },
       "kick"},
  };
  for (const auto& c : cases) {
    Linked link;
    std::thread server([&] {
      // Gives the owner time to block first; the outcome does not depend on it.
      std::this_thread::sleep_for(50ms);
      c.end(link.server);
    });
    // The limit is far longer than the 50 ms the server waits, so a true result means that the end
    // of the link woke the owner and not that time ran out.
    const bool woken = link.client.waitForEvents(20s);
    server.join();
    EXPECT_TRUE(woken) << c.name;
    ASSERT_TRUE(link.recorder.pumpUntil([&] { return link.recorder.has("connectionLost"); }))
        << c.name;
    EXPECT_EQ(*link.recorder.last("connectionLost")->text("reason"), c.reason) << c.name;
    EXPECT_FALSE(link.client.isConnected()) << c.name;
  }
}

TEST(GameServerClient, ServerHangUpAndGoodbyeAreLostLinks) {
  {
    Linked link;
    // Closing without a word gives a reason worded by the client, whereas the goodbye below
    // carries the server's own reason through to the event.
    link.server.closePeer();
    ASSERT_TRUE(link.recorder.pumpUntil([&] { return link.recorder.has("connectionLost"); }));
    EXPECT_EQ(*link.recorder.last("connectionLost")->text("reason"),
              "connection closed by the server");
  }
  {
    Linked link;
    Object close;
    close.set("k", Value("close")).set("reason", Value("kick"));
    link.server.writeFrame(close);
    ASSERT_TRUE(link.recorder.pumpUntil([&] { return link.recorder.has("connectionLost"); }));
    EXPECT_EQ(*link.recorder.last("connectionLost")->text("reason"), "kick");
  }
}

TEST(GameServerClient, SendingWhileNotConnectedFailsWithTheWarningTheSessionWatchesFor) {
  Client client;
  Recorder recorder(client);
  EXPECT_FALSE(client.send(ExtensionRequest{"cmd", {}, nullptr}));
  RawFrameServer server;
  // The server never answers the handshake here, so the client cannot become connected while the
  // second request is tried.
  client.connect("127.0.0.1", server.port());
  EXPECT_FALSE(client.send(LogoutRequest{}));  // still connecting
  // The warnings are events as well, so they reach the recorder only once the queue is processed.
  recorder.pumpUntil([&] { return recorder.logTexts().size() >= 2; });
  const auto logs = recorder.logTexts();
  ASSERT_EQ(logs.size(), 2u);
  for (const auto& text : logs) {
    // The session looks for this text after the first character.
    EXPECT_GT(text.find("You are not connected. Request cannot be sent"), 0u);
    // The check above also passes when the text is missing, because npos is the largest value;
    // this one proves that it is there.
    EXPECT_NE(text.find("You are not connected. Request cannot be sent"), std::string::npos);
  }
  EXPECT_EQ(recorder.last("warn")->type(), "warn");
}

TEST(GameServerClient, PasswordReachesTheServerButNoLog) {
  ClientSettings settings;
  // Tracing writes the frames themselves to the log, which makes this the setting under which a
  // password could most easily show up.
  settings.traceFrames = true;
  Linked link(settings);
  const std::string password = "pw-s3cret-71";
  ASSERT_TRUE(link.client.send(LoginRequest{"ann", password, "Bingo", {}}));
  auto login = link.server.readFrame();
  ASSERT_TRUE(login);
  EXPECT_EQ(*login->getText("password"), password);
  Object reply;
  reply.set("k", Value("loginError")).set("code", Value(4)).set("message", Value("no"));
  link.server.writeFrame(reply);
  ASSERT_TRUE(link.recorder.pumpUntil([&] { return link.recorder.has("loginError"); }));
  const auto logs = link.recorder.logTexts();
  ASSERT_GE(logs.size(), 2u);  // the trace did log the frames both ways
  bool sawLogin = false;
  for (const auto& text : logs) {
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    // Finding the user name shows that the login frame was traced, so the missing password means
    // it was left out and not that nothing was logged.
    sawLogin = sawLogin || text.find("\"ann\"") != std::string::npos;
  }
  EXPECT_TRUE(sawLogin);
  EXPECT_EQ(describeRequest(LoginRequest{"ann", password, "Bingo", {}}).find(password),
            std::string::npos);
  // The wire names code and message become errorCode and errorMessage in the event.
  EXPECT_EQ(*link.recorder.last("loginError")->value("errorCode"), Value(4));
  EXPECT_EQ(*link.recorder.last("loginError")->text("errorMessage"), "no");
}

TEST(GameServerClient, KillDropsWhatWasQueuedAndDisconnectSaysGoodbye) {
  {
    Linked link;
    Object admin;
    admin.set("k", Value("admin")).set("message", Value("late"));
    link.server.writeFrame(admin);
    // Makes sure the message is already queued, so the kill has something to drop.
    ASSERT_TRUE(link.client.waitForEvents(2s));
    link.client.killConnection();
    EXPECT_EQ(link.client.state(), Client::State::Disconnected);
    link.client.processEvents();
    EXPECT_FALSE(link.recorder.has("adminMessage"));
    EXPECT_FALSE(link.recorder.has("connectionLost"));  // the caller asked for it
    EXPECT_TRUE(link.server.peerClosed());
  }
  {
    Linked link;
    ASSERT_TRUE(link.client.send(ExtensionRequest{"last", {}, nullptr}));
    link.client.disconnect();
    // The server reads in sending order: first the request sent before the disconnect, then the
    // goodbye, then the end of the stream.
    auto ext = link.server.readFrame();
    ASSERT_TRUE(ext);  // what was sent before the disconnect still goes out
    EXPECT_EQ(*ext->getText("cmd"), "last");
    auto bye = link.server.readFrame();
    ASSERT_TRUE(bye);
    EXPECT_EQ(*bye->getText("k"), "bye");
    EXPECT_TRUE(link.server.peerClosed());
    link.client.processEvents();
    EXPECT_FALSE(link.recorder.has("connectionLost"));
  }
}

TEST(GameServerClient, OversizedRequestIsRefusedBeforeItLeaves) {
  ClientSettings settings;
  settings.maxFrameBytes = 128;
  Linked link(settings);
  Object params;
  // The 200 bytes of the parameter alone exceed the cap of 128, whatever the rest of the frame
  // adds.
  params.set("m", Value::bytes(std::string(200, 'z')));
  EXPECT_FALSE(link.client.send(ExtensionRequest{"big", params, nullptr}));
  EXPECT_TRUE(link.client.send(ExtensionRequest{"small", {}, nullptr}));
  auto frame = link.server.readFrame();
  ASSERT_TRUE(frame);
  // The first frame the server reads is the small one, so no part of the refused request went out
  // and the link still works.
  EXPECT_EQ(*frame->getText("cmd"), "small");
  link.recorder.pumpUntil([&] { return link.recorder.has("warn"); });
  EXPECT_NE(link.recorder.last("warn")->text("message")->find("too large"), std::string::npos);
}

TEST(GameServerClient, ListenerRemovedDuringDeliveryIsNotCalledAgain) {
  Linked link;
  int calls = 0;
  // Declared ahead and captured by reference, because the listener needs its own id and that
  // exists only after addEventListener has returned.
  Client::ListenerId id = 0;
  id = link.client.addEventListener("adminMessage", [&](const Event&) {
    ++calls;
    link.client.removeListener(id);
  });
  Object admin;
  admin.set("k", Value("admin")).set("message", Value("x"));
  link.server.writeFrame(admin);
  link.server.writeFrame(admin);
  // The recorder has a separate listener for the same type and must see both messages, so a count
  // of one call is due to the removal and not to a message that never came.
  link.recorder.pumpUntil([&] {
    int seen = 0;
    for (const auto& e : link.recorder.events) seen += e.type() == "adminMessage";
    return seen == 2;
  });
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace morvane::sdk::gameserver
