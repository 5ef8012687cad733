/*
 * Judges the JSON values of template keys against their declared kinds and words the messages for
 * those that do not fit. fieldValueError does the judging, with helpers for lists and whole
 * numbers, and returns nothing when the value fits. didYouMean turns an unknown name into a
 * suggestion by comparing lowercased names by edit distance. The key tables for objects, rects and
 * components are built on first use and handed out by reference, so pointers that findField
 * returns into them stay good.
 */
#include "engine/template/template_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/text_case.h"

namespace morvane::engine {

namespace {

using Json = nlohmann::json;

// The value as a message shows it: numbers and short texts as written, others by what they are.
std::string shown(const Json& value) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    // Long texts keep 21 bytes and gain three dots, so the part between the quotes is 24 bytes at
    // most.
    if (text.size() > 24) text = text.substr(0, 21) + "...";
    return "\"" + text + "\"";
  }
  if (value.is_array()) return "a list";
  if (value.is_object()) return "an object";
  return value.dump();  // numbers, true, false, null
}

// A whole number that an int holds.
bool isWhole(const Json& value) {
  if (!value.is_number()) return false;
  // Judged by value and not by how the number is written, so 3.0 passes and 3.5 does not. The
  // range test turns away whole numbers that a 32-bit int cannot hold, such as 3000000000.
  const double d = value.get<double>();
  return std::floor(d) == d && d >= std::numeric_limits<int>::min() &&
         d <= std::numeric_limits<int>::max();
}

// `expected` opens each message and the cause follows in brackets, checked from the outside in:
// not a list, wrong length, then the first item that is not a number, counted from 0. With min 3
// and max 4, a list of two numbers ends in "(got 2)".
std::optional<std::string> numbersError(const Json& value, const std::string& expected,
                                        std::size_t min, std::size_t max) {
  if (!value.is_array()) return expected + " (got " + shown(value) + ")";
  if (value.size() < min || value.size() > max)
    return expected + " (got " + std::to_string(value.size()) + ")";
  for (std::size_t i = 0; i < value.size(); ++i)
    if (!value[i].is_number())
      return expected + " (item " + std::to_string(i) + " is " + shown(value[i]) + ")";
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Levenshtein distance kept in one row instead of a full table. Before pass i, row[j] holds the
// edits from the first i - 1 characters of a to the first j of b. From "colr" to "color" the
// result is 1.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, as the next column needs the old value as its diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::optional<std::string> nearestName(std::string_view name,
                                       const std::vector<std::string>& candidates) {
  const std::string wanted = toLowerAscii(name);
  // Longer names may be further off and still be what was meant.
  const std::size_t limit = std::min<std::size_t>(3, 1 + wanted.size() / 3);
  std::optional<std::string> best;
  // One past the limit, so the strict comparison below accepts distances up to the limit, and the
  // first of equally near candidates wins. A name of 4 letters has a limit of 1 + 4 / 3 = 2; from
  // 6 letters on it is 3.
  std::size_t bestDistance = limit + 1;
  for (const auto& candidate : candidates) {
    const std::size_t d = editDistance(wanted, toLowerAscii(candidate));
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  return best;
}

TemplateField requiredField(std::string name, FieldKind kind) {
  TemplateField field(std::move(name), kind);
  field.required = true;
  return field;
}

}  // namespace

std::optional<std::string> fieldValueError(const TemplateField& field, const Json& value) {
  auto got = [&](const char* expected) {
    return std::optional<std::string>(std::string(expected) + " (got " + shown(value) + ")");
  };
  switch (field.kind) {
    case FieldKind::Number:
      if (!value.is_number()) return got("must be a number");
      return std::nullopt;
    case FieldKind::Integer:
      if (!isWhole(value)) return got("must be a whole number");
      return std::nullopt;
    case FieldKind::Boolean:
      if (!value.is_boolean()) return got("must be true or false");
      return std::nullopt;
    case FieldKind::Text:
      if (!value.is_string()) return got("must be a string");
      return std::nullopt;
    case FieldKind::Numbers:
      return numbersError(value, "must be a list of " + std::to_string(field.length) + " numbers",
                          field.length, field.length);
    case FieldKind::Color:
      return numbersError(value, "must be a list of 3 or 4 numbers", 3, 4);
    // A name must match exactly, case included; one that differs only in case is refused but gets
    // a suggestion, since didYouMean ignores case. Numbers are places counted from 0: with 3
    // choices, 2 and 2.0 fit and 3 does not.
    case FieldKind::Choice: {
      const std::string expected = "must be one of " + joined(field.choices) + " or 0 to " +
                                   std::to_string(field.choices.size() - 1);
      if (value.is_string()) {
        const auto name = value.get<std::string>();
        if (std::find(field.choices.begin(), field.choices.end(), name) != field.choices.end())
          return std::nullopt;
        return expected + " (got " + shown(value) + ")" + didYouMean(name, field.choices);
      }
      // isWhole has to come first, because get<double>() throws on a list or an object.
      if (isWhole(value) && value.get<double>() >= 0 && value.get<double>() < field.choices.size())
        return std::nullopt;
      return got(expected.c_str());
    }
    case FieldKind::Sprite:
      // The type test guards the get after it. An empty name is refused too, but whether a sprite
      // of that name exists is not checked here.
      if (!value.is_string() || value.get<std::string>().empty())
        return got("must be the name of a sprite");
      return std::nullopt;
    case FieldKind::Skeleton:
      if (!value.is_string() || value.get<std::string>().empty())
        return got("must be the name of a skeleton");
      return std::nullopt;
    case FieldKind::Object:
      if (!value.is_object()) return got("must be a JSON object");
      return std::nullopt;
    case FieldKind::List:
      if (!value.is_array()) return got("must be a list");
      return std::nullopt;
  }
  return std::nullopt;
}

// Names are compared with case. The pointer leads into `fields`, so it is good only while that
// vector lives unchanged; it is null when no name matches.
const TemplateField* findField(const std::vector<TemplateField>& fields, std::string_view name) {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

std::vector<std::string> fieldNames(const std::vector<TemplateField>& fields) {
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.name);
  return names;
}

// The text starts with a space so that it can be added straight to the end of a message.
std::string didYouMean(std::string_view name, const std::vector<std::string>& candidates) {
  auto near = nearestName(name, candidates);
  return near ? " (did you mean \"" + *near + "\"?)" : std::string();
}

// Only "name" is required. The number after Numbers is the exact length of the list, so a rotation
// takes 4 numbers and a position 3.
const std::vector<TemplateField>& sceneObjectKeys() {
  static const std::vector<TemplateField> keys = {
      requiredField("name", FieldKind::Text), {"active", FieldKind::Boolean},
      {"position", FieldKind::Numbers, 3},    {"rotation", FieldKind::Numbers, 4},
      {"scale", FieldKind::Numbers, 3},       {"rect", FieldKind::Object},
      {"components", FieldKind::List},        {"children", FieldKind::List},
  };
  return keys;
}

const std::vector<TemplateField>& rectKeys() {
  static const std::vector<TemplateField> keys = {
      {"anchorMin", FieldKind::Numbers, 2}, {"anchorMax", FieldKind::Numbers, 2},
      {"pivot", FieldKind::Numbers, 2},     {"anchoredPosition", FieldKind::Numbers, 2},
      {"size", FieldKind::Numbers, 2},
  };
  return keys;
}

// A component has to give its type, while "fields" may be left out.
const std::vector<TemplateField>& componentKeys() {
  static const std::vector<TemplateField> keys = {
      requiredField("type", FieldKind::Text),
      {"fields", FieldKind::Object},
  };
  return keys;
}

}  // namespace morvane::engine
