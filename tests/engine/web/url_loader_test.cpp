/*
 * Checks that one loader serves files from the application folder and web addresses through the
 * same kind of request. The fixture fills a temporary folder, which the loader uses as the base
 * for relative addresses. Local reads are finished when load returns, whereas a web answer has to
 * be delivered by the service, so the shared helper runs deliveries until the request is done.
 */
#include "engine/web/url_loader.h"

#include <gtest/gtest.h>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/web/web_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/support/web_delivery.h"

namespace morvane {
namespace {

using engine::UrlLoader;
using engine::WebError;
using engine::WebRequest;
using testing::TempDir;

class UrlLoaderTest : public ::testing::Test {
 protected:
  UrlLoaderTest() : loader_(service_, app_.path()) {
    engine::EngineLog::instance().setConsoleEcho(false);
    testing::writeFile(app_ / "package/files1.txt", "manifest lines");
    testing::writeFile(app_ / "resources/AppConst.json", "{}");
    testing::writeFile(app_ / "package/with space #1.txt", "odd name");
  }

  // Takes the request over and hands it back once it is done. A wait that runs out is recorded as
  // a failure without ending the test, so the caller's own checks still show the state the request
  // was left in.
  std::unique_ptr<WebRequest> finish(std::unique_ptr<WebRequest> request) {
    EXPECT_TRUE(testing::deliverUntil(service_, [&] { return request->isDone(); }));
    return request;
  }

  // The loader is built from the folder and the service, so both must be declared before it.
  // Destruction runs in reverse and removes the loader first.
  TempDir app_;
  engine::WebService service_;
  UrlLoader loader_;
};

TEST_F(UrlLoaderTest, PackageFilesAndWebAddressesReadTheSameWay) {
  testing::TestHttpServer server;
  server.route("/files1.txt", {.body = "remote lines"});
  std::string absolute = (app_ / "package/files1.txt").string();
  struct Case {
    std::string address;
    std::string expected;
  };
  // The absolute path already starts with a slash, so the first two forms have three and four
  // slashes in a row, and both must reach the file. In the name with a space and a #, neither is
  // escaped: the # belongs to the file name and does not start a fragment.
  std::vector<Case> cases{
      {"file://" + absolute, "manifest lines"},
      {"file:///" + absolute, "manifest lines"},  // "file:///" + an absolute path
      {"file://localhost" + absolute, "manifest lines"},
      {absolute, "manifest lines"},
      {"package/files1.txt", "manifest lines"},
      {"resources/AppConst.json", "{}"},
      {"file://" + (app_ / "package/with space #1.txt").string(), "odd name"},
      {server.url("/files1.txt"), "remote lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto request = finish(loader_.load(c.address));
    EXPECT_TRUE(request->succeeded()) << request->errorText();
    EXPECT_EQ(request->body(), c.expected);
  }
}

TEST_F(UrlLoaderTest, BadAddressesFailWithTheAddressNamed) {
  struct Case {
    std::string address;
    WebError error;
  };
  // Paths that climb out of the folder fail with the same error as a file that is absent. The
  // check is on where the path ends up: package/../../outside.txt goes down one level and up two.
  std::vector<Case> cases{
      {"file://" + (app_ / "package/absent.txt").string(), WebError::FileRead},
      {"package/absent.txt", WebError::FileRead},
      {"../outside.txt", WebError::FileRead},
      {"package/../../outside.txt", WebError::FileRead},
      {"file://otherhost/x", WebError::FileRead},
      {"gopher://example.com/x", WebError::UnsupportedScheme},
      {"http://bad host/", WebError::MalformedUrl},
      {"", WebError::FileRead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto request = finish(loader_.load(c.address));
    // Comparing names instead of enum values makes a failure print readable words.
    EXPECT_EQ(engine::webErrorName(request->error()), engine::webErrorName(c.error))
        << request->errorText();
    // The address appears in brackets exactly as the caller gave it, so the empty address has to
    // show up as ().
    EXPECT_NE(request->errorText().find("(" + c.address + ")"), std::string::npos)
        << request->errorText();
  }
}

TEST_F(UrlLoaderTest, LocalFilesAreReadAtOnceAndAreNoOutsideWait) {
  testing::TestHttpServer server;
  server.route("/files1.txt", {.body = "remote lines"});
  engine::Runtime runtime;
  for (const std::string address : {"package/files1.txt", "package/absent.txt", "../outside"}) {
    SCOPED_TRACE(address);
    auto request = loader_.load(address);
    // No delivery runs between load and this check, and it holds for failures as well as for the
    // file that exists.
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(runtime.externalWaits(), 0);
  }
  // The fixture writes nothing under data, so the copy has to cope with a target folder that it
  // did not find there.
  auto copied = loader_.loadToFile("package/files1.txt", app_ / "data/copy.txt");
  EXPECT_TRUE(copied->succeeded()) << copied->errorText();
  EXPECT_EQ(testing::readFile(app_ / "data/copy.txt"), "manifest lines");
  // The web is outside I/O: it holds the clock until its answer is delivered.
  auto remote = loader_.load(server.url("/files1.txt"));
  EXPECT_FALSE(remote->isDone());
  EXPECT_EQ(runtime.externalWaits(), 1);
  finish(std::move(remote));
}

TEST_F(UrlLoaderTest, CopyingAPackageFileIsAtomicLikeADownload) {
  auto target = app_ / "data/files1.txt";
  // The old content makes a failed copy visible: it must survive the missing source and give way
  // only to a complete copy.
  testing::writeFile(target, "old");
  auto missing = finish(loader_.loadToFile("package/nothing.txt", target));
  EXPECT_EQ(missing->error(), WebError::FileRead);
  EXPECT_EQ(testing::readFile(target), "old");
  auto copied = finish(loader_.loadToFile("package/files1.txt", target));
  EXPECT_TRUE(copied->succeeded()) << copied->errorText();
  EXPECT_EQ(testing::readFile(target), "manifest lines");
}

}  // namespace
}  // namespace morvane
