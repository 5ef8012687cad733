/*
 * Checks JSON parsing and the engine readers that take JSON against the same rules: nesting has a
 * limit, a number must fit a double, and an error begins with the name of its source. The first
 * tests call the parser directly; the later ones feed equally bad text to each reader and expect a
 * failed result.
 */
#include "engine/json_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "engine/application_info.h"
#include "engine/assets/material.h"
#include "engine/bundle/bundle.h"
#include "engine/bundle/bundle_manifest.h"
#include "engine/device_profile.h"
#include "engine/template/scene_template.h"
#include "tests/engine/bundle/raw_zip.h"
#include "tests/support/json_depth.h"
#include "tests/support/temp_dir.h"

namespace morvane::engine {
namespace {

// An array or object counts as one level and a plain value as none. {"a": {"b": [1]}} is object,
// object, array, so limit 3 accepts it and limit 2 does not; "7" passes at limit 0, where even an
// empty array is one level too many.
TEST(JsonDocument, CountsNestedArraysAndObjectsOnly) {
  struct Case {
    const char* text;
    int limit;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"a": {"b": [1]}})", 3, true},
      {R"({"a": {"b": [1]}})", 2, false},
      {R"([{}, [], {"x": 1}])", 2, true},
      {R"(["[[[[", {"k": "{{{{"}])", 2, true},  // brackets inside texts are not levels
      {"7", 0, true},
      {"[]", 0, false},
  };
  for (const auto& c : cases) {
    auto parsed = parseJson(c.text, "f.json", c.limit);
    EXPECT_EQ(parsed.ok(), c.accepted) << c.text << " limit " << c.limit;
    if (!c.accepted) {
      EXPECT_EQ(parsed.error(), "f.json: JSON nested deeper than " + std::to_string(c.limit) +
                                    " levels of arrays and objects");
    }
  }
}

TEST(JsonDocument, NamesTheFileOfTextThatIsNotJsonAndKeepsKeyOrderWhenAsked) {
  auto bad = parseJson(R"({"a": )", "dir/f.json");
  ASSERT_FALSE(bad.ok());
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the
  // message starts with this text.
  EXPECT_EQ(bad.error().rfind("dir/f.json: not valid JSON: ", 0), 0u) << bad.error();
  EXPECT_NE(bad.error().find("line 1"), std::string::npos) << bad.error();

  // The keys are deliberately out of alphabetical order at both levels: nlohmann's default object
  // type sorts its keys and would put "a" before "z".
  auto ordered = parseOrderedJson(R"({"z": 1, "a": {"y": 2, "b": 3}})", "f.json");
  ASSERT_TRUE(ordered.ok()) << ordered.error();
  EXPECT_EQ(ordered->dump(), R"({"z":1,"a":{"y":2,"b":3}})");
}

// Reduces a result of whatever type to its error text, with an empty string for success, so that
// readers returning different types fit one function signature.
template <class T>
std::string failure(const Result<T>& result) {
  return result.ok() ? "" : result.error();
}

TEST(JsonDocument, EveryEngineReaderRefusesNestingPastTheLimit) {
  morvane::testing::TempDir dir;
  const auto app = dir / "app";
  const auto bundle = dir / "deep.brik";
  // The number in each row is how many levels the opening text leaves open for the closing text to
  // shut. For the template these are the outer object, the components array, the component and its
  // fields, so 4.
  morvane::testing::expectDepthLimit({
      {"device profile", "p.json", R"({"services": {"ads": )", 2, "}}", true,
       [](const std::string& text) { return failure(DeviceProfile::parse(text, "p.json")); }},
      {"app.json", (app / "app.json").string(), R"({"version": "1", "identifier": "x", "name": )",
       1, "}", false,
       [&](const std::string& text) {
         // This reader takes a folder rather than text, so each text is first written to the
         // app.json inside it.
         morvane::testing::writeFile(app / "app.json", text);
         return failure(ApplicationInfo::load(app));
       }},
      {"bundle index", "bundle " + bundle.string() + ", entry \"bundle.json\"", R"({"assets": )", 1,
       "}", false,
       [&](const std::string& text) {
         morvane::testing::writeRawZip(bundle, {{"bundle.json", text}});
         return failure(Bundle::open(bundle));
       }},
      {"bundle manifest", "PackageAssets/AssetBundleManifest",
       R"({"bundles": {"ui": {"dependencies": )", 3, "}}}", false,
       [](const std::string& text) {
         return failure(BundleManifest::parse(text, "PackageAssets/AssetBundleManifest"));
       }},
      {"material", "ui.brik/Glow", R"({"shader": "UI/glow", "notes": )", 1, "}", true,
       [](const std::string& text) { return failure(Material::parse(text, "ui.brik/Glow")); }},
      {"template", "ui.brik/Card",
       R"({"name": "Card", "components": [{"type": "Image", "fields": {"notes": )", 4, "}}]}", true,
       [](const std::string& text) { return failure(SceneTemplate::parse(text, "ui.brik/Card")); }},
  });
}

// A number past a double's range is refused like any malformed text, not thrown out of the
// reader (fuzz findings: the device profile, material and template readers aborted on it).
TEST(JsonDocument, EveryEngineReaderRefusesANumberPastADouble) {
  struct Case {
    const char* text;
    std::function<std::string(const std::string&)> read;
  };
  // The largest finite double is about 1.8e308, so each of these literals overflows, -1e999 on the
  // negative side. The template's text is a bare number, which shows that parsing fails before the
  // template's own structure is looked at.
  const Case cases[] = {
      {R"({"screen": {"dpi": 3e844}})",
       [](const std::string& text) { return failure(DeviceProfile::parse(text, "SOURCE")); }},
      {R"({"shader": "UI/glow", "floats": {"_Glow": 37e336}})",
       [](const std::string& text) { return failure(Material::parse(text, "SOURCE")); }},
      {"2e10555525555554",
       [](const std::string& text) { return failure(SceneTemplate::parse(text, "SOURCE")); }},
      {R"({"bundles": {"ui": {"size": -1e999}}})",
       [](const std::string& text) { return failure(BundleManifest::parse(text, "SOURCE")); }},
      {"[1e400]",
       [](const std::string& text) { return failure(parseOrderedJson(text, "SOURCE")); }},
  };
  for (const Case& c : cases) {
    const std::string error = c.read(c.text);
    EXPECT_EQ(error.rfind("SOURCE: not valid JSON: ", 0), 0u) << c.text << ": " << error;
    // The prefix alone would also fit a syntax error; this part shows that the number was the
    // reason.
    EXPECT_NE(error.find("number overflow"), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace morvane::engine
