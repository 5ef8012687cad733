/*
 * Runs the built serve command as a child process and checks from outside what it sends, logs and
 * returns on exit. The ServeTest fixture packs a small source tree into a temporary folder;
 * startServe then launches the child and reads the CA file and both ports from its output. The
 * client and URL helpers use those values, so startServe has to come before them.
 * BadSetupsAreClearErrors launches its own short-lived processes instead, and ByteRangeTest calls
 * the range parser directly, without a child.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "engine/web/web_form.h"
#include "sdk/gameserver/client.h"
#include "sdk/services/web_store_signature.h"
#include "tests/support/child_process.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/pack/pack_command.h"
#include "tools/serve/content_tree.h"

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
    // Zeroing the address leaves the port at 0, which asks the kernel for a free one; the number
    // is known only after bind, through getsockname below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 1);
    // getsockname reads this as the size of the buffer, so it must be set before the call.
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~HeldPort() { close(fd); }
  int fd = -1;
  int port = 0;
};

// The reply is twice the number sent, so the test that sends 21 expects 42; the log call lets the
// same test look for the user's name in serve's output.
const char* const kServeScript = R"lua(
function onExtension(user, cmd, params, room)
  if cmd == "double" then
    server.log("doubling for " .. user.name)
    return {n = params:getInt("n") * 2}
  end
end
)lua";

class ServeTest : public ::testing::Test {
 protected:
  // Packs the sources into out, whose server folder is the content the tests serve. A failed
  // ASSERT here makes gtest skip the test body, so no test runs against a half-made tree.
  void SetUp() override {
    writeFile(dir_ / "src/lua/Main.lua", "function Main() end\n");
    writeFile(dir_ / "src/bundles/ui/Greeting.txt", std::string(70000, 'g') + "end");
    std::ostringstream progress;
    tools::PackOptions options{dir_ / "src", dir_ / "out", "1.0.0", true, &progress};
    ASSERT_TRUE(tools::pack(options).ok);
    writeFile(dir_ / "game.lua", kServeScript);
  }
  // Starts serve on free ports with its CA in tlsDir and reads the printed CA file and addresses.
  void startServe(const fs::path& content, const fs::path& tlsDir,
                  const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv{morvaneBinary(), "serve",
                                  "--content",     content.string(),
                                  "--http-port",   "0",
                                  "--game-port",   "0",
                                  "--game-script", (dir_ / "game.lua").string(),
                                  "--tls-dir",     tlsDir.string()};
    argv.insert(argv.end(), more.begin(), more.end());
    // The new child is started before assignment destroys the old ChildProcess, so a test that
    // calls startServe twice ends the first child itself beforehand.
    serve_ = std::make_unique<ChildProcess>(argv);
    const std::string caLine = serve_->waitForLine("CA file: ");
    ASSERT_NE(caLine, "");
    // "CA file: " is 9 characters long, so this keeps the rest of the line, which is the path.
    caFile_ = caLine.substr(caLine.find("CA file: ") + 9);
    httpPort_ = portOf(serve_->waitForLine("content server: http://"));
    gamePort_ = portOf(serve_->waitForLine("game server: 127.0.0.1:"));
    // Waiting for this line means that requests made after startServe returns do not race the
    // start-up.
    ASSERT_NE(serve_->waitForLine("ready"), "");
    ASSERT_GT(httpPort_, 0);
    ASSERT_GT(gamePort_, 0);
  }
  void startServe() { startServe(dir_ / "out/server", dir_ / "tls"); }
  // An HTTPS client that trusts the CA serve printed, and only that.
  std::unique_ptr<testing::HttpClient> secureClient() const {
    // A new client for each call, so callers on different threads share no connection. The trusted
    // file is the one startServe read, so the child must have been started first.
    auto client = std::make_unique<testing::HttpClient>();
    client->trust(caFile_);
    return client;
  }
  // The same port serves both schemes. The host can be changed to check the certificate under
  // another name for the same machine.
  std::string url(const std::string& scheme, const std::string& path,
                  const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(httpPort_) + path;
  }
  std::string secureUrl(const std::string& path) const { return url("https", path); }
  std::string plainUrl(const std::string& path) const { return url("http", path); }

  // Members are destroyed in reverse order, so the folder outlives the child process that reads
  // from it.
  TempDir dir_;
  std::unique_ptr<ChildProcess> serve_;
  fs::path caFile_;
  int httpPort_ = 0;
  int gamePort_ = 0;
};

// Walks one running server through whole files, ranges, a large file, HEAD, refused paths, a wrong
// method and the trace endpoint, then checks the log lines those requests left and a stop by
// SIGINT.
TEST_F(ServeTest, ServesPacksServerTreeUnderResOverHttpsAndHttp) {
  // Files a traversal would reach: beside the tree, above it, and through a link out of it.
  writeFile(dir_ / "out/secret.txt", "beside");
  writeFile(dir_ / "secret.txt", "above");
  // The link lies inside the served tree but its target does not, so a check of the request path's
  // text alone would let it through.
  fs::create_symlink(dir_ / "secret.txt", dir_ / "out/server/Android/link.txt");
  startServe();
  const std::string files1 = readFile(dir_ / "out/server/Android/1.0.0/files1.txt");
  auto secure = secureClient();
  testing::HttpClient plain;

  // The query must not take part in finding the file. The two requests use different values so
  // that their log lines can be told apart below.
  auto secureFull = secure->get(secureUrl("/res/Android/1.0.0/files1.txt?v=123"));
  ASSERT_TRUE(secureFull) << secureFull.error;
  EXPECT_EQ(secureFull.status, 200);
  EXPECT_EQ(secureFull.body, files1);
  auto plainFull = plain.get(plainUrl("/res/Android/1.0.0/files1.txt?v=124"));
  ASSERT_TRUE(plainFull);
  EXPECT_EQ(plainFull.status, 200);
  EXPECT_EQ(plainFull.body, files1);
  EXPECT_EQ(plainFull.header("Content-Length"), std::to_string(files1.size()));

  fs::path bundle;
  // The test knows only that the packed bundle's name begins with "ui", so it searches the tree
  // for it; with several matches the last one found is used.
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "out/server")) {
    if (e.path().filename().string().find("ui") == 0) bundle = e.path();
  }
  ASSERT_FALSE(bundle.empty());
  const std::string bytes = readFile(bundle);
  const std::string size = std::to_string(bytes.size());
  const std::string path = "/res/" + fs::relative(bundle, dir_ / "out/server").generic_string();
  struct RangeCase {
    std::string range;
    int status;
    std::string body;
    std::string contentRange;
  };
  // Both ends of a range count, so 10-19 is 10 bytes. A start equal to the file's size is one past
  // the last byte and gives 416 with the size in Content-Range. Two ranges in one header are
  // answered with the whole file, status 200 and no Content-Range.
  const RangeCase ranges[] = {
      {"bytes=10-19", 206, bytes.substr(10, 10), "bytes 10-19/" + size},
      {"bytes=100-", 206, bytes.substr(100),
       "bytes 100-" + std::to_string(bytes.size() - 1) + "/" + size},
      {"bytes=-5", 206, bytes.substr(bytes.size() - 5),
       "bytes " + std::to_string(bytes.size() - 5) + "-" + std::to_string(bytes.size() - 1) + "/" +
           size},
      {"bytes=" + size + "-", 416, "range not satisfiable\n", "bytes */" + size},
      {"bytes=0-1,5-6", 200, bytes, ""},
  };
  for (const auto& c : ranges) {
    auto r = secure->get(secureUrl(path), {{"Range", c.range}});
    ASSERT_TRUE(r) << c.range;
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.body, c.body) << c.range;
    EXPECT_EQ(r.header("Content-Range"), c.contentRange) << c.range;
  }

  // Above what is read into memory at once: streamed from disk in pieces, every byte in order.
  std::string big(3 * 1024 * 1024 + 7, '\0');
  // The pattern repeats after 251 bytes (0, 131, 11, ...), a prime length, so pieces of a
  // power-of-two size that were swapped or sent twice would not match.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  // Written while serve is running, so the request also shows that files added after the start are
  // found.
  writeFile(dir_ / "out/server/Android/big.bin", big);
  for (auto* client : {secure.get(), &plain}) {
    auto r = client->get(url(client == &plain ? "http" : "https", "/res/Android/big.bin"));
    EXPECT_EQ(r.status, 200) << r.error;
    // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of data.
    EXPECT_TRUE(r.body == big) << r.body.size() << " bytes";
  }

  // HEAD must give the length a GET would have, with no body after it.
  auto head = plain.head(plainUrl(path));
  ASSERT_TRUE(head);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), size);
  EXPECT_EQ(head.body, "");

  // With /res standing for out/server, "/res/../secret.txt" would name the file beside the tree
  // and "/res/../../secret.txt" the one above it. The others repeat the climb with encoded dots
  // and slashes in both letter cases, or ask for the link, a folder, a missing version, a path
  // without /res and a broken escape at the end. They share one answer, 404.
  for (const char* refused :
       {"/Android/1.0.0/files1.txt", "/res/Android/9.9.9/files1.txt", "/res/../secret.txt",
        "/res/../../secret.txt", "/res/%2e%2e/secret.txt", "/res/%2E%2E%2F%2e%2e%2Fsecret.txt",
        "/res/Android/..%2f..%2f..%2fsecret.txt", "/res/Android/link.txt", "/res/Android",
        "/res/Android/1.0.0/files1.txt%"}) {
    auto r = plain.get(plainUrl(refused));
    ASSERT_TRUE(r) << refused;
    EXPECT_EQ(r.status, 404) << refused;
  }
  // The file exists, so the refusal is about the method: 405 and not 404.
  auto post = plain.post(plainUrl("/res/Android/1.0.0/files1.txt"), "x=1", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post.status, 405);
  // The host's start-up trace, when serve's port stands in for its trace host.
  auto trace = secure->post(secureUrl("/maven-logwriter/trace/log/tarnwick/ver1?v=1"),
                            "x=1&message=event_time%3A1%2Capp_ver%3A1.0.0+a%0Ab&y=2",
                            "application/x-www-form-urlencoded");
  EXPECT_EQ(trace.status, 200) << trace.error;
  EXPECT_EQ(trace.body, "");

  // The lines are awaited in the order in which the requests were made.
  EXPECT_NE(serve_->waitForLine("https GET /res/Android/1.0.0/files1.txt?v=123 -> 200"), "");
  EXPECT_NE(serve_->waitForLine("http GET /res/Android/1.0.0/files1.txt?v=124 -> 200"), "");
  EXPECT_NE(serve_->waitForLine("-> 206, 10 bytes (range bytes=10-19)"), "");
  // The log gives the file's size for HEAD too, although no body was sent.
  EXPECT_NE(serve_->waitForLine("http HEAD " + path + " -> 200, " + size + " bytes"), "");
  // The dots reach serve unchanged, which shows that the client did not fold the path before
  // sending it.
  EXPECT_NE(serve_->waitForLine("http GET /res/../../secret.txt -> 404"), "");
  // The form value is decoded before it is logged: %3A becomes a colon, %2C a comma and + a space.
  // The encoded newline %0A is shown as a space, which keeps the entry on one line.
  EXPECT_NE(serve_->waitForLine("https POST /maven-logwriter/trace/log/tarnwick/ver1?v=1 -> 200, 0 "
                                "bytes (trace: event_time:1,app_ver:1.0.0 a b)"),
            "");

  // An interrupt is a normal way to end serve, so the exit code is 0.
  serve_->signal(SIGINT);
  auto r = serve_->wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("SIGINT received, stopping"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stopped"), std::string::npos) << r.out;
}

// A content folder that itself holds a res folder is mounted at "/", not at "/res", so the file
// beside res can be fetched as well.
TEST_F(ServeTest, FolderHoldingResIsServedFromItsTop) {
  fs::create_directories(dir_ / "www");
  fs::copy(dir_ / "out/server", dir_ / "www/res", fs::copy_options::recursive);
  writeFile(dir_ / "www/svrconfig.json", R"({"gamePort": 1})");
  startServe(dir_ / "www", dir_ / "tls");
  auto secure = secureClient();
  for (const char* served : {"/svrconfig.json", "/res/Android/1.0.0/files1.txt"}) {
    auto r = secure->get(secureUrl(served));
    ASSERT_TRUE(r) << served;
    EXPECT_EQ(r.status, 200) << served;
    // relative_path drops the leading slash; joining an absolute path with / would discard the
    // temporary folder in front of it.
    EXPECT_EQ(r.body, readFile(dir_ / "www" / fs::path(served).relative_path())) << served;
  }
}

TEST_F(ServeTest, DevelopmentCaIsMadeOnceTrustedForBothNamesAndReused) {
  // The parent folders do not exist yet, so serve has to make the whole path.
  const fs::path tls = dir_ / "cache/morvane/tls";
  startServe(dir_ / "out/server", tls);
  EXPECT_EQ(caFile_, tls / "morvane-dev-ca.pem");
  EXPECT_NE(serve_->out().find("made a development certificate authority in " + tls.string()),
            std::string::npos);
  const std::string firstCa = readFile(caFile_);
  struct stat keyStat {};
  ASSERT_EQ(::stat((tls / "morvane-dev-ca-key.pem").c_str(), &keyStat), 0);
  // The mask removes the file type bits from st_mode; what is left must be read and write for the
  // owner alone.
  EXPECT_EQ(keyStat.st_mode & 0777, 0600u);

  // One certificate has to be valid for the address and for the host name.
  for (const char* name : {"127.0.0.1", "localhost"}) {
    auto r = secureClient()->get(url("https", "/res/Android/1.0.0/files1.txt", name));
    ASSERT_TRUE(r) << name << ": " << r.error;
    EXPECT_EQ(r.status, 200) << name;
  }
  // A client that trusts another authority refuses the server: the names alone prove nothing.
  const auto other = testing::makeSelfSignedCertificate(dir_.path());
  testing::HttpClient stranger;
  stranger.trust(other.certificate);
  // No response at all is expected, since the TLS handshake fails before a request can be
  // answered.
  EXPECT_FALSE(stranger.get(secureUrl("/res/Android/1.0.0/files1.txt")));

  serve_->signal(SIGTERM);
  // The first child must be gone before startServe replaces serve_ and a second one opens the same
  // TLS folder.
  ASSERT_EQ(serve_->wait().exitCode, 0);
  startServe(dir_ / "out/server", tls);
  // The same bytes after a restart mean that a client set up with the first CA file goes on
  // working.
  EXPECT_EQ(readFile(caFile_), firstCa);
  EXPECT_EQ(serve_->out().find("made a development certificate authority"), std::string::npos);
  auto again = secureClient()->get(secureUrl("/res/Android/1.0.0/files1.txt"));
  ASSERT_TRUE(again) << again.error;
  EXPECT_EQ(again.status, 200);
}

TEST_F(ServeTest, ParallelKeepAliveClientsOnBothSchemesAllGetTheirFiles) {
  startServe();
  const std::string files1 = readFile(dir_ / "out/server/Android/1.0.0/files1.txt");
  constexpr int kClients = 8;
  constexpr int kRequests = 20;
  std::vector<int> good(kClients, 0);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // The index is captured by value because the loop changes it while the threads run. Each
    // thread writes its own int in good, so the vector needs no lock.
    clients.emplace_back([&, i] {
      // One client per thread: each keeps its connection for all of its requests.
      auto client = secureClient();
      // Even clients use HTTPS and odd ones HTTP, four of each at the same time.
      const std::string target =
          url(i % 2 == 0 ? "https" : "http", "/res/Android/1.0.0/files1.txt");
      for (int n = 0; n < kRequests; ++n) {
        auto r = client->get(target);
        if (r.status == 200 && r.body == files1) ++good[i];
      }
    });
  }
  // Joining first makes the counts complete and readable here without a race.
  for (auto& c : clients) c.join();
  EXPECT_EQ(good, std::vector<int>(kClients, kRequests));
}

TEST_F(ServeTest, GameServerRunsTheGivenHandlersAndStopsOnSigterm) {
  startServe();
  sdk::gameserver::Client client;
  std::vector<sdk::gameserver::Event> events;
  // The three listeners append to one vector, so an index gives the place in the conversation: 0
  // connection, 1 login, 2 reply.
  for (const char* type : {"connection", "login", "extensionResponse"}) {
    client.addEventListener(type, [&](const sdk::gameserver::Event& e) { events.push_back(e); });
  }
  // The count is a running total, not a number of new events. The deadline turns a missing reply
  // into a failed assertion instead of a hang.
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
  // What the script passes to server.log comes out in serve's own output.
  EXPECT_NE(serve_->waitForLine("doubling for ann"), "");
  client.disconnect();

  serve_->signal(SIGTERM);
  auto r = serve_->wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("SIGTERM received, stopping"), std::string::npos) << r.out;
}

TEST_F(ServeTest, StandsInForTheWebStoreWithTheKeyOfItsFile) {
  const std::string key = "ServeW3bStoreKey0000000000000000000000000000000x";
  // The file ends in a newline but the signature below is made without it, so serve must strip it
  // for the two to agree.
  writeFile(dir_ / "web-store.key", key + "\n");
  startServe(dir_ / "out/server", dir_ / "tls", {"--web-store", (dir_ / "web-store.key").string()});
  const std::string message =
      "app_id=5&is_test=false&platform=1&product=gold_1&timestamp=1700000000&user_id=42";
  // Escaped so that the characters of the signature arrive unchanged as a query value.
  const std::string sign = engine::escapeUrlComponent(sdk::webStoreSignature(key, message));
  auto client = secureClient();
  auto paid = client->get(secureUrl("/inapp/checkout?" + message + "&sign=" + sign));
  ASSERT_TRUE(paid) << paid.error;
  EXPECT_EQ(paid.status, 200);
  EXPECT_NE(paid.body.find(R"("result":"paid","order_id":"KZ-1","product_id":"gold_1")"),
            std::string::npos)
      << paid.body;
  // The message is the same as in the paid request, so the signature alone decides the 403.
  auto forged = client->get(secureUrl("/inapp/checkout?" + message + "&sign=AAAA"));
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged.status, 403);
  // Request lines show the endpoint, never the signed query.
  const std::string line = serve_->waitForLine("GET /inapp/checkout");
  EXPECT_NE(line.find("https GET /inapp/checkout?... -> 200"), std::string::npos) << line;
  EXPECT_EQ(line.find(sign), std::string::npos) << line;
  // Content is still served beside it.
  auto files = client->get(secureUrl("/res/Android/1.0.0/files1.txt"));
  ASSERT_TRUE(files);
  EXPECT_EQ(files.status, 200);
}

TEST_F(ServeTest, BadSetupsAreClearErrors) {
  // Keeps its port taken until the end of the test, so both "port in use" cases meet a real
  // listener.
  HeldPort held;
  writeFile(dir_ / "broken.lua", "function onLogin(");
  const std::string content = (dir_ / "out/server").string();
  const std::string busy = std::to_string(held.port);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 2 is for a setup that cannot be used, 64 for an option value that cannot be read, such
  // as a port above 65535. Port 0 elsewhere keeps an unrelated busy port from causing the failure.
  // The TLS folder is asked for below game.lua, a plain file, so it cannot be made.
  const Case cases[] = {
      {{"--content", (dir_ / "nowhere").string()}, 2, "content folder not found"},
      {{"--content", content, "--http-port", busy, "--game-port", "0"}, 2, "port in use"},
      {{"--content", content, "--http-port", "0", "--game-port", busy}, 2, "cannot listen"},
      {{"--game-port", "0", "--game-script", (dir_ / "none.lua").string()},
       2,
       "game script not found"},
      {{"--game-port", "0", "--game-script", (dir_ / "broken.lua").string()}, 2, "broken.lua"},
      {{"--content", content, "--http-port", "0", "--game-port", "0", "--tls-dir",
        (dir_ / "game.lua" / "tls").string()},
       2,
       "cannot make the TLS folder"},
      {{"--game-port", "0", "--web-store", (dir_ / "game.lua").string()},
       2,
       "--web-store needs --content"},
      {{"--content", content, "--http-port", "0", "--game-port", "0", "--web-store",
        (dir_ / "no.key").string()},
       2,
       "web store key file missing or empty"},
      {{"--http-port", "70000"}, 64, "--http-port"},
      {{"--game-port", "x"}, 64, "--game-port"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{morvaneBinary(), "serve"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The time limit matters if a bad setup is accepted, because serve would then go on running.
    auto r = testing::runProcess(argv, 10s);
    EXPECT_EQ(r.exitCode, c.status) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Checks the parser on its own, with sizes small enough to work out by hand.
TEST(ByteRangeTest, AnswersOneRangeAndTheWholeFileForTheRest) {
  using Kind = tools::RangeAnswer::Kind;
  struct Case {
    const char* header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t first;
    std::uint64_t length;
  };
  // For 10 bytes, "bytes=-3" starts at 10 - 3 = 7, and "bytes=-30" is cut to the whole 10 as a
  // Part. A well-formed range that covers no byte is Unsatisfiable: a start at the end, a suffix
  // of 0, or an empty file. Reversed ends, several ranges, bad numbers and other units count as no
  // range and give Whole.
  const Case cases[] = {
      {"bytes=0-0", 10, Kind::Part, 0, 1},          {"bytes=2-", 10, Kind::Part, 2, 8},
      {"bytes=5-99", 10, Kind::Part, 5, 5},  // clipped to the end
      {"bytes=-3", 10, Kind::Part, 7, 3},           {"bytes=-30", 10, Kind::Part, 0, 10},
      {"bytes=10-", 10, Kind::Unsatisfiable, 0, 0}, {"bytes=-0", 10, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},   {"bytes=5-2", 10, Kind::Whole, 0, 0},
      {"bytes=0-1,4-5", 10, Kind::Whole, 0, 0},     {"bytes=-", 10, Kind::Whole, 0, 0},
      {"bytes=x-3", 10, Kind::Whole, 0, 0},         {"items=0-3", 10, Kind::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    const auto answer = tools::answerRange(c.header, c.size);
    EXPECT_EQ(answer.kind, c.kind) << c.header;
    // The zeros in the other rows only fill the columns; first and length are compared for a Part
    // alone.
    if (c.kind == Kind::Part) {
      EXPECT_EQ(answer.range.first, c.first) << c.header;
      EXPECT_EQ(answer.range.length, c.length) << c.header;
    }
  }
}

}  // namespace
}  // namespace morvane
