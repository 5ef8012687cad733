/*
 * Sends named messages through a controller and checks who hears them: commands and views append
 * "receiver:message" lines to one log. The fixture owns that log and publishes it through a global
 * pointer in SetUp, because commands are built by factories and get no reference to the test. The
 * tests pin down precedence (a bound command hides the views of the same name), order among views,
 * and changes to the bindings during a call or from several threads.
 */
#include "src/frame/controller.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace morvane;

namespace {
std::vector<std::string>* g_log = nullptr;

struct CommandA : ControllerCommand {
  void Execute(const IMessage& m) override { g_log->push_back("A:" + m.Name()); }
};
struct CommandB : ControllerCommand {
  void Execute(const IMessage& m) override { g_log->push_back("B:" + m.Name()); }
};
struct ListeningView : IView {
  std::string name;
  explicit ListeningView(std::string n) : name(std::move(n)) {}
  void OnMessage(const IMessage& m) override { g_log->push_back(name + ":" + m.Name()); }
};

struct ControllerTest : ::testing::Test {
  std::vector<std::string> log;
  Controller controller;
  void SetUp() override { g_log = &log; }
  void send(const std::string& name) { controller.ExecuteCommand(Message(name)); }
};
}  // namespace

TEST_F(ControllerTest, CommandsReplaceAndWinOverViews) {
  ListeningView v1("v1");
  controller.RegisterViewCommand(v1, {"Ping", "Both"});
  controller.RegisterCommand("Both", commandOf<CommandA>());
  controller.RegisterCommand("Both", commandOf<CommandB>());  // replaces A
  send("Both");
  send("Ping");
  EXPECT_EQ(log, (std::vector<std::string>{"B:Both", "v1:Ping"}));
  controller.RemoveCommand("Both");
  EXPECT_FALSE(controller.HasCommand("Both"));
  // With the command gone the name falls back to the view, whose registration was hidden but not
  // lost.
  send("Both");
  EXPECT_EQ(log.back(), "v1:Both");
}

TEST_F(ControllerTest, ViewsHearInRegistrationOrderWithoutDuplicates) {
  ListeningView v1("v1"), v2("v2");
  controller.RegisterViewCommand(v2, {"E"});
  controller.RegisterViewCommand(v1, {"E", "E"});
  controller.RegisterViewCommand(v2, {"E"});  // known view, name already held
  send("E");
  EXPECT_EQ(log, (std::vector<std::string>{"v2:E", "v1:E"}));
  controller.RemoveViewCommand(v2, {"E"});
  send("E");
  EXPECT_EQ(log.back(), "v1:E");
  EXPECT_EQ(log.size(), 3u);
  send("Nobody");
  EXPECT_EQ(log.size(), 3u);
}

// The command removes its own binding while it runs, so its object must outlive that removal. The
// second send then finds no receiver, which leaves a single "once".
TEST_F(ControllerTest, CommandMayChangeBindingsWhileRunning) {
  struct Rebinder : ControllerCommand {
    Controller* c;
    void Execute(const IMessage&) override {
      c->RemoveCommand("Once");
      g_log->push_back("once");
    }
  };
  controller.RegisterCommand("Once", [this] {
    auto r = std::make_unique<Rebinder>();
    r->c = &controller;
    return r;
  });
  send("Once");
  send("Once");
  EXPECT_EQ(log, (std::vector<std::string>{"once"}));
}

TEST_F(ControllerTest, MessagesFromManyThreads) {
  struct Counter : IView {
    std::atomic<int> n{0};
    void OnMessage(const IMessage&) override { ++n; }
  } counter;
  controller.RegisterViewCommand(counter, {"Tick"});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        controller.ExecuteCommand(Message("Tick"));
        // These names, Other0 to Other6, are bound but not sent, so CommandA never runs here and
        // the unlocked log is not touched by the threads.
        controller.RegisterCommand("Other" + std::to_string(i % 7), commandOf<CommandA>());
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads times 500 messages: a lost delivery would show as a smaller count.
  EXPECT_EQ(counter.n.load(), 2000);
}

TEST(Message, TextForm) {
  EXPECT_EQ(Message("StartUp").ToString(), "Notification Name: StartUp\nBody:null");
  // The type "t" is left out of the text form.
  EXPECT_EQ(Message("M", std::string("hello"), "t").ToString(), "Notification Name: M\nBody:hello");
  Message m("N", 42);
  EXPECT_EQ(m.ToString(), "Notification Name: N\nBody:42");
  EXPECT_FALSE(m.Type().has_value());
}
