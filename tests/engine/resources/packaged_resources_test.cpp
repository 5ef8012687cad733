/*
 * Checks that resources are found by name in a folder tree and that a failed load gives null and
 * one warning. The fixture writes a small tree into a temporary folder, points PackagedResources
 * at it and collects warnings through an engine log listener, so a test can load a name and then
 * inspect both the result and warnings_. The last test needs no files and checks how a file name
 * gives an asset's name and kind.
 */
#include "engine/resources/packaged_resources.h"

#include <gtest/gtest.h>

#include "engine/engine_log.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

using engine::AssetKind;
using engine::EngineLog;
using engine::LogLevel;
using engine::PackagedResources;

class PackagedResourcesTest : public ::testing::Test {
 protected:
  PackagedResourcesTest() : resources_(dir_ / "resources") {
    EngineLog::instance().setConsoleEcho(false);
    testing::writeFile(dir_ / "resources/AppConst.json", R"({"PublishMode": "Debug"})");
    testing::writeFile(dir_ / "resources/UI/LoadingPanel.json", R"({"name":"LoadingPanel"})");
    testing::writeFile(dir_ / "resources/Sound/Click.wav", "RIFF....WAVE");
    testing::writeFile(dir_ / "resources/Click.json", "{}");
    listener_ = EngineLog::instance().addListener(
        [this](std::string_view message, std::string_view, LogLevel level) {
          if (level == LogLevel::Warning) warnings_.emplace_back(message);
        });
  }
  // The listener captures this and the log outlives the fixture, so it has to go before warnings_
  // is destroyed.
  ~PackagedResourcesTest() override { EngineLog::instance().removeListener(listener_); }

  // Declared before resources_, whose initializer uses its path.
  testing::TempDir dir_;
  PackagedResources resources_;
  std::vector<std::string> warnings_;
  EngineLog::ListenerId listener_;
};

TEST_F(PackagedResourcesTest, ResourcesLoadByNameWithTheirKind) {
  auto config = resources_.load("AppConst");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->kind(), AssetKind::Template);
  EXPECT_EQ(config->text(), R"({"PublishMode": "Debug"})");
  EXPECT_EQ(resources_.loadText("appconst"), R"({"PublishMode": "Debug"})");

  auto panel = resources_.load("ui/loadingpanel");
  ASSERT_NE(panel, nullptr);
  // Lookup ignores case, while name() gives the spelling of the file.
  EXPECT_EQ(panel->name(), "UI/LoadingPanel");
  auto click = resources_.load("Sound/Click", AssetKind::Audio);
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->kind(), AssetKind::Audio);
  EXPECT_EQ(click->bytes(), "RIFF....WAVE");
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(PackagedResourcesTest, MissingOrRefusedNamesGiveNullAndAWarning) {
  // "../resources/AppConst" would lead to a file that exists, so its null comes from refusing the
  // path rather than from a missing file.
  for (const char* name : {"Nothing", "UI/Nothing", "../resources/AppConst", "/etc/passwd", ""}) {
    SCOPED_TRACE(name);
    warnings_.clear();
    EXPECT_EQ(resources_.load(name), nullptr);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find(std::string("\"") + name + "\""), std::string::npos)
        << warnings_[0];
  }
  warnings_.clear();
  // Sound/Click.wav must not answer either, since the name gives no folder.
  EXPECT_EQ(resources_.load("Click", AssetKind::Audio), nullptr);  // Click.json is a template
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find("audio"), std::string::npos);
  EXPECT_FALSE(resources_.loadText("Nothing").has_value());
}

TEST(AssetFileNames, NameAndKindFollowTheExtension) {
  struct Case {
    const char* file;
    const char* name;
    AssetKind kind;
  };
  // Only the last extension is dropped from Main.lua.bytes, but .mat.json goes as a whole and
  // selects the material kind. Folders and the case of the extension do not count.
  for (const Case& c :
       {Case{"Card.json", "Card", AssetKind::Template},
        Case{"Main.lua.bytes", "Main.lua", AssetKind::Text},
        Case{"Button.mat.json", "Button", AssetKind::Material},
        Case{"bg.PNG", "bg", AssetKind::Sprite}, Case{"ui/Icon.jpg", "Icon", AssetKind::Sprite},
        Case{"Click.ogg", "Click", AssetKind::Audio}, Case{"Body.ttf", "Body", AssetKind::Font}}) {
    auto parsed = engine::assetFromFileName(c.file);
    ASSERT_TRUE(parsed) << c.file;
    EXPECT_EQ(parsed->name, c.name);
    EXPECT_EQ(parsed->kind, c.kind) << c.file;
  }
  EXPECT_FALSE(engine::assetFromFileName("notes.docx"));
  // Nothing is left for a name once the extension is gone.
  EXPECT_FALSE(engine::assetFromFileName(".json"));
}

}  // namespace
}  // namespace morvane
