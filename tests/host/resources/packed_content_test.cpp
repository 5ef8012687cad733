// Content built by `morvane pack` from the fixture source, served by the resource manager through
// the host's own path resolution (hot-update folder, then data folder, then package).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "engine/bundle/bundle_writer.h"
#include "engine/io/background_worker.h"
#include "engine/runtime.h"
#include "src/frame/util.h"
#include "src/resources/resource_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/step_until.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using Assets = ResourceManager::Assets;

// Holds one packed application per test: the content is packed, copied beside an application
// folder and opened by a fresh runtime, so no state carries over between tests.
class PackedContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path fixture = fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/content/basic";
    auto r = testing::runProcess({testing::morvaneBinary(), "pack", fixture.string(),
                                  (dir_ / "out").string(), "--version", "1.2.3", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    fs::create_directories(dir_ / "app");
    // The application folder gets its own copy of the packed output under the name package, while
    // the data folder named in the options below is left for the hot-update copies.
    fs::copy(dir_ / "out/package", dir_ / "app/package", fs::copy_options::recursive);
    engine::RuntimeOptions options;
    options.dataFolder = dir_ / "data";
    options.application.folder = dir_ / "app";
    options.application.version = "1.2.3";
    runtime_ = std::make_unique<engine::Runtime>(std::move(options));
    // Finished background reads are handed over while a frame is stepped, so without this pump the
    // callbacks awaited by stepUntil would not arrive.
    runtime_->addFramePump([] { engine::BackgroundWorker::shared().deliverCompleted(); });
    Util::InitDataPath();
    manager_ = &runtime_->scene().create("GameManager").addComponent<ResourceManager>();
  }

  bool stepUntil(const std::function<bool()>& condition) {
    return testing::stepUntil(*runtime_, condition);
  }

  // Declared before the runtime so that it is destroyed after it; the folders stay on disk while
  // the engine shuts down.
  testing::TempDir dir_;
  testing::LogCapture log_;
  std::unique_ptr<engine::Runtime> runtime_;
  // Points at a component owned by the runtime's scene, so it is valid only while runtime_ lives.
  ResourceManager* manager_ = nullptr;
};

TEST_F(PackedContentTest, ServesTemplatesScriptsAndDependenciesFromThePackage) {
  bool ready = false;
  manager_->Initialize("PackageAssets", [&] { ready = true; });
  ASSERT_TRUE(stepUntil([&] { return ready; }));
  ASSERT_NE(manager_->_AllManifests("PackageAssets"), nullptr);
  EXPECT_EQ(manager_->_AllManifests("PackageAssets")->size(), 5u);

  Assets card, icon;
  engine::Ref<engine::Bundle> logic;
  manager_->LoadPrefab("ui", "Card", [&](const Assets& a) { card = a; });
  manager_->LoadSprites("common", {"Icon", "Missing"}, [&](const Assets& a) { icon = a; });
  // The Lua loader's path: a bundle-only load of a listed Lua bundle.
  manager_->LoadAssetBundle("lua/lua_logic.brik",
                            [&](engine::Ref<engine::Bundle> b) { logic = b; });
  // An icon result is non-empty even though one of its names is missing, because the array keeps
  // one slot per requested name.
  ASSERT_TRUE(stepUntil([&] { return !card.empty() && !icon.empty() && logic; }));
  ASSERT_TRUE(card[0]);
  EXPECT_NE(card[0]->text().find("\"Card\""), std::string::npos);
  ASSERT_EQ(icon.size(), 2u);
  EXPECT_TRUE(icon[0]);
  EXPECT_FALSE(icon[1]);
  auto script = logic->load("PGame.lua.bytes", engine::AssetKind::Text);
  ASSERT_TRUE(script.ok() && script.value());
  EXPECT_NE(script.value()->text().find("function PGame.Start()"), std::string::npos);

  // ui holds common; the sprite request holds common once more.
  EXPECT_EQ(manager_->referenceCount("ui.brik"), 1);
  EXPECT_EQ(manager_->referenceCount("common.brik"), 2);
  EXPECT_EQ(manager_->referenceCount("lua_logic.brik"), 1);
  // Four reads: the manifest bundle, ui, common as its dependency, and lua_logic. The sprite
  // request adds a reference to common but no second read.
  EXPECT_EQ(manager_->bundleReadCount(), 4u);

  manager_->UnloadLuaBundle();
  // Closing ui also gives back its hold on common, taking that count from 2 to 1; the sprite
  // request's own reference is released two lines further down.
  manager_->UnloadAssetBundle("ui");
  EXPECT_EQ(manager_->referenceCount("common.brik"), 1);
  manager_->UnloadAssetBundle("common");
  EXPECT_TRUE(manager_->loadedAssetBundles().empty());
}

TEST_F(PackedContentTest, AHotUpdateCopyIsPreferredOverThePackage) {
  bool ready = false;
  manager_->Initialize("PackageAssets", [&] { ready = true; });
  ASSERT_TRUE(stepUntil([&] { return ready; }));
  engine::BundleWriter writer;
  writer.add("Words", engine::AssetKind::Text, "updated words");
  // Initialize has read just the manifest so far, so common is still unopened and its path is
  // resolved after this copy exists.
  fs::create_directories(Util::HotDataPath);
  ASSERT_TRUE(writer.write(fs::path(Util::HotDataPath) / "common.brik").ok());

  std::string words;
  manager_->LoadTextAssets("common", {"Words"}, [&](const Assets& a) {
    // A null entry leaves words empty, which makes the wait below time out instead of
    // dereferencing a missing asset.
    if (a[0]) words = std::string(a[0]->text());
  });
  ASSERT_TRUE(stepUntil([&] { return !words.empty(); }));
  EXPECT_EQ(words, "updated words");
}

}  // namespace
}  // namespace morvane
