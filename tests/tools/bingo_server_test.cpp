// The bingo example's game-server handlers (examples/bingo/server/bingo.lua) on the real dev
// server, played by game-server clients as the example's scripts play them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sdk/gameserver/client.h"
#include "tools/devserver/game_server.h"

namespace morvane::tools::devserver {
namespace {

using namespace std::chrono_literals;
using namespace sdk::gameserver;
using nlohmann::json;

const std::string kBingoScript =
    std::string(MORVANE_SOURCE_DIR) + "/examples/bingo/server/bingo.lua";

// One player: a client and what the server sent it, game messages decoded.
struct BingoPlayer {
  struct Message {
    std::string cmd;
    json body;
  };

  BingoPlayer(std::uint16_t port, const std::string& name) {
    for (const char* type :
         {"connection", "login", "loginError", "roomJoin", "extensionResponse"}) {
      client.addEventListener(type, [this](const Event& e) {
        types.push_back(e.type());
        if (e.type() != "extensionResponse") return;
        const Object* params = e.object("params");
        const Bytes* m = params != nullptr ? params->getBytes("m") : nullptr;
        messages.push_back({*e.text("cmd"), m != nullptr
                                                ? json::parse(m->begin(), m->end(), nullptr, false)
                                                : json(nullptr)});
      });
    }
    client.connect("127.0.0.1", port);
    pumpUntil([&] { return has("connection"); });
    client.send(LoginRequest{name, "secret", "Bingo", {}});
    pumpUntil([&] { return has("login") || has("loginError"); });
  }
  bool has(const std::string& type) const {
    for (const auto& t : types)
      if (t == type) return true;
    return false;
  }
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      client.waitForEvents(5ms);
      client.processEvents();
    }
    return true;
  }
  void send(const std::string& cmd, Object params) {
    params.set("i", Value(++lastId));
    client.send(ExtensionRequest{cmd, std::move(params), nullptr});
  }
  // The next message of that command after the first `from` messages, if it comes. A copy: later
  // messages grow the list, which may move the ones before them.
  std::optional<Message> next(const std::string& cmd, std::size_t& from) {
    std::optional<Message> found;
    pumpUntil([&] {
      for (; from < messages.size(); ++from) {
        if (messages[from].cmd == cmd) {
          found = messages[from++];
          return true;
        }
      }
      return false;
    });
    return found;
  }

  Client client;
  std::vector<std::string> types;
  std::vector<Message> messages;
  std::int64_t lastId = 0;
};

class BingoServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Slow enough that a client on a loaded machine claims before the 75 numbers run out.
    setenv("BINGO_CALL_SECONDS", "0.03", 1);
    GameServerSettings settings;
    settings.script = kBingoScript;
    settings.quiet = true;
    server = std::make_unique<GameServer>(settings);
    ASSERT_EQ(server->start(), "");
  }
  void TearDown() override { unsetenv("BINGO_CALL_SECONDS"); }
  std::unique_ptr<GameServer> server;
};

// The lines the server accepts, as cell indexes 0-24.
std::vector<std::vector<int>> lines() {
  std::vector<std::vector<int>> out;
  for (int r = 0; r < 5; ++r) out.push_back({r * 5, r * 5 + 1, r * 5 + 2, r * 5 + 3, r * 5 + 4});
  for (int c = 0; c < 5; ++c) out.push_back({c, c + 5, c + 10, c + 15, c + 20});
  out.push_back({0, 6, 12, 18, 24});
  out.push_back({4, 8, 12, 16, 20});
  return out;
}

TEST_F(BingoServer, ARoundDealsACardCallsNumbersAndAcceptsOnlyARealLine) {
  BingoPlayer ann(server->port(), "ann");
  ASSERT_TRUE(ann.has("login"));
  BingoPlayer bob(server->port(), "bob");
  ASSERT_TRUE(bob.has("login"));
  std::size_t annAt = 0, bobAt = 0;

  ann.send("bingo.join", {});
  const auto card = ann.next("bingo.card", annAt);
  ASSERT_TRUE(card.has_value());
  ASSERT_TRUE(ann.client.lastJoinedRoom());
  EXPECT_EQ(ann.client.lastJoinedRoom()->name(), "bingo-1");
  std::vector<int> numbers = card->body["card"].get<std::vector<int>>();
  ASSERT_EQ(numbers.size(), 25u);
  EXPECT_EQ(numbers[12], 0);  // the free centre
  std::set<int> distinct;
  for (int cell = 0; cell < 25; ++cell) {
    if (cell == 12) continue;
    const int column = cell % 5;
    EXPECT_GE(numbers[cell], column * 15 + 1) << cell;
    EXPECT_LE(numbers[cell], column * 15 + 15) << cell;
    distinct.insert(numbers[cell]);
  }
  EXPECT_EQ(distinct.size(), 24u);
  bob.send("bingo.join", {});
  ASSERT_TRUE(bob.next("bingo.card", bobAt).has_value());

  // A claim with nothing daubed, and a daub of a number never called, are refused.
  ann.send("bingo.claim", {});
  const auto early = ann.next("bingo.claim", annAt);
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(early->body["bingo"], false);
  std::set<int> called;
  const auto first = ann.next("bingo.number", annAt);
  ASSERT_TRUE(first.has_value());
  called.insert(first->body["n"].get<int>());
  ann.send("bingo.daub", Object{}.set("n", Value(76)));
  const auto refused = ann.next("bingo.daub", annAt);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->body["ok"], false);

  // Daub every called number on the card until a line is full, then claim.
  std::set<int> daubed{12};
  auto daub = [&](int n) {
    for (int cell = 0; cell < 25; ++cell) {
      if (numbers[cell] != n) continue;
      ann.send("bingo.daub", Object{}.set("n", Value(n)));
      daubed.insert(cell);
    }
  };
  auto full = [&] {
    for (const auto& line : lines()) {
      bool all = true;
      for (int cell : line) all = all && daubed.count(cell);
      if (all) return true;
    }
    return false;
  };
  daub(first->body["n"].get<int>());
  int count = 1;
  while (!full()) {
    const auto number = ann.next("bingo.number", annAt);
    ASSERT_TRUE(number.has_value()) << "after " << count << " numbers";
    ++count;
    EXPECT_EQ(number->body["count"], count);
    EXPECT_TRUE(called.insert(number->body["n"].get<int>()).second) << "called twice";
    daub(number->body["n"].get<int>());
  }
  ann.send("bingo.claim", {});
  const auto result = ann.next("bingo.result", annAt);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->body["bingo"], true);
  EXPECT_EQ(result->body["prize"], 100);
  EXPECT_GE(result->body["called"].get<int>(), count);

  // Everyone in the room hears who won; a claim after the end is refused.
  const auto over = bob.next("bingo.over", bobAt);
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->body["winner"], "ann");
  EXPECT_EQ(over->body["line"], result->body["line"]);
  bob.send("bingo.claim", {});
  const auto late = bob.next("bingo.claim", bobAt);
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->body["bingo"], false);
  EXPECT_EQ(late->body["reason"], "no round in play");
}

}  // namespace
}  // namespace morvane::tools::devserver
