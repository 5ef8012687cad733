// The log writer, utility, value and deferred-action classes as a script sees them: a fixture app
// run by morvane, its checks printed to the engine log, its log archive read by unzip.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

using namespace morvane::testing;

namespace {

const std::filesystem::path kUtilitiesFixture =
    std::filesystem::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/script_utilities";

TEST(ScriptUtilitiesTest, ScriptsReachEveryClassAndTheLogArchiveOpens) {
  TempDir dir;
  TlsFiles tls = makeSelfSignedCertificate(dir.path());
  TestHttpServer trace{tls};
  trace.route("/maven-logwriter/trace/log/tarnwick/ver1", {.body = "ok"});
  auto app = dir / "app";
  copyTree(kUtilitiesFixture, app);
  writeFile(
      app / "resources/AppConst.json",
      R"({"PublishMode": "Debug", "LuaBundleMode": false, "settings": {"traceHost": "127.0.0.1:)" +
          std::to_string(trace.port()) + R"(", "caFile": ")" + tls.certificate.string() + R"("}})");
  writeManifestBundle(app / "package/PackageAssets", {});

  auto r = runProcess({morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(),
                       "--seconds", "10", "--strict"},
                      std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string& log = r.err;  // print() goes to the engine log
  EXPECT_EQ(log.find("FAIL "), std::string::npos) << log;
  // Printed by the last deferred action, once every check has run.
  EXPECT_NE(log.find("checks passed: "), std::string::npos) << log;

  // CompressLog from Lua: a real archive of the run's log files.
  const std::string archive = lineAfter(log, "log archive ");
  ASSERT_FALSE(archive.empty()) << log;
  auto listing = runProcess({"/usr/bin/unzip", "-l", archive});
  ASSERT_EQ(listing.exitCode, 0) << listing.out << listing.err;
  EXPECT_NE(listing.out.find("/logfile0.txt"), std::string::npos) << listing.out;

  // The script's own lines in the log file, in the writer's formats.
  const std::string file = readFile(std::filesystem::path(archive).parent_path() / "logfile0.txt");
  EXPECT_NE(file.find("\t: fixture plain line\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\tError: fixture error line\nfixture stack line\n"), std::string::npos)
      << file;
  EXPECT_NE(file.find("\tWarning: fixture warning line\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\nfixture pure line\n"), std::string::npos) << file;
  // The null item of a list was warned about through the engine log, which the writer records.
  EXPECT_NE(file.find("Warning: Can not convert null to int."), std::string::npos) << file;
}

}  // namespace
