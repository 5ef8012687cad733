// The content check and update of `morvane run` against a real content server: nginx (Debian's
// nginx-light) on a loopback port, serving a tree packed and signed by `morvane pack --sign`.
// The host tries HTTPS first and falls back to plain HTTP (nginx listens in plain HTTP only), so
// the signed manifests are what makes the update safe; a manifest changed on the server is then
// refused before any of its files is fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/content/manifest.h"
#include "src/content/md5.h"
#include "tests/support/content_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/nginx_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::runProcess;
using testing::writeFile;

const fs::path kSource = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/content/basic";

// The start scripts: check, update, and say how it ended through the exit status.
constexpr const char* kStartScript = R"(PGame = {}
local gm
function PGame.Start()
  gm = Morvane.LuaHelper.GetGameManager()
  gm:VerifyResource()
end
function PGame.OnEvent(name, a, b)
  if name == "UpdateReady" then
    print("content: update ready")
    gm:UpdateResource(a, 0, "")
  elseif name == "UpdateFinish" then
    print("content: update finished")
    Engine.Application.Quit(0)
  elseif name == "UpdateNotRequired" and a == "" then
    print("content: up to date")
    Engine.Application.Quit(5)
  elseif name == "UpdateFail" then
    print("content: update failed: " .. tostring(b))
    Engine.Application.Quit(4)
  end
end
)";
constexpr int kUpToDate = 5;
constexpr int kUpdateFailed = 4;

// Every file below a folder whose relative path ends with `suffix`.
fs::path findBelow(const fs::path& folder, const std::string& suffix) {
  if (!fs::exists(folder)) return {};
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().generic_string().ends_with("/" + suffix))
      return entry.path();
  return {};
}

class NginxContent : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shipped content, and the update on the server: a changed asset and a new script.
    fs::copy(kSource, dir / "v1", fs::copy_options::recursive);
    writeFile(dir / "v1/lua/Logic/PGame.lua", kStartScript);
    fs::copy(dir / "v1", dir / "v2", fs::copy_options::recursive);
    writeFile(dir / "v2/bundles/common/Words.txt", std::string(20000, 'w') + " revised\n");
    writeFile(dir / "v2/lua/Logic/Extra.lua", "-- added by the update\n");

    const std::string key = (dir / "release.key").string();
    auto made = runProcess({testing::morvaneBinary(), "keygen", key});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string prefix = "\"manifestPublicKey\": \"";
    publicKey = made.out.substr(made.out.find(prefix) + prefix.size(), 64);
    for (const char* version : {"v1", "v2"}) {
      auto packed = runProcess({testing::morvaneBinary(), "pack", (dir / version).string(),
                                (dir / "out" / version).string(), "--quiet", "--sign", key});
      ASSERT_EQ(packed.exitCode, 0) << packed.err;
    }
    server = dir / "out/v2/server";

    nginx = std::make_unique<testing::NginxServer>(testing::NginxServer::Options{
        .tree = server, .prefix = "/res/", .workers = "1", .accessLog = true, .gzip = true});
    ASSERT_EQ(nginx->failure(), "");

    writeFile(dir / "app/app.json",
              R"({"version": "1.0.0", "identifier": "com.morvane.nginx", "name": "Nginx"})");
    testing::copyTree(dir / "out/v1/package", dir / "app/package");
    const std::string host = "127.0.0.1:" + std::to_string(nginx->plainPort());
    writeFile(
        dir / "app/resources/AppConst.json",
        R"({"PublishMode": "Release", "UseLocalConfig": true, "settings": {"contentHost": ")" +
            host + R"(", "configHost": ")" + host +
            R"(", "downloadSchemeFallback": "true", "manifestPublicKey": ")" + publicKey +
            R"("}})");
  }

  testing::ProcessResult run() {
    return runProcess({testing::morvaneBinary(), "run", (dir / "app").string(), "--data",
                       (dir / "data").string()},
                      std::chrono::seconds(60));
  }

  // The requests nginx answered with 200 from line `from` of its log on, by path without the
  // query. nginx logs a request just after answering it, so this waits (up to 5 s) until every
  // path of `awaited` is there.
  std::map<std::string, testing::NginxAccess> served(std::size_t from,
                                                     const std::vector<std::string>& awaited) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
      std::map<std::string, testing::NginxAccess> out;
      auto log = nginx->accessLog();
      for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].status == 200) out[log[i].uri.substr(0, log[i].uri.find('?'))] = log[i];
      const bool all = std::all_of(awaited.begin(), awaited.end(),
                                   [&](const std::string& path) { return out.contains(path); });
      if (all || std::chrono::steady_clock::now() > until) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Only manifests and their signatures.
  static bool onlyManifests(const std::map<std::string, testing::NginxAccess>& requests) {
    return std::all_of(requests.begin(), requests.end(), [](const auto& request) {
      const std::string& path = request.first;
      return path.ends_with("files1.txt") || path.ends_with("scene_md5") || path.ends_with(".sig");
    });
  }

  testing::TempDir dir{"morvane-nginx-content"};
  fs::path server;
  std::string publicKey;
  std::unique_ptr<testing::NginxServer> nginx;
};

TEST_F(NginxContent, TheCheckAndUpdateRunFromNginxOverKeptAliveConnections) {
  auto r = run();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("content: update finished"), std::string::npos) << r.out << r.err;

  const fs::path version = server / "Android/1.0.0";
  const auto requests =
      served(0, {"/res/Android/1.0.0/common.brik", "/res/Android/1.0.0/lua/lua_logic.brik"});
  // What changed came down whole; what did not was left alone.
  for (const char* file : {"common.brik", "lua/lua_logic.brik"}) {
    SCOPED_TRACE(file);
    const fs::path local = findBelow(dir / "data", file);
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(md5File(local).digest, md5File(version / file).digest);
    EXPECT_TRUE(requests.contains(std::string("/res/Android/1.0.0/") + file));
  }
  EXPECT_FALSE(requests.contains("/res/Android/1.0.0/ui.brik"));
  for (const char* manifest : {"1.0.0/files1.txt", "Scene_1/scene_md5"}) {
    EXPECT_TRUE(requests.contains(std::string("/res/Android/") + manifest)) << manifest;
    EXPECT_TRUE(requests.contains(std::string("/res/Android/") + manifest + ".sig")) << manifest;
  }

  // The host asks for no compression and gets the bytes as stored; the same file is compressed
  // for a client that asks, and unpacks to those bytes.
  for (const auto& [path, access] : requests) {
    EXPECT_EQ(access.acceptEncoding, "") << path;
    EXPECT_EQ(access.contentEncoding, "") << path;
  }
  const std::size_t beforeClient = nginx->accessLog().size();
  testing::HttpClient client;
  auto compressed =
      client.get(nginx->base(false) + "Android/1.0.0/common.brik", {{"Accept-Encoding", "gzip"}});
  ASSERT_EQ(compressed.status, 200) << compressed.error;
  EXPECT_EQ(compressed.header("Content-Encoding"), "gzip");
  const std::string gzipped = "/res/Android/1.0.0/common.brik";
  EXPECT_EQ(served(beforeClient, {gzipped})[gzipped].contentEncoding, "gzip");
  writeFile(dir / "common.brik.gz", compressed.body);
  auto unpacked = runProcess({"/bin/gzip", "-dc", (dir / "common.brik.gz").string()});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  EXPECT_TRUE(unpacked.out == readFile(version / "common.brik"));

  // The update's files came over connections kept alive from the check: nginx counts each
  // connection's requests.
  long reused = 0;
  for (const char* file : {"common.brik", "lua/lua_logic.brik"}) {
    const auto& access = requests.at(std::string("/res/Android/1.0.0/") + file);
    reused = std::max(reused, access.connectionRequests);
  }
  EXPECT_GE(reused, 2) << "each updated file came on a connection of its own";

  // A second run finds everything in place.
  const std::size_t before = nginx->accessLog().size();
  r = run();
  EXPECT_EQ(r.exitCode, kUpToDate) << r.out << r.err;
  const auto again =
      served(before, {"/res/Android/1.0.0/files1.txt", "/res/Android/1.0.0/files1.txt.sig",
                      "/res/Android/Scene_1/scene_md5", "/res/Android/Scene_1/scene_md5.sig"});
  EXPECT_EQ(again.size(), 4u);
  EXPECT_TRUE(onlyManifests(again));
}

TEST_F(NginxContent, AManifestChangedOnTheServerIsRefusedBeforeAnyOfItsFilesIsFetched) {
  // Someone on the link (or on the server) points the manifest at a file of their own.
  const fs::path manifest = server / "Android/1.0.0/files1.txt";
  std::string text = readFile(manifest);
  const std::string evil = "-- not from the game's developer\n";
  writeFile(server / "Android/1.0.0/evil.brik", evil);
  text += formatManifestLine(
      {"evil.brik", md5Hex(evil), static_cast<std::int32_t>(evil.size()), false, 0});
  writeFile(manifest, text);

  auto r = run();
  EXPECT_EQ(r.exitCode, kUpdateFailed) << r.out << r.err;
  const std::string output = r.out + r.err;
  EXPECT_NE(output.find("content: update failed: " + nginx->base(false) +
                        "Android/1.0.0/files1.txt: signature does not verify"),
            std::string::npos)
      << output;
  const auto requests = served(0, {"/res/Android/1.0.0/files1.txt.sig"});
  EXPECT_TRUE(requests.contains("/res/Android/1.0.0/files1.txt.sig"));
  EXPECT_TRUE(onlyManifests(requests));
  EXPECT_TRUE(findBelow(dir / "data", "evil.brik").empty());
}

}  // namespace
}  // namespace morvane
