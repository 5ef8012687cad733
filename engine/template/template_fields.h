#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::engine {

// What a key of a template takes. The run-time readers and the content build's check both judge
// values by these, so a template that packs is one the engine reads.
enum class FieldKind {
  Number,
  Integer,  // a whole number
  Boolean,
  Text,
  Numbers,   // a list of exactly `length` numbers
  Color,     // a list of 3 (opaque) or 4 numbers
  Choice,    // one of `choices` by name, or by its place in the list
  Sprite,    // the name of a sprite asset of the template's bundle or one of its dependencies
  Skeleton,  // the name of a skeleton asset, found as sprites are
  Object,    // a JSON object with keys of its own
  List,
};

struct TemplateField {
  TemplateField(std::string name, FieldKind kind, std::size_t length = 0)
      : name(std::move(name)), kind(kind), length(length) {}
  std::string name;
  FieldKind kind;
  std::size_t length = 0;            // Numbers
  std::vector<std::string> choices;  // Choice
  bool required = false;
};

// A component type that templates can make, with the fields its maker reads.
struct TemplateComponentType {
  std::string name;
  std::vector<TemplateField> fields;
};

// Why a value does not fit a field ("must be a list of 3 numbers (got 2)"), or nothing. The text
// follows the field's name in messages.
std::optional<std::string> fieldValueError(const TemplateField& field, const nlohmann::json& value);

const TemplateField* findField(const std::vector<TemplateField>& fields, std::string_view name);

std::vector<std::string> fieldNames(const std::vector<TemplateField>& fields);
// " (did you mean \"color\"?)" for the candidate closest to a misspelt name (case aside, a few
// edits away), or nothing when none is near.
std::string didYouMean(std::string_view name, const std::vector<std::string>& candidates);

// The keys of a scene object in a template, of its "rect" and of each of its components.
const std::vector<TemplateField>& sceneObjectKeys();
const std::vector<TemplateField>& rectKeys();
const std::vector<TemplateField>& componentKeys();

}  // namespace morvane::engine
