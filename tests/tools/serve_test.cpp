#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "sdk/gameserver/client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/pack/pack_command.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::morvaneBinary;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
namespace fs = std::filesystem;

// The port printed on the line that names it ("...127.0.0.1:PORT..."), or 0.
int portOf(const std::string& line) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"(127\.0\.0\.1:(\d+))"))) return 0;
  return std::stoi(m[1]);
}

// A listening socket that holds a port for the "port in use" cases.
struct HeldPort {
  HeldPort() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 1);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~HeldPort() { close(fd); }
  int fd = -1;
  int port = 0;
};

const char* const kScript = R"lua(
function onExtension(user, cmd, params, room)
  if cmd == "double" then
    server.log("doubling for " .. user.name)
    return {n = params:getInt("n") * 2}
  end
end
)lua";

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_ / "src/lua/Main.lua", "function Main() end\n");
    writeFile(dir_ / "src/bundles/ui/Greeting.txt", std::string(70000, 'g') + "end");
    std::ostringstream progress;
    tools::PackOptions options{dir_ / "src", dir_ / "out", "1.0.0", true, &progress};
    ASSERT_TRUE(tools::pack(options).ok);
    writeFile(dir_ / "game.lua", kScript);
  }
  // Starts serve on free ports and reads the two addresses.
  void startServe() {
    serve_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        morvaneBinary(), "serve", "--content", (dir_ / "out/server").string(), "--http-port", "0",
        "--game-port", "0", "--game-script", (dir_ / "game.lua").string()});
    httpPort_ = portOf(serve_->waitForLine("content server: http://"));
    gamePort_ = portOf(serve_->waitForLine("game server: 127.0.0.1:"));
    ASSERT_NE(serve_->waitForLine("ready"), "");
    ASSERT_GT(httpPort_, 0);
    ASSERT_GT(gamePort_, 0);
  }
  TempDir dir_;
  std::unique_ptr<ChildProcess> serve_;
  int httpPort_ = 0;
  int gamePort_ = 0;
};

TEST_F(ServeTest, ServesThePackedTreeWithLengthsAndRangesAndLogsEachRequest) {
  startServe();
  const std::string files1 = readFile(dir_ / "out/server/Android/1.0.0/files1.txt");
  httplib::Client http("127.0.0.1", httpPort_);

  auto full = http.Get("/Android/1.0.0/files1.txt?v=123");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 200);
  EXPECT_EQ(full->body, files1);
  EXPECT_EQ(full->get_header_value("Content-Length"), std::to_string(files1.size()));

  // A bundle file: a range in the middle, and an open-ended range to the end.
  fs::path bundle;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "out/server")) {
    if (e.path().filename().string().find("ui") == 0) bundle = e.path();
  }
  ASSERT_FALSE(bundle.empty());
  const std::string bytes = readFile(bundle);
  const std::string path = "/" + fs::relative(bundle, dir_ / "out/server").generic_string();
  auto part = http.Get(path, {{"Range", "bytes=10-19"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, bytes.substr(10, 10));
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 10-19/" + std::to_string(bytes.size()));
  auto tail = http.Get(path, {{"Range", "bytes=100-"}});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->body, bytes.substr(100));

  auto head = http.Head(path);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(bytes.size()));

  for (const char* missing : {"/Android/9.9.9/files1.txt", "/../game.lua", "/%2e%2e/game.lua"}) {
    auto r = http.Get(missing);
    ASSERT_TRUE(r) << missing;
    EXPECT_EQ(r->status, 404) << missing;
  }

  EXPECT_NE(serve_->waitForLine("http GET /Android/1.0.0/files1.txt?v=123 -> 200"), "");
  EXPECT_NE(serve_->waitForLine("-> 206, 10 bytes (range bytes=10-19)"), "");
  EXPECT_NE(serve_->waitForLine("http GET /Android/9.9.9/files1.txt -> 404"), "");

  serve_->signal(SIGINT);
  auto r = serve_->wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("SIGINT received, stopping"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stopped"), std::string::npos) << r.out;
}

TEST_F(ServeTest, GameServerRunsTheGivenHandlersAndStopsOnSigterm) {
  startServe();
  sdk::gameserver::Client client;
  std::vector<sdk::gameserver::Event> events;
  for (const char* type : {"connection", "login", "extensionResponse"}) {
    client.addEventListener(type, [&](const sdk::gameserver::Event& e) { events.push_back(e); });
  }
  auto pumpUntil = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (events.size() < count && std::chrono::steady_clock::now() < deadline) {
      client.waitForEvents(5ms);
      client.processEvents();
    }
    return events.size() >= count;
  };
  client.connect("127.0.0.1", static_cast<std::uint16_t>(gamePort_));
  ASSERT_TRUE(pumpUntil(1));
  client.send(sdk::gameserver::LoginRequest{"ann", "pw", "Bingo", {}});
  ASSERT_TRUE(pumpUntil(2));
  EXPECT_EQ(events[1].type(), "login");
  sdk::gameserver::Object params;
  params.set("n", sdk::gameserver::Value(21));
  client.send(sdk::gameserver::ExtensionRequest{"double", params, nullptr});
  ASSERT_TRUE(pumpUntil(3));
  ASSERT_EQ(events[2].type(), "extensionResponse");
  const auto* reply = events[2].object("params");
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->getInt("n"), 42);
  EXPECT_NE(serve_->waitForLine("doubling for ann"), "");
  client.disconnect();

  serve_->signal(SIGTERM);
  auto r = serve_->wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("SIGTERM received, stopping"), std::string::npos) << r.out;
}

TEST_F(ServeTest, BadSetupsAreClearErrors) {
  HeldPort held;
  writeFile(dir_ / "broken.lua", "function onLogin(");
  const std::string content = (dir_ / "out/server").string();
  const std::string busy = std::to_string(held.port);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"--content", (dir_ / "nowhere").string()}, 2, "content folder not found"},
      {{"--content", content, "--http-port", busy, "--game-port", "0"}, 2, "port in use"},
      {{"--content", content, "--http-port", "0", "--game-port", busy}, 2, "cannot listen"},
      {{"--game-port", "0", "--game-script", (dir_ / "none.lua").string()},
       2,
       "game script not found"},
      {{"--game-port", "0", "--game-script", (dir_ / "broken.lua").string()}, 2, "broken.lua"},
      {{"--http-port", "70000"}, 64, "--http-port"},
      {{"--game-port", "x"}, 64, "--game-port"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{morvaneBinary(), "serve"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = testing::runProcess(argv, 10s);
    EXPECT_EQ(r.exitCode, c.status) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace morvane
