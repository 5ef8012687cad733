#include "engine/json_document.h"

#include <nlohmann/json.hpp>
#include <string>

namespace morvane::engine {

namespace {

struct TooDeep {};

template <class Json>
Result<Json> parseLimited(std::string_view text, std::string_view where, int depthLimit) {
  using Event = typename Json::parse_event_t;
  // `depth` counts the arrays and objects already open around the one starting. Throwing stops
  // the parser at once; returning false would only drop the value and read on.
  const typename Json::parser_callback_t limit = [depthLimit](int depth, Event event, Json&) {
    if ((event == Event::object_start || event == Event::array_start) && depth >= depthLimit)
      throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), limit);
  } catch (const TooDeep&) {
    return Result<Json>::failure(jsonTooDeepError(where, depthLimit));
  } catch (const typename Json::exception& e) {
    // parse_error, and out_of_range for a number beyond a double ("1e400").
    return Result<Json>::failure(std::string(where) + ": not valid JSON: " + e.what());
  }
}

}  // namespace

std::string jsonTooDeepError(std::string_view where, int depthLimit) {
  return std::string(where) + ": JSON nested deeper than " + std::to_string(depthLimit) +
         " levels of arrays and objects";
}

Result<nlohmann::json> parseJson(std::string_view text, std::string_view where, int depthLimit) {
  return parseLimited<nlohmann::json>(text, where, depthLimit);
}

Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text, std::string_view where,
                                                int depthLimit) {
  return parseLimited<nlohmann::ordered_json>(text, where, depthLimit);
}

}  // namespace morvane::engine
