/*
 * Drives ResourceManager against bundle files written into a temporary folder and checks what
 * callers receive, how references are counted and how failures are reported. A typical test writes
 * a manifest and its bundles, initializes the manager, issues loads, steps frames until the
 * background reads are delivered, and then compares counts, reads, log lines and events. The
 * manifest has to be written before initialization, because dependencies are taken from it.
 * Requests for a closed bundle finish on a later frame, while requests for an open one finish
 * inside the call, so the tests differ in whether they step before checking.
 */
#include "src/resources/resource_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/bundle/bundle_writer.h"
#include "engine/io/background_worker.h"
#include "engine/runtime.h"
#include "engine/skeletal/skeleton_graphic.h"
#include "engine/template/ui_element.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_template_components.h"
#include "tests/support/log_capture.h"
#include "tests/support/step_until.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

using engine::AssetKind;
using engine::BundleManifest;
using engine::BundleWriter;
using Assets = ResourceManager::Assets;

// A content folder with a manifest bundle and bundle files, a running engine and the manager on
// its scene object. Frames are stepped until the worker's bundle reads are delivered.
class ResourceManagerTest : public ::testing::Test {
 protected:
  ResourceManagerTest() {
    // Reads complete on a shared worker, and their results reach the manager when a stepped frame
    // runs this pump.
    runtime_.addFramePump([] { engine::BackgroundWorker::shared().deliverCompleted(); });
    auto& host = runtime_.scene().create("GameManager");
    manager_ = &host.addComponent<ResourceManager>();
    // Maps each requested relative path into the temporary folder and records it, so a test can
    // check which folder a bundle was looked for in.
    manager_->SetPathResolver([this](const std::string& path) {
      resolved_.push_back(path);
      return (dir_.path() / path).string();
    });
    // Events are kept as "event:text", in the order posted, so one comparison covers both the kind
    // of event and its message.
    manager_->SetEventSink([this](const std::string& event, const std::string& text) {
      events_.push_back(event + ":" + text);
    });
  }

  // Writes the manifest bundle for these direct dependencies ("a.brik" -> {"b.brik"}).
  void writeManifest(const std::map<std::string, std::vector<std::string>>& direct) {
    // Callers list direct dependencies only; the manifest answers with the transitive list. For a
    // -> b and b -> c, the entry for a yields both b and c.
    auto manifest = BundleManifest::fromDirect(direct);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    BundleWriter writer;
    writer.addManifest(manifest.value());
    ASSERT_TRUE(writer.write(dir_ / "PackageAssets").ok());
  }

  // A bundle with a template "T" + name, a text "Text" and a sprite "Icon".
  void writeBundle(const std::string& file, const std::string& tag) {
    BundleWriter writer;
    // With the tag "ui" the template is called "Tui" and its text is {"name":"ui"}, so a test can
    // tell from the content which bundle served it.
    writer.add("T" + tag, AssetKind::Template, R"({"name":")" + tag + R"("})");
    writer.add("Text", AssetKind::Text, "text of " + tag);
    // These bytes are enough for tests that check whether a sprite is present. Tests that look at
    // pixels write a real PNG instead.
    writer.add("Icon", AssetKind::Sprite, "not really an image");
    // A file such as "ui/a.brik" needs its folder to exist before the writer can create it.
    std::filesystem::create_directories((dir_ / file).parent_path());
    ASSERT_TRUE(writer.write(dir_ / file).ok());
  }

  // Steps frames until the condition holds (checked before each frame); false on time-out.
  bool stepUntil(const std::function<bool()>& condition, int maxFrames = 400) {
    return testing::stepUntil(runtime_, condition, maxFrames);
  }
  // Steps until the manager has nothing in progress.
  void settle() {
    // Failed loads also end, so this works where no callback is expected and waiting for a flag
    // would time out.
    ASSERT_TRUE(stepUntil([this] { return manager_->runningTaskCount() == 0; }));
  }

  // Expects a valid manifest on disk. A fatal assertion in here returns from this helper alone, so
  // the calling test carries on after the failure is recorded.
  void initialize() {
    bool ok = false;
    manager_->Initialize("PackageAssets", [&] { ok = true; });
    ASSERT_TRUE(stepUntil([&] { return ok; }));
  }

  // An empty result means the bundle is not open. That differs from an open bundle whose count is
  // zero or negative, which the manager can hold for a while.
  std::optional<int> count(const std::string& name) const {
    auto c = manager_->referenceCount(name);
    return c ? std::optional<int>(*c) : std::nullopt;
  }
  std::int64_t frame() { return runtime_.time().frameCount; }

  testing::TempDir dir_;
  testing::LogCapture log_;
  engine::Runtime runtime_;
  ResourceManager* manager_ = nullptr;
  std::vector<std::string> resolved_;
  std::vector<std::string> events_;
};

// With isMain set, the file name is returned as written. Otherwise it is lowercased and given the
// .brik suffix unless it has one, so "ui/Main" becomes "main.brik" with folder "ui/". An empty
// file name stays empty and gains no suffix.
TEST(ResourceManagerNames, RealBundleNameSplitsFolderAndNormalisesTheFileName) {
  struct Case {
    std::string abName;
    bool isMain;
    std::string name, path;
  };
  const std::vector<Case> cases = {
      {"ui/Main", false, "main.brik", "ui/"},
      {"ui/Main", true, "Main", "ui/"},
      {"PackageAssets", true, "PackageAssets", ""},
      {"Common.BRIK", false, "common.brik", ""},
      {"a/b/Lua_Logic.brik", false, "lua_logic.brik", "a/b/"},
      {"", false, "", ""},
      {"ui/", false, "", "ui/"},
  };
  engine::Runtime runtime;
  auto& manager = runtime.scene().create("GameManager").addComponent<ResourceManager>();
  for (const auto& c : cases) {
    // Starts with a non-empty value so that names without a folder prove the output is overwritten
    // with an empty string, not left alone.
    std::string path = "stale";
    EXPECT_EQ(manager.GetRealBundleName(c.abName, path, "PackageAssets", c.isMain), c.name)
        << c.abName;
    EXPECT_EQ(path, c.path) << c.abName;
  }
}

TEST_F(ResourceManagerTest, InitializeStoresTheManifestClosesItsBundleAndReadsOnce) {
  writeManifest({{"a.brik", {"b.brik"}}, {"b.brik", {}}});
  initialize();
  ASSERT_NE(manager_->_AssetBundleManifest("PackageAssets"), nullptr);
  ASSERT_NE(manager_->_AllManifests("PackageAssets"), nullptr);
  EXPECT_EQ(*manager_->_AllManifests("PackageAssets"),
            (std::vector<std::string>{"a.brik", "b.brik"}));
  EXPECT_EQ(manager_->_AssetBundleManifest("PackageAssets")->allDependencies("a.brik"),
            std::vector<std::string>{"b.brik"});
  // The manifest object outlives the bundle it came from: the bundle is closed and its request
  // list is gone, yet the lookups above still work.
  EXPECT_TRUE(manager_->loadedAssetBundles().empty());
  EXPECT_FALSE(manager_->hasLoadRequests("PackageAssets"));
  EXPECT_EQ(resolved_, std::vector<std::string>{"PackageAssets"});
  EXPECT_EQ(manager_->bundleReadCount(), 1u);

  // With the manifest already stored, the callback runs before Initialize returns and the read
  // count stays at 1.
  bool again = false;
  manager_->Initialize("PackageAssets", [&] { again = true; });
  EXPECT_TRUE(again);  // in the same call
  EXPECT_EQ(manager_->bundleReadCount(), 1u);
  settle();
}

TEST_F(ResourceManagerTest, InitializeWithACorruptManifestDropsTheCallerAndReportsIt) {
  testing::writeFile(dir_ / "PackageAssets", "this is no archive");
  bool ok = false;
  manager_->Initialize("PackageAssets", [&] { ok = true; });
  // The initialize helper cannot be used here, since it waits for a success callback that does not
  // come.
  settle();
  // The load itself failed: the caller is dropped, the failure reported.
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log_.contains("PackageAssets:error:"));
  EXPECT_TRUE(log_.contains("OnLoadAsset--->>>PackageAssets at "));
  // The text after "at " is the folder part of the name, which is empty for a bundle at the root.
  EXPECT_EQ(events_, std::vector<std::string>{"OnLoadAssetError:PackageAssets at "});
  EXPECT_EQ(manager_->_AssetBundleManifest("PackageAssets"), nullptr);
  EXPECT_TRUE(manager_->loadedAssetBundles().empty());
}

TEST_F(ResourceManagerTest, RequestsInOneFrameShareOneReadAndAreServedInOrderOnOneFrame) {
  writeManifest({{"ui.brik", {}}});
  writeBundle("ui.brik", "ui");
  initialize();

  std::vector<std::pair<std::string, std::int64_t>> calls;
  manager_->LoadPrefab("ui", "Tui", [&](const Assets& a) {
    ASSERT_EQ(a.size(), 1u);
    ASSERT_TRUE(a[0]);
    EXPECT_EQ(a[0]->text(), R"({"name":"ui"})");
    calls.emplace_back("first", frame());
  });
  // "UI" normalises to the same ui.brik as the request above, so it joins that read. The asset
  // names are matched without regard to case too: "text" finds "Text", while "Missing" leaves a
  // null in the middle slot.
  manager_->LoadTextAssets("UI", {"Text", "Missing", "text"}, [&](const Assets& a) {
    ASSERT_EQ(a.size(), 3u);
    EXPECT_TRUE(a[0]);
    EXPECT_FALSE(a[1]);
    EXPECT_TRUE(a[2]);
    calls.emplace_back("second", frame());
  });
  // No frame has been stepped yet, so the bundle is still being read, both callers are queued and
  // nothing is listed as loaded.
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(manager_->hasLoadRequests("ui.brik"));
  EXPECT_TRUE(manager_->isReading("ui.brik"));
  EXPECT_EQ(manager_->GetLoadedAssetBundle("ui.brik"), nullptr);
  ASSERT_TRUE(stepUntil([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls[0].first, "first");
  EXPECT_EQ(calls[1].first, "second");
  EXPECT_EQ(calls[0].second, calls[1].second);
  EXPECT_EQ(manager_->bundleReadCount(), 2u);  // manifest + ui
  // One reference per request, not per asset: the second request named three assets and still adds
  // just one.
  EXPECT_EQ(count("ui.brik"), 2);
  EXPECT_TRUE(log_.contains("\"Missing\" in bundle ui.brik"));
  settle();
  EXPECT_FALSE(manager_->hasLoadRequests("ui.brik"));

  // Open already: served inside the call, one more reference, no read.
  bool inCall = false;
  manager_->LoadPrefab("ui", std::vector<std::string>{"Tui"},
                       [&](const Assets& a) { inCall = a.size() == 1 && a[0]; });
  EXPECT_TRUE(inCall);
  EXPECT_EQ(count("ui.brik"), 3);
  EXPECT_EQ(manager_->bundleReadCount(), 2u);
  EXPECT_EQ(manager_->runningTaskCount(), 0u);
}

TEST_F(ResourceManagerTest, SingleAssetFormsGiveNullForMissingOrOtherKinds) {
  writeManifest({{"ui.brik", {}}});
  writeBundle("ui.brik", "ui");
  initialize();
  struct Got {
    // Separates a callback that ran with null from one that did not run at all; the value of
    // present alone could not show that.
    bool called = false;
    bool present = false;
  };
  std::map<std::string, Got> got;
  auto into = [&](const std::string& key) {
    // The key is captured by copy because the string passed to into is gone by the time the
    // callback runs; the map is captured by reference and outlives the settle below.
    return [&got, key](engine::Ref<engine::Asset> a) { got[key] = {true, a.alive()}; };
  };
  manager_->LoadSprite("ui", "Icon", into("sprite"));
  // A texture request accepts a sprite asset, whereas the sprite request on the next line must
  // refuse a template that merely has the requested name.
  manager_->LoadTexture("ui", "Icon", into("texture of a sprite"));
  manager_->LoadSprite("ui", "Tui", into("sprite named like a template"));
  manager_->LoadFont("ui", "Icon", into("font"));
  manager_->LoadAudioClip("ui", "Nope", into("audio"));
  manager_->LoadUIPrefab("ui", "Tui", into("template"));
  settle();
  EXPECT_TRUE(got["sprite"].present);
  EXPECT_TRUE(got["texture of a sprite"].present);
  EXPECT_TRUE(got["template"].present);
  for (const char* key : {"sprite named like a template", "font", "audio"}) {
    EXPECT_TRUE(got[key].called) << key;
    EXPECT_FALSE(got[key].present) << key;
  }
  // Every request served holds a reference, found or not.
  EXPECT_EQ(count("ui.brik"), 6);
}

TEST_F(ResourceManagerTest, DependencyChainIsCountedAndReleasedWithTheBundle) {
  // a -> [b, c], b -> [c]: c is held by b and by a.
  writeManifest({{"a.brik", {"b.brik"}}, {"b.brik", {"c.brik"}}, {"c.brik", {}}});
  writeBundle("ui/a.brik", "a");
  writeBundle("ui/b.brik", "b");
  writeBundle("ui/c.brik", "c");
  initialize();
  ASSERT_EQ(manager_->_AssetBundleManifest("PackageAssets")->allDependencies("a.brik").size(), 2u);

  bool served = false;
  // The capital letter is normalised away, so this opens a.brik in folder "ui/".
  manager_->LoadPrefab("ui/A", "Ta", [&](const Assets& a) { served = a.size() == 1 && a[0]; });
  settle();
  ASSERT_TRUE(served);
  EXPECT_EQ(count("a.brik"), 1);
  EXPECT_EQ(count("b.brik"), 1);
  // The two holds on c come from two lists: a's transitive list [b, c] and b's own list [c]. b
  // appears in a's list alone, hence its count of 1.
  EXPECT_EQ(count("c.brik"), 2);
  // The manifest, a, b and c are read once each, although c is needed twice.
  EXPECT_EQ(manager_->bundleReadCount(), 4u);
  // Dependencies are read from the dependent's folder.
  EXPECT_EQ(std::set<std::string>(resolved_.begin(), resolved_.end()),
            (std::set<std::string>{"PackageAssets", "ui/a.brik", "ui/b.brik", "ui/c.brik"}));
  EXPECT_EQ(manager_->dependencies().at("a.brik"), (std::vector<std::string>{"b.brik", "c.brik"}));

  // A second load of b alone is served at once.
  manager_->LoadPrefab("ui/b", "Tb", [](const Assets&) {});
  EXPECT_EQ(count("b.brik"), 2);
  manager_->UnloadAssetBundle("ui/b");
  EXPECT_EQ(count("b.brik"), 1);

  // a reaches zero and releases b and c, taking c from 2 to 1. b then reaches zero as well and
  // releases c once more, so nothing stays open and no dependency record is left.
  manager_->UnloadAssetBundle("ui/A");
  EXPECT_TRUE(manager_->loadedAssetBundles().empty());
  EXPECT_TRUE(manager_->dependencies().empty());
}

TEST_F(ResourceManagerTest, LoadOfADependencyBeingReadWaitsForThatRead) {
  writeManifest({{"a.brik", {"c.brik"}}, {"c.brik", {}}});
  writeBundle("a.brik", "a");
  writeBundle("c.brik", "c");
  initialize();
  int served = 0;
  manager_->LoadPrefab("a", "Ta", [&](const Assets& a) { served += a[0] ? 1 : 0; });
  // Issued before any frame is stepped, while c is already needed by the load of a. The request
  // has to join that read, because a second one would open the same bundle twice.
  manager_->LoadPrefab("c", "Tc", [&](const Assets& a) { served += a[0] ? 1 : 0; });
  settle();
  EXPECT_EQ(served, 2);
  EXPECT_EQ(manager_->bundleReadCount(), 3u);  // c read once
  EXPECT_EQ(count("a.brik"), 1);
  EXPECT_EQ(count("c.brik"), 2);  // a's reference and the request's
  // Closing a returns its one reference on c, and the direct request still keeps c open.
  manager_->UnloadAssetBundle("a");
  EXPECT_EQ(count("c.brik"), 1);
  manager_->UnloadAssetBundle("c");
  EXPECT_TRUE(manager_->loadedAssetBundles().empty());
}

TEST_F(ResourceManagerTest, UnloadWhileCallersWaitKeepsTheBundleOpen) {
  writeManifest({{"ui.brik", {}}});
  writeBundle("ui.brik", "ui");
  initialize();
  std::optional<int> countInSecond;
  manager_->LoadPrefab("ui", "Tui", [&](const Assets&) {
    // Releases five references from inside a callback, while the second caller is still queued on
    // the same bundle. Closing at this point would leave that caller without its template.
    manager_->UnloadAssetBundle("ui", "PackageAssets", false, 5);
  });
  manager_->LoadPrefab("ui", "Tui", [&](const Assets& a) {
    EXPECT_TRUE(a[0]);
    countInSecond = count("ui.brik");
  });
  settle();
  // 1 (first) - 5 + 1 (second): still open because the second caller was waiting.
  EXPECT_EQ(countInSecond, -3);
  EXPECT_EQ(count("ui.brik"), -3);
  // A count at or below zero closes on the next release.
  manager_->UnloadAssetBundle("ui");
  EXPECT_FALSE(count("ui.brik"));
}

TEST_F(ResourceManagerTest, ThoroughUnloadDestroysTakenAssetsOtherwiseTheyStay) {
  writeManifest({{"ui.brik", {}}, {"hud.brik", {}}});
  writeBundle("ui.brik", "ui");
  writeBundle("hud.brik", "hud");
  initialize();
  engine::Ref<engine::Asset> ui, hud;
  manager_->LoadPrefab("ui", "Tui", [&](const Assets& a) { ui = a[0]; });
  manager_->LoadPrefab("hud", "Thud", [&](const Assets& a) { hud = a[0]; });
  settle();
  ASSERT_TRUE(ui && hud);
  // Both bundles close here. They differ only in the third argument, which decides whether assets
  // already handed out are destroyed along with the bundle.
  manager_->UnloadAssetBundle("ui", "PackageAssets", true, 1);
  manager_->UnloadAssetBundle("hud", "PackageAssets", false, 1);
  // The reference tests false once its asset is destroyed, so holding one does not keep the asset
  // alive through a thorough unload.
  EXPECT_FALSE(ui);
  ASSERT_TRUE(hud);
  // The text is still readable although its bundle has been closed.
  EXPECT_EQ(hud->text(), R"({"name":"hud"})");
  EXPECT_TRUE(manager_->loadedAssetBundles().empty());
}

TEST_F(ResourceManagerTest, MissingCorruptOrUnlistedBundlesFailWithCountsIntact) {
  writeManifest({{"gone.brik", {}},
                 {"bad.brik", {}},
                 {"top.brik", {"mid.brik"}},
                 {"mid.brik", {"absent.brik"}},
                 {"absent.brik", {}}});
  // Only top and mid are written. absent is listed in the manifest but has no file, so loading top
  // fails two levels down.
  writeBundle("ui/top.brik", "top");
  writeBundle("ui/mid.brik", "mid");
  testing::writeFile(dir_ / "bad.brik", "PK\x03\x04 truncated");
  initialize();

  struct Case {
    // abName is what the caller asks for, file is its normalised name, and unreadable is the
    // bundle that the error must name. The last two differ only when a dependency is to blame.
    std::string abName, file, unreadable;
  };
  const std::vector<Case> cases = {
      {"gone", "gone.brik", "gone.brik"},              // listed, no file
      {"bad", "bad.brik", "bad.brik"},                 // corrupt file
      {"ui/top", "top.brik", "absent.brik"},           // a dependency's dependency is not on disk
      {"unlisted", "unlisted.brik", "unlisted.brik"},  // not in the manifest, not on disk
  };
  for (const auto& c : cases) {
    // The log and the events are cleared so that each case sees just its own output; the failure
    // counter is cumulative and is compared with its earlier value instead.
    log_.clear();
    events_.clear();
    const int failedBefore = runtime_.failedLoadCount();
    bool called = false;
    manager_->LoadPrefab(c.abName, "X", [&](const Assets&) { called = true; });
    settle();
    // The load ends through its event; the engine hears of the failure once, with the reason.
    EXPECT_FALSE(called) << c.abName;
    EXPECT_EQ(runtime_.failedLoadCount(), failedBefore + 1) << c.abName;
    const std::string& failure = runtime_.lastFailedLoad();
    // The folder is rebuilt from the name: for "ui/top" the substring is "ui/". Without a slash,
    // rfind returns npos, and adding 1 wraps to 0, which gives an empty prefix. Searching
    // backwards from position 0 makes this a check of how the message starts.
    EXPECT_EQ(failure.rfind("bundle " + c.abName.substr(0, c.abName.rfind('/') + 1) + c.file +
                                " (for X) could not be loaded: ",
                            0),
              0u)
        << failure;
    // The reason names the file itself when that is what could not be read, and otherwise says
    // which dependency failed.
    EXPECT_NE(failure.find(c.unreadable == c.file ? c.file + ": "
                                                  : "its dependency " + c.unreadable + ": "),
              std::string::npos)
        << failure;
    EXPECT_EQ(events_, std::vector<std::string>{"OnLoadAssetError:" + c.file + " at " +
                                                (c.abName.rfind("ui/", 0) == 0 ? "ui/" : "")})
        << c.abName;
    EXPECT_TRUE(log_.contains("OnLoadAsset--->>>" + c.file)) << c.abName;
    EXPECT_TRUE(log_.contains(c.unreadable + ":error:")) << c.abName;
    // In the ui/top case mid.brik is on disk and readable, yet it must not stay open after the
    // load as a whole has failed.
    EXPECT_TRUE(manager_->loadedAssetBundles().empty()) << c.abName;
    EXPECT_FALSE(manager_->hasLoadRequests(c.file)) << c.abName;
    EXPECT_FALSE(manager_->isReading(c.file)) << c.abName;
  }

  // After the dependency appears the same load works, with ordinary counts.
  writeBundle("ui/absent.brik", "absent");
  bool served = false;
  manager_->LoadPrefab("ui/top", "Ttop", [&](const Assets& a) { served = a[0].alive(); });
  settle();
  EXPECT_TRUE(served);
  EXPECT_EQ(count("top.brik"), 1);
  EXPECT_EQ(count("mid.brik"), 1);
  EXPECT_EQ(count("absent.brik"), 2);  // top's list is transitive: held by top and by mid
}

TEST_F(ResourceManagerTest, AFailedBundleOnlyLoadEndsWithANullBundle) {
  writeManifest({{"gone.brik", {}}});
  initialize();
  std::vector<std::string> got;
  auto opened = [&](engine::Ref<engine::Bundle> b) { got.push_back(b ? "bundle" : "null"); };
  auto func = [&](const Assets&) { got.push_back("func"); };
  manager_->LoadAssetBundle("gone", opened, func);
  // A second identical load joins the first, so both callers hear null while the engine counts a
  // single failure below.
  manager_->LoadAssetBundle("gone", opened, func);
  settle();
  // An empty array would read as success: only the bundle callbacks hear of it.
  EXPECT_EQ(got, (std::vector<std::string>{"null", "null"}));
  EXPECT_TRUE(log_.contains("gone.brik:error:"));
  EXPECT_TRUE(log_.contains("OnLoadAsset--->>>gone.brik"));
  // The bundle-only path logs the name without the " at " folder part that asset requests add.
  EXPECT_FALSE(log_.contains("OnLoadAsset--->>>gone.brik at"));
  EXPECT_TRUE(events_.empty());  // the bundle-only path posts no event
  EXPECT_EQ(runtime_.failedLoadCount(), 1);
  EXPECT_TRUE(manager_->loadedAssetBundles().empty());

  // An asset request waiting on the same read still ends through its event.
  got.clear();
  bool assetCalled = false;
  // The two kinds of caller end differently on one failed read: the bundle callback gets null,
  // while the asset request is dropped and reported through the event.
  manager_->LoadAssetBundle("gone", opened);
  manager_->LoadTextAssets("gone", {"Text"}, [&](const Assets&) { assetCalled = true; });
  settle();
  EXPECT_EQ(got, std::vector<std::string>{"null"});
  EXPECT_FALSE(assetCalled);
  EXPECT_EQ(events_, std::vector<std::string>{"OnLoadAssetError:gone.brik at "});
  EXPECT_NE(runtime_.lastFailedLoad().find("bundle gone.brik (for Text) could not be loaded: "),
            std::string::npos)
      << runtime_.lastFailedLoad();
}

TEST_F(ResourceManagerTest, BundleOnlyLoadsAddNoReferenceOfTheirOwn) {
  writeManifest({{"lua_logic.brik", {}}, {"ui.brik", {}}});
  writeBundle("lua_logic.brik", "logic");
  writeBundle("ui.brik", "ui");
  initialize();

  std::vector<std::string> got;
  // The bundle callback runs first, then func with an empty array, since no asset was asked for.
  manager_->LoadAssetBundle(
      "lua_logic", [&](engine::Ref<engine::Bundle> b) { got.push_back("bundle:" + b->name()); },
      [&](const Assets& a) { got.push_back("func:" + std::to_string(a.size())); });
  // An asset request joining the same wait is served as an asset request.
  manager_->LoadTextAssets("lua_logic", {"Text"}, [&](const Assets& a) {
    got.push_back(std::string("assets:") + (a[0] ? "1" : "0"));
  });
  settle();
  EXPECT_EQ(got, (std::vector<std::string>{"bundle:lua_logic.brik", "func:0", "assets:1"}));
  EXPECT_EQ(count("lua_logic.brik"), 2);  // the read's 1 and the asset request's

  got.clear();
  // The bundle is open by now, so both callbacks run before the call returns, and the count stays
  // at 2.
  manager_->LoadAssetBundle(
      "lua_logic", [&](engine::Ref<engine::Bundle>) { got.push_back("b"); },
      [&](const Assets& a) { got.push_back("f" + std::to_string(a.size())); });
  EXPECT_EQ(got, (std::vector<std::string>{"b", "f0"}));  // in the call
  EXPECT_EQ(count("lua_logic.brik"), 2);
  settle();

  // Releasing the Lua bundles releases each "lua" bundle once and leaves the others.
  manager_->LoadPrefab("ui", "Tui", [](const Assets&) {});
  settle();
  // lua_logic goes from 2 to 1 on the first call and closes on the second. ui does not match and
  // keeps its reference.
  manager_->UnloadLuaBundle();
  EXPECT_EQ(count("lua_logic.brik"), 1);
  EXPECT_EQ(count("ui.brik"), 1);
  manager_->UnloadLuaBundle();
  EXPECT_FALSE(count("lua_logic.brik"));
}

TEST_F(ResourceManagerTest, ForcedUnloadForgetsDependencyRecords) {
  writeManifest({{"a.brik", {"b.brik"}}, {"b.brik", {}}});
  writeBundle("a.brik", "a");
  writeBundle("b.brik", "b");
  initialize();
  manager_->LoadPrefab("a", "Ta", [](const Assets&) {});
  // The second request raises a to 2 but leaves b at 1, because a dependency is held once per open
  // dependent and not once per request.
  manager_->LoadPrefab("a", "Ta", [](const Assets&) {});
  settle();
  EXPECT_EQ(count("a.brik"), 2);
  EXPECT_FALSE(manager_->UnloadBundle("nothing.brik"));
  EXPECT_TRUE(manager_->dependencies().empty());  // cleared even when nothing was found
  // Closes the bundle although its count is 2; this path does not count down.
  EXPECT_TRUE(manager_->UnloadBundle("a.brik"));
  EXPECT_FALSE(count("a.brik"));
  EXPECT_EQ(count("b.brik"), 1);  // not released: its dependency record was forgotten
}

TEST_F(ResourceManagerTest, UnloadMainfestAndReinitializeReadsTheManifestAgain) {
  writeManifest({{"ui.brik", {}}});
  initialize();
  // Called without a name here and with one further down; the stored manifest is gone after either
  // form.
  manager_->UnloadMainfest();
  EXPECT_EQ(manager_->_AssetBundleManifest("PackageAssets"), nullptr);
  EXPECT_EQ(manager_->_AllManifests("PackageAssets"), nullptr);
  initialize();
  // Counts the first read and the one after the unload, which shows that the manifest really was
  // read again.
  EXPECT_EQ(manager_->bundleReadCount(), 2u);
  manager_->UnloadMainfest("PackageAssets");
  EXPECT_EQ(manager_->_AssetBundleManifest("PackageAssets"), nullptr);
}

TEST_F(ResourceManagerTest, UnloadAllClosesEverythingAndDropsLoadsInProgress) {
  writeManifest({{"ui.brik", {}}, {"hud.brik", {}}});
  writeBundle("ui.brik", "ui");
  writeBundle("hud.brik", "hud");
  initialize();
  engine::Ref<engine::Asset> ui;
  manager_->LoadPrefab("ui", "Tui", [&](const Assets& a) { ui = a[0]; });
  settle();
  bool late = false;
  // Left unfinished on purpose: the next line discards the request while its file is still being
  // read.
  manager_->LoadPrefab("hud", "Thud", [&](const Assets&) { late = true; });
  // Passing true also destroys assets already handed out, so the template taken from ui becomes
  // null.
  manager_->UnloadAll(true);
  EXPECT_FALSE(ui);
  EXPECT_TRUE(manager_->loadedAssetBundles().empty());
  EXPECT_FALSE(manager_->hasLoadRequests("hud.brik"));
  EXPECT_FALSE(manager_->isReading("hud.brik"));
  // Steps a fixed number of frames, waiting briefly for the worker before each, so that a read
  // finishing late gets its chance to be delivered. The result must neither call the dropped
  // caller nor reopen the bundle.
  for (int i = 0; i < 5; ++i) {
    engine::BackgroundWorker::shared().waitForCompletion(std::chrono::milliseconds(5));
    runtime_.step();
  }
  EXPECT_FALSE(late);
  EXPECT_TRUE(manager_->loadedAssetBundles().empty());
  EXPECT_NE(manager_->_AssetBundleManifest("PackageAssets"), nullptr);  // manifests stay
}

TEST_F(ResourceManagerTest, UITemplatesWithAParentAreInstantiatedUnderIt) {
  writeManifest({{"hud.brik", {}}});
  BundleWriter writer;
  // Position and anchor are given values other than the defaults so the checks below can tell what
  // instantiation keeps and what it resets.
  writer.add("Panel", AssetKind::Template,
             R"({"name": "Panel", "position": [0, 0, 5],
                 "rect": {"anchoredPosition": [30, 40], "size": [10, 10]},
                 "children": [{"name": "Title"}]})");
  // This template has no name, and the manager treats it as unreadable instead of creating an
  // unnamed object.
  writer.add("Broken", AssetKind::Template, R"({"children": []})");
  ASSERT_TRUE(writer.write(dir_ / "hud.brik").ok());
  initialize();

  auto& canvas = runtime_.scene().create("Canvas");
  std::vector<std::string> calls;
  engine::SceneObject* made = nullptr;
  // Receives the new object by reference and runs before func, which gets a pointer because it is
  // also called when nothing was made.
  auto bind = [&](engine::SceneObject& o) {
    calls.push_back("bind");
    made = &o;
  };
  auto func = [&](engine::SceneObject* o) {
    calls.push_back(o ? "func" : "func(null)");
    if (o) {
      EXPECT_EQ(o, made);
    }
  };
  manager_->LoadUIPrefab("hud", "Panel", &canvas, bind, func);
  // Both callbacks may be null; the instance is still created, which is why the canvas ends up
  // with two children.
  manager_->LoadUIPrefab("hud", "Panel", &canvas, nullptr, nullptr);
  settle();
  EXPECT_EQ(calls, (std::vector<std::string>{"bind", "func"}));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parent(), &canvas);
  EXPECT_EQ(canvas.childCount(), 2u);  // one instance per load
  // The depth from the template is kept, while the anchored position [30, 40] is replaced by zero
  // under the parent.
  EXPECT_EQ(made->localPosition.z, 5);
  EXPECT_EQ(made->getComponent<engine::UIElement>()->anchoredPosition(), (engine::Vec2{0, 0}));
  EXPECT_NE(made->findChild("Title"), nullptr);

  // A missing or unreadable template makes nothing; the load still ends, with null, and fails.
  calls.clear();
  EXPECT_EQ(runtime_.failedLoadCount(), 0);
  manager_->LoadUIPrefab("hud", "Nope", &canvas, bind, func);
  // Checked without stepping a frame: the bundle is already open, so the failure is reported
  // inside the call.
  EXPECT_EQ(runtime_.lastFailedLoad(), "template Nope of bundle hud is missing");
  manager_->LoadUIPrefab("hud", "Broken", &canvas, bind, func);
  EXPECT_EQ(calls, (std::vector<std::string>{"func(null)", "func(null)"}));
  EXPECT_EQ(runtime_.failedLoadCount(), 2);
  EXPECT_NE(runtime_.lastFailedLoad().find("template Broken of bundle hud cannot be read: "),
            std::string::npos)
      << runtime_.lastFailedLoad();
  EXPECT_TRUE(log_.contains("Null prefab Nope At hud"));
  EXPECT_TRUE(log_.contains("Null prefab Broken At hud"));
  EXPECT_EQ(canvas.childCount(), 2u);
  // Panel twice, Nope and Broken make four requests, and the failed ones hold their references
  // like the others.
  EXPECT_EQ(count("hud.brik"), 4);
}

TEST_F(ResourceManagerTest, TemplateImagesShowTheSpritesTheyNameFromTheBundleOrItsDependencies) {
  const std::string png = testing::readFile(std::filesystem::path(MORVANE_SOURCE_DIR) /
                                            "tests/fixtures/content/basic/bundles/common/Icon.png");
  writeManifest({{"hud.brik", {"common.brik"}}, {"common.brik", {}}});
  BundleWriter common;
  common.add("Icon", AssetKind::Sprite, png);
  common.add("Broken", AssetKind::Sprite, "not an image");
  ASSERT_TRUE(common.write(dir_ / "common.brik").ok());
  BundleWriter hud;
  hud.add("Own", AssetKind::Sprite, png);
  // The four children cover the possible outcomes: A names a sprite of the dependency in another
  // letter case, B one of the template's own bundle, C one whose bytes are no image, and D one
  // that exists in neither.
  hud.add("Panel", AssetKind::Template, R"({"name": "Panel", "rect": {}, "children": [
      {"name": "A", "rect": {}, "components": [{"type": "Image", "fields": {"sprite": "icon"}}]},
      {"name": "B", "rect": {}, "components": [{"type": "Image", "fields": {"sprite": "Own"}}]},
      {"name": "C", "rect": {}, "components": [{"type": "Image", "fields": {"sprite": "Broken"}}]},
      {"name": "D", "rect": {}, "components": [{"type": "Image", "fields": {"sprite": "Nope"}}]}]})");
  ASSERT_TRUE(hud.write(dir_ / "hud.brik").ok());
  initialize();

  auto& canvas = runtime_.scene().create("Canvas");
  engine::SceneObject* made = nullptr;
  manager_->LoadUIPrefab("hud", "Panel", &canvas, nullptr,
                         [&](engine::SceneObject* o) { made = o; });
  settle();
  ASSERT_NE(made, nullptr);
  auto sprite = [&](const char* child) {
    return made->findChild(child)->getComponent<engine::Image>()->sprite;
  };
  for (const char* child : {"A", "B"}) {
    SCOPED_TRACE(child);
    ASSERT_NE(sprite(child), nullptr);
    EXPECT_EQ(sprite(child)->texture()->width(), 3);
    EXPECT_EQ(sprite(child)->texture()->getPixel(1, 1), (engine::Color{1, 0, 0, 1}));
  }
  // The sprite carries the name stored in the bundle, not the lowercase spelling used by the
  // template.
  EXPECT_EQ(sprite("A")->name(), "Icon");
  // A sprite that cannot be resolved leaves its image empty and logs a message; the rest of the
  // panel is still built.
  EXPECT_EQ(sprite("C"), nullptr);
  EXPECT_EQ(sprite("D"), nullptr);
  EXPECT_TRUE(log_.contains("sprite \"Broken\" in bundle common.brik is not an image"));
  EXPECT_TRUE(
      log_.contains("object \"Panel/D\": Image field \"sprite\": sprite \"Nope\" is not in"));
}

TEST_F(ResourceManagerTest, LocalImagesBecomeTextures) {
  const std::string png = testing::readFile(std::filesystem::path(MORVANE_SOURCE_DIR) /
                                            "tests/fixtures/content/basic/bundles/common/Icon.png");
  testing::writeFile(dir_ / "photo.png", png);
  std::unique_ptr<engine::Texture> texture;
  // The callback takes ownership of the texture, so the test moves it into a local that lives
  // until the checks are done.
  manager_->LoadLocalSpriteSync(
      (dir_ / "photo.png").string(),
      [&](std::unique_ptr<engine::Texture> t) { texture = std::move(t); });
  // Despite the method's name, the test does not count on having the texture when the call
  // returns; it steps frames until the callback has delivered it.
  ASSERT_TRUE(stepUntil([&] { return texture != nullptr; }));
  EXPECT_EQ(texture->width(), 3);
  EXPECT_EQ(texture->height(), 2);
  EXPECT_EQ(texture->getPixel(1, 1), (engine::Color{1, 0, 0, 1}));

  bool called = false;
  manager_->LoadLocalSpriteSync((dir_ / "absent.png").string(),
                                [&](std::unique_ptr<engine::Texture> t) { called = !t; });
  settle();
  EXPECT_TRUE(called) << "a read error ends the load with null";
  EXPECT_TRUE(log_.contains(" loading " + (dir_ / "absent.png").string()));
}

TEST_F(ResourceManagerTest, EmptyNamesDoNothing) {
  writeManifest({{"ui.brik", {}}});
  initialize();
  bool called = false;
  manager_->LoadPrefab("", "X", [&](const Assets&) { called = true; });
  // "ui/" has a folder but an empty file name, and that counts as empty just like "" does.
  manager_->LoadAssetBundle("ui/", [&](engine::Ref<engine::Bundle>) { called = true; });
  manager_->UnloadAssetBundle("");
  // ".brik" is the name an empty request would get if the suffix were added without a check.
  EXPECT_FALSE(manager_->hasLoadRequests(".brik"));
  settle();
  EXPECT_FALSE(called);
  // The one read is that of the manifest from initialize.
  EXPECT_EQ(manager_->bundleReadCount(), 1u);
}

TEST_F(ResourceManagerTest, SkeletonsAreReadWithTheirBundlesImagesForScriptsAndTemplates) {
  // Done before Proto is instantiated, because that template names a SkeletonGraphic component.
  engine::registerUITemplateComponents();
  const std::string png = testing::readFile(std::filesystem::path(MORVANE_SOURCE_DIR) /
                                            "tests/fixtures/content/basic/bundles/common/Icon.png");
  writeManifest({{"emoji.brik", {"common.brik"}}, {"common.brik", {}}});
  BundleWriter common;
  common.add("Icon", AssetKind::Sprite, png);
  ASSERT_TRUE(common.write(dir_ / "common.brik").ok());
  BundleWriter emoji;
  // The attachment's image "Icon" is not in this bundle but in common, so the skeleton gets its
  // atlas only if dependencies are searched as well.
  emoji.add("Emoji", AssetKind::Skeleton,
            R"({"bones": [{"name": "root"}], "slots": [{"name": "face", "bone": "root",
                "attachment": "icon", "attachments": {"icon": {"image": "Icon"}}}],
                "animations": {"laugh": {"duration": 1}, "cry": {"duration": 2}}})");
  // Bone "a" names a parent that is not listed before it, which makes the data invalid although
  // the JSON itself is well formed.
  emoji.add("Bad", AssetKind::Skeleton, R"({"bones": [{"name": "a", "parent": "b"}]})");
  emoji.add("Proto", AssetKind::Template,
            R"({"name": "Proto", "components": [{"type": "SkeletonGraphic",
                "fields": {"skeletonData": "Emoji", "startingAnimation": "cry"}}]})");
  ASSERT_TRUE(emoji.write(dir_ / "emoji.brik").ok());
  initialize();

  std::map<std::string, std::shared_ptr<engine::skeletal::SkeletonData>> got;
  int calls = 0;
  // The loop variable is captured by copy, since the callbacks run after the loop has moved on.
  for (const char* name : {"Emoji", "Bad", "Missing"})
    manager_->LoadSkeletonData("emoji", name, [&, name](auto data) {
      // Counted separately because got[name] creates a null entry on lookup, so a null there does
      // not prove that the callback ran.
      ++calls;
      got[name] = std::move(data);
    });
  auto& canvas = runtime_.scene().create("Canvas");
  engine::SceneObject* proto = nullptr;
  manager_->LoadUIPrefab("emoji", "Proto", &canvas, nullptr,
                         [&](engine::SceneObject* o) { proto = o; });
  settle();
  EXPECT_EQ(calls, 3);
  ASSERT_TRUE(got["Emoji"]);
  EXPECT_EQ(got["Emoji"]->animationNames(), (std::vector<std::string>{"laugh", "cry"}));
  ASSERT_TRUE(got["Emoji"]->atlas()) << "the dependency's image";
  EXPECT_EQ(got["Bad"], nullptr);
  EXPECT_TRUE(
      log_.contains("emoji.brik/Bad: bone \"a\": parent \"b\" is not a bone listed before it"));
  EXPECT_EQ(got["Missing"], nullptr);
  EXPECT_TRUE(log_.contains("skeleton Missing of bundle emoji is missing"));

  ASSERT_NE(proto, nullptr);
  auto* graphic = proto->getComponent<engine::skeletal::SkeletonGraphic>();
  ASSERT_TRUE(graphic && graphic->skeletonData());
  // The template's component resolves "Emoji" to the same animations as the direct request did.
  EXPECT_EQ(graphic->skeletonData()->animationNames(), got["Emoji"]->animationNames());
  ASSERT_TRUE(graphic->animationState()->current(0));
  // "cry" is second in the list, so finding it on track 0 shows that the template's
  // startingAnimation field was applied and not simply the first animation.
  EXPECT_EQ(graphic->animationState()->current(0)->animationName(), "cry");
}

}  // namespace
}  // namespace morvane
