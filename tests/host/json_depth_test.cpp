/*
 * Feeds over-deep JSON to the places where the host parses text and expects a refusal from them.
 * Each table row gives the shared depth check a reader's name, the text around the nested part and
 * a function that returns an empty string on success or a message on failure.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "engine/runtime.h"
#include "engine/scene.h"
#include "src/frame/app_const.h"
#include "src/services/google_alter_iap_listener.h"
#include "src/util/string_parser.h"
#include "tests/support/json_depth.h"
#include "tests/support/log_capture.h"

namespace morvane {
namespace {

TEST(JsonDepth, EveryHostReaderRefusesNestingPastTheLimit) {
  testing::LogCapture log;
  engine::Runtime runtime;
  auto& cache = runtime.scene().create("GameManager").addComponent<GoogleAlterIAPListener>();
  // The string parsers signal failure with a null value, which is turned here into the message the
  // check expects.
  auto nothing = [](const LooseValue& value) {
    return std::string(value.is_null() ? "nothing" : "");
  };
  // The number is how many containers the opening text has already entered, matching the closing
  // brackets: {"settings": {"x": counts 2, and an empty prefix counts 0.
  testing::expectDepthLimit({
      {"configuration template", "APP/resources/AppConst.json", R"({"settings": {"x": )", 2, "}}",
       true,
       [](const std::string& text) {
         const engine::Status applied =
             AppConst().ApplyTemplate(text, "APP/resources/AppConst.json");
         return applied.ok() ? std::string() : applied.error();
       }},
      {"String2List", "", "", 0, "", true,
       [&](const std::string& text) { return nothing(StringParser::String2List(text)); }},
      {"String2Dict", "", R"({"k": )", 1, "}", true,
       [&](const std::string& text) { return nothing(StringParser::String2Dict(text)); }},
      {"product cache", "",
       R"({"definition": {"id": "deep", "storeSpecificId": "s.deep"}, "metadata": {)"
       R"("localizedPrice": 1, "localizedPriceString": "1", "localizedTitle": "t",)"
       R"("localizedDescription": "d", "isoCurrencyCode": "EUR", "notes": )",
       2, "}}", true,
       [&](const std::string& text) {
         // The text is stored under the id it defines, since the reader takes its input from the
         // cache.
         cache.dictLocalProducts["deep"] = text;
         return cache.BuildProductFromCache("deep", "") ? "" : "not built";
       }},
  });
}

}  // namespace
}  // namespace morvane
