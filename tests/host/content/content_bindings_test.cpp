/*
 * Runs the content classes from Lua the way scripts use them: file records and their lists, the
 * check scheduler, and downloaders with a callback. The fixture binds the classes into a fresh
 * interpreter for each test, and the tests compare what Lua reads with what the C++ objects hold.
 * The scheduler behind the bindings is the process-wide DownloadManager instance, so what a test
 * sets on it has to be undone before the next one runs.
 */
#include "src/content/content_bindings.h"

#include <gtest/gtest.h>

#include "engine/component.h"
#include "engine/runtime.h"
#include "luabind/luabind.h"
#include "src/content/download_manager.h"
#include "src/content/uab.h"
#include "tests/host/content/download_fakes.h"

namespace morvane {
namespace {

class ScriptHost : public engine::Component {};

class ContentBinding : public ::testing::Test {
 protected:
  ContentBinding() { bindContentClasses(lua); }
  // The check runner set in a test holds references to that test's locals, which are gone by now,
  // so the shared manager must let go of it along with the schedule, fetcher and settings source.
  ~ContentBinding() override {
    DownloadManager::instance().ClearSchedule();
    DownloadManager::instance().setCheckRunner(nullptr);
    DownloadManager::instance().setFetcher(nullptr);
    DownloadManager::instance().setSettingsSource(nullptr);
  }
  // Takes a Lua expression, not a statement, because "return " is put in front; the first returned
  // value is the result.
  luabind::Value eval(const std::string& expression) {
    return lua.doString("return " + expression, "test").at(0);
  }

  luabind::Interpreter lua;
};

TEST_F(ContentBinding, RecordsAndTheirListReadThroughProperties) {
  // The two ways to make a record differ in their arguments: name, digest, force, size for one;
  // two paths, name, size, force for the other. The first leaves both paths empty, the second has
  // a nil MD5.
  lua.doString(R"(
    local p = Morvane.Uab.New("lua/a.brik", "0123456789abcdef0123456789abcdef", true, 12)
    pkg = {p.FileName, p.MD5, p.Force, p.FileSize, p.ResPath, p.LocalPath}
    local d = Morvane.Uab("http://h/", "/data/", "scene_1/x.brik", 7, false)
    dl = {d.ResPath, d.LocalPath, d.FileName, d.FileSize, d.MD5 == nil, d.Force}
  )");
  // The booleans go through tostring because table.concat refuses them.
  EXPECT_EQ(eval("table.concat({tostring(pkg[1]), pkg[2], tostring(pkg[3]), pkg[4], pkg[5] .. '|' "
                 ".. pkg[6]}, ',')")
                .asString(),
            "lua/a.brik,0123456789abcdef0123456789abcdef,true,12,|");
  EXPECT_EQ(eval("table.concat({dl[1], dl[2], dl[3], dl[4], tostring(dl[5]), tostring(dl[6])}, "
                 "',')")
                .asString(),
            "http://h/,/data/,scene_1/x.brik,7,true,false");

  lua.set("list", UabList{Uab("a", "m1", false, 1), Uab("b", "m2", true, 2)});
  EXPECT_EQ(eval("list.Count").asNumber(), 2);
  // Indexing counts from zero, unlike a Lua table, so 1 is the second record.
  EXPECT_EQ(eval("list[1].FileName").asString(), "b");
  EXPECT_EQ(eval("#list:ToTable()").asNumber(), 2);
}

TEST_F(ContentBinding, SchedulerIsClassLevelAndRequestsAreLive) {
  std::vector<std::string> started;
  // The runner just notes the key and never finishes a check, so "a" holds its slot until the
  // script ends it.
  DownloadManager::instance().setCheckRunner(
      [&](const PackDownloadSetting& request) { started.push_back(request.verifyKey); });
  // With one slot, "a" starts and "b" waits. The priority set on the waiting request must reach
  // the manager's own object, and an index out of range must give a default request, not an error.
  lua.doString(R"(
    DownloadManager.MAX_VERIFY_COUNT = 1
    DownloadManager.VerifyResource("http://h/", "Scene_1/", "scene_md5?v=1", "a", true, true, 0, 5)
    DownloadManager.VerifyResource("http://h/", "Scene_1/", "scene_md5?v=1", "b")
    waiting = DownloadManager.GetWaitCount()
    local r = DownloadManager.GetWaitSetting(0)
    r.priority = 9
    outside = DownloadManager.GetVerifySetting(5)
  )");
  EXPECT_EQ(started, std::vector<std::string>{"a"});
  EXPECT_EQ(eval("waiting").asNumber(), 1);
  EXPECT_EQ(DownloadManager::instance().GetWaitSetting(0)->priority, 9);
  EXPECT_EQ(eval("outside.priority").asNumber(), -1);
  EXPECT_EQ(eval("outside.retryTimes").asNumber(), 5);
  EXPECT_EQ(eval("DownloadManager.MAX_DOWNLOAD_COUNT").asNumber(), 5);
  // Ending "a" frees the slot, and "b" starts within this call.
  lua.doString("DownloadManager.FinishVerify('a', true)");
  EXPECT_EQ(started, (std::vector<std::string>{"a", "b"}));
  // The limit lives on the shared instance and the fixture does not reset it.
  DownloadManager::instance().MAX_VERIFY_COUNT = 3;

  lua.doString("s = PackDownloadSetting.New('u', 's', 'm', 'k')");
  EXPECT_TRUE(eval("s.downloadInstantly and s.write_md5").asBoolean());
  EXPECT_EQ(eval("s.priority + s.retryTimes").asNumber(), 5);
}

TEST_F(ContentBinding, ScriptsCreateDownloadersWithACallback) {
  auto fetcher = std::make_shared<testing::FakeFetcher>();
  DownloadManager::instance().setFetcher(fetcher);
  DownloadManager::instance().setSettingsSource([] {
    DownloadSettings settings;
    settings.preferHttps = false;
    return settings;
  });
  engine::Runtime runtime;
  luabind::Class<engine::Component>(lua, "Engine.Component");
  auto& host = runtime.scene().create("host").addComponent<ScriptHost>();
  runtime.step();
  lua.set("host", static_cast<engine::Component*>(&host));
  // The error is read while the download is still open and must be empty text.
  lua.doString(R"(
    finished = nil
    d = HttpDownloader.New("http://h/f.txt", host, function(x) finished = x.text end, 4)
    before = d.error
  )");
  EXPECT_TRUE(eval("d.IsDownloading").asBoolean());
  EXPECT_EQ(eval("before").asString(), "");
  // The fake answers here; after one more frame the callback must have run with the body.
  fetcher->last()->succeed("body");
  runtime.step();
  EXPECT_EQ(eval("finished").asString(), "body");
  EXPECT_FALSE(eval("d.IsDownloading").asBoolean());
  EXPECT_EQ(eval("d.bytes").asString(), "body");
  EXPECT_EQ(eval("d.error").asString(), "");
}

}  // namespace
}  // namespace morvane
