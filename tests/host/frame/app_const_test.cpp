/*
 * Checks where AppConst gets its values: built-in defaults, a JSON template laid over them, and
 * server addresses taken from HostSettings. Template values belong to one object, so tests start
 * with a fresh AppConst. WebUrl and SocketAddress are static and are filled by ApplyHostSettings,
 * which has to run before they are read.
 */
#include "src/frame/app_const.h"

#include <gtest/gtest.h>

#include "src/frame/host_settings.h"

using namespace morvane;

TEST(AppConst, DefaultsAndTemplateOverrides) {
  AppConst config;
  EXPECT_EQ(config.PublishMode, PublishMode::Release);
  EXPECT_TRUE(config.UseLocalConfig);
  EXPECT_EQ(config.SeperateBundleClasses.size(), 17u);
  EXPECT_EQ(config.SeperateBundleClasses.front(), "Scene");
  EXPECT_EQ(config.SeperateBundleClasses.back(), "AppLink");
  EXPECT_EQ(config.SeperateBundleVersion("Scene"), "1");
  EXPECT_EQ(config.SeperateBundleVersion("Nope"), "1");
  // The setter does not decide alone: in release mode the getter still answers true. Once the
  // template below switches to Debug, the false takes effect.
  config.SetLuaBundleMode(false);
  EXPECT_TRUE(config.LuaBundleMode()) << "a release build always reads bundles";

  ASSERT_TRUE(config
                  .ApplyTemplate(R"({"PublishMode": "Debug", "UseLocalConfig": false,
                                     "ConfigVersion": "7", "LuaBundleMode": false})",
                                 "AppConst.json")
                  .ok());
  EXPECT_TRUE(config.DebugMode());
  EXPECT_FALSE(config.LuaBundleMode());
  EXPECT_FALSE(config.UseLocalConfig);
  EXPECT_EQ(config.ConfigVersion, "7");
  ASSERT_TRUE(config.ApplyTemplate(R"({"PublishMode": 0})", "AppConst.json").ok());
  EXPECT_FALSE(config.DebugMode()) << "enumerations by number too";

  // Setting a version for a class that is not listed is accepted without an error. A lookup that
  // finds nothing, such as "scene" in lower case, falls back to "1".
  config.SetSeperateBundleVersion("Scene", "3");
  config.SetSeperateBundleVersion("Unknown", "9");
  EXPECT_EQ(config.SeperateBundleVersion("Scene"), "3");
  EXPECT_EQ(config.SeperateBundleVersion("scene"), "1") << "class names compare exactly";
}

TEST(AppConst, TemplateErrorsNameTheKey) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"PublishMod": "Debug"})", "unknown configuration key \"PublishMod\""},
      {R"({"PublishMode": "Beta"})", "\"PublishMode\" must be"},
      {R"({"UseLocalConfig": "no"})", "\"UseLocalConfig\" must be true or false"},
      {R"({"ConfigVersion": 2})", "\"ConfigVersion\" must be a string"},
      {R"({"SeperateBundleClasses": ["A", 1]})", "\"SeperateBundleClasses\" must be an array"},
      {R"({"SeperateBundleVersions": ["1"]})", "one version per class"},
      {R"({"DebugMode": true})", "read-only"},
      {R"([])", "must be an object"},
      {R"({)", "not valid JSON"},
      // A fuzz finding: the number overflow was thrown out of the reader.
      {R"({"settings": {"timeout": 4e811111111111111}})", "number overflow"},
  };
  for (auto& [json, expected] : cases) {
    AppConst config;
    // Errors come back as a Status, never as an exception, and the text must name both the
    // template's path and the fragment for the case.
    const engine::Status applied = config.ApplyTemplate(json, "APP/resources/AppConst.json");
    if (applied.ok()) {
      ADD_FAILURE() << "accepted " << json;
    } else {
      const std::string& what = applied.error();
      EXPECT_NE(what.find("APP/resources/AppConst.json"), std::string::npos) << what;
      EXPECT_NE(what.find(expected), std::string::npos) << what;
    }
  }
}

TEST(AppConst, ServerAddressesComeFromHostSettings) {
  auto& settings = HostSettings::Instance();
  // HostSettings is one shared instance, so the test resets it at the start and again at the end
  // to keep its values from leaking into other tests.
  settings.reset();
  AppConst::ApplyHostSettings();
  EXPECT_EQ(AppConst::WebUrl, "http://content.morvane.invalid/res");
  EXPECT_EQ(AppConst::SocketAddress, "game.morvane.invalid");
  settings.set("contentHost", "127.0.0.1:8080");
  // A changed setting is carried into WebUrl by calling ApplyHostSettings again. contentHost
  // replaces host and port, while the /res path stays.
  AppConst::ApplyHostSettings();
  EXPECT_EQ(AppConst::WebUrl, "http://127.0.0.1:8080/res");
  EXPECT_EQ(AppConst().ConfigWebUrl, "http://config.morvane.invalid/svrconfig.json");
  EXPECT_THROW(settings.set("noSuchSetting", "x"), std::out_of_range);
  settings.reset();
}
