#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/serve/content_server.h"
#include "tools/serve/line_writer.h"

namespace morvane {
namespace {

using testing::TempDir;
using testing::writeFile;

// A raw client connection; every read gives up after a few seconds so a fault fails, not hangs.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until text has arrived; everything read so far (empty on a time-out or close before).
  std::string readUntil(const std::string& text) {
    char chunk[4096];
    while (received_.find(text) == std::string::npos) {
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return {};
      received_.append(chunk, static_cast<std::size_t>(got));
    }
    return received_;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

class BothServers : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir_ / "tree/a.txt", "payload"); }
  int startContent() {
    content_ = std::make_unique<tools::ContentServer>(
        tools::ContentServerSettings{dir_ / "tree", std::nullopt}, nullptr);
    EXPECT_TRUE(content_->start(0).ok());
    return content_->port();
  }
  int startTest() {
    test_ = std::make_unique<testing::TestHttpServer>();
    test_->keepConnections(true);
    test_->serveFolder("/res/", dir_ / "tree");
    return test_->port();
  }
  std::vector<std::pair<const char*, int>> startBoth() {
    return {{"content server", startContent()}, {"test server", startTest()}};
  }

  TempDir dir_;
  std::unique_ptr<tools::ContentServer> content_;
  std::unique_ptr<testing::TestHttpServer> test_;
};

TEST_F(BothServers, SixtyFourConnectionsHeldOpenAtOnceAreAllAnswered) {
  // A server that gives each connection a thread of a small pool, or keeps a short backlog,
  // leaves the last of these unanswered while the first ones stay open.
  constexpr int kConnections = 64;
  for (const auto& [name, port] : startBoth()) {
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < kConnections; ++i) {
      connections.push_back(std::make_unique<RawConnection>(port));
      ASSERT_TRUE(connections.back()->connected()) << name << " connection " << i;
    }
    // From the last opened to the first, twice each on the same connection.
    for (int round = 0; round < 2; ++round) {
      for (int i = kConnections - 1; i >= 0; --i) {
        connections[i]->send("GET /res/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      }
      for (int i = kConnections - 1; i >= 0; --i) {
        const std::string seen =
            connections[i]->readUntil(round == 0 ? "payload" : "payloadHTTP/1.1 200 OK");
        EXPECT_NE(seen.find("payload"), std::string::npos) << name << " connection " << i;
      }
    }
  }
}

TEST_F(BothServers, ABodyAwaitingTheGoAheadGetsAnInterimContinueFirst) {
  for (const auto& [name, port] : startBoth()) {
    RawConnection client(port);
    client.send(
        "POST /res/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n"
        "Expect: 100-continue\r\n\r\n");
    // Nothing but the interim answer can come before the body is sent.
    EXPECT_EQ(client.readUntil("\r\n\r\n").rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << name;
    client.send("x=1");
    // The answer proper follows (the interim one carries no length).
    const std::string seen = client.readUntil("Content-Length");
    EXPECT_NE(seen.find("\r\n\r\nHTTP/1.1 "), std::string::npos) << name << ": " << seen;
  }
  ASSERT_EQ(test_->requests().size(), 1u);
  EXPECT_EQ(test_->requests()[0].body, "x=1");
}

TEST(LineWriterTest, LinesFromManyThreadsArriveWholeAndAllBeforeItsEnd) {
  TempDir dir;
  const auto file = dir / "lines.txt";
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  std::FILE* out = std::fopen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  {
    tools::LineWriter writer(out);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, t] {
        for (int n = 0; n < kLines; ++n) {
          writer.line("thread " + std::to_string(t) + " line " + std::to_string(n) + " end");
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  std::fclose(out);
  std::set<std::string> seen;
  std::string text = testing::readFile(file);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    seen.insert(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size());  // nothing after the last line break
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(
        seen.count("thread " + std::to_string(t) + " line " + std::to_string(kLines - 1) + " end"));
  }
}

}  // namespace
}  // namespace morvane
