#include "tools/pack/template_check.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/json_document.h"
#include "engine/skeletal/skeleton_data.h"
#include "engine/template/scene_template.h"
#include "engine/template/template_fields.h"
#include "engine/text_case.h"
#include "engine/ui/sprite.h"
#include "src/ui/ui_component_templates.h"

namespace morvane::tools {

namespace {

using Json = nlohmann::json;
using engine::FieldKind;
using engine::TemplateField;

// Feeds the parser byte by byte and keeps count of how far it has read.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char* begin, std::size_t* read)
      : at_(at), begin_(begin), read_(read) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *read_ = static_cast<std::size_t>(at_ - begin_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char* begin_;
  std::size_t* read_;
};

// A key as a JSON pointer writes it.
std::string pointerToken(const std::string& key) {
  std::string out;
  for (char c : key) out += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
  return out;
}

// Where each value and each key of a JSON text starts, by JSON pointer. At every parser event the
// parser has read just past the token of that event (a number one byte more), and between two
// events there is only white space, ',' and ':', so a token starts at the first other byte after
// the previous event.
class Positions {
 public:
  explicit Positions(std::string_view text) : text_(text) {}

  // False on a syntax error; errorOffset() and errorText() tell where and what.
  bool read() {
    CountingIterator first(text_.data(), text_.data(), &read_);
    CountingIterator last(text_.data() + text_.size(), text_.data(), &read_);
    return Json::sax_parse(first, last, this);
  }
  std::size_t errorOffset() const { return errorOffset_; }
  // True when read() stopped at nesting past the depth limit rather than at a syntax error.
  bool tooDeep() const { return tooDeep_; }
  const std::string& errorText() const { return errorText_; }

  // Where a value starts; for one that is not there, where the nearest value holding it starts.
  std::size_t value(std::string pointer) const {
    while (true) {
      if (auto it = values_.find(pointer); it != values_.end()) return it->second;
      if (pointer.empty()) return 0;
      pointer.erase(pointer.rfind('/'));
    }
  }
  std::size_t key(const std::string& pointer) const {
    auto it = keys_.find(pointer);
    return it == keys_.end() ? value(pointer) : it->second;
  }

  // The parser's events.
  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(Json::number_integer_t) { return scalar(); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
  bool number_float(Json::number_float_t, const std::string&) { return scalar(); }
  bool string(std::string&) { return scalar(); }
  bool binary(Json::binary_t&) { return scalar(); }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    containers_.back().key = name;
    keys_[containers_.back().pointer + "/" + pointerToken(name)] = tokenStart();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    errorOffset_ = errorStart(position);
    errorText_ = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error ...":
    // the position is given by the caller, in the form of every other message.
    if (auto at = errorText_.find(": ", errorText_.find("column")); at != std::string::npos)
      errorText_ = errorText_.substr(at + 2);
    return false;
  }

 private:
  struct Container {
    std::string pointer;
    bool array;
    std::size_t next = 0;
    std::string key;
  };

  std::size_t tokenStart() {
    std::size_t at = lastEvent_;
    if (at == 0 && text_.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    while (at < text_.size() && std::string_view(" \t\r\n,:").find(text_[at]) != std::string::npos)
      ++at;
    lastEvent_ = read_;
    return at;
  }
  // The parser stops just past the byte at fault (or one past the end of the text, which it
  // counts as read too). A string or a word (number, literal) at fault is shown from its start.
  std::size_t errorStart(std::size_t position) const {
    if (position == 0 || position > text_.size()) return text_.size();
    std::size_t at = position - 1;
    auto word = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
    };
    if (text_[at] == '"') {
      while (at > lastEvent_ && !(text_[at - 1] == '"' && (at < 2 || text_[at - 2] != '\\'))) --at;
      if (at > lastEvent_) --at;
    } else if (word(text_[at])) {
      while (at > lastEvent_ && word(text_[at - 1])) --at;
    }
    return at;
  }
  std::string valuePointer() {
    if (containers_.empty()) return "";
    Container& c = containers_.back();
    return c.pointer + "/" + (c.array ? std::to_string(c.next++) : pointerToken(c.key));
  }
  bool scalar() {
    const std::string pointer = valuePointer();
    values_[pointer] = tokenStart();
    return true;
  }
  bool open(bool array) {
    // Deeper nesting is refused before the pointers, which grow with the depth, cost too much.
    if (containers_.size() >= static_cast<std::size_t>(engine::kJsonDepthLimit)) {
      tooDeep_ = true;
      return false;
    }
    const std::string pointer = valuePointer();
    values_[pointer] = tokenStart();
    containers_.push_back({pointer, array, 0, {}});
    return true;
  }
  bool close() {
    tokenStart();
    containers_.pop_back();
    return true;
  }

  std::string_view text_;
  bool tooDeep_ = false;
  std::size_t read_ = 0;
  std::size_t lastEvent_ = 0;
  std::vector<Container> containers_;
  std::map<std::string, std::size_t> values_, keys_;
  std::size_t errorOffset_ = 0;
  std::string errorText_;
};

// "line:column" of a byte offset, both from 1; columns count characters, not bytes.
std::string lineColumn(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

// A place in the template: its JSON pointer (for positions) and the path shown in messages.
struct Place {
  std::string pointer;
  std::string path;
  Place key(const std::string& name) const {
    return {pointer + "/" + pointerToken(name), path.empty() ? name : path + "." + name};
  }
  Place item(std::size_t i) const {
    return {pointer + "/" + std::to_string(i), path + "[" + std::to_string(i) + "]"};
  }
};

class TemplateChecker {
 public:
  TemplateChecker(const PackAsset& asset, const Positions& positions,
                  std::function<bool(const std::string&)> hasSprite,
                  std::function<bool(const std::string&)> hasSkeleton, std::string spriteSources)
      : asset_(asset),
        positions_(positions),
        hasSprite_(std::move(hasSprite)),
        hasSkeleton_(std::move(hasSkeleton)),
        spriteSources_(std::move(spriteSources)) {}

  void sceneObject(const Json& j, const Place& at) {
    if (!j.is_object())
      return report(positions_.value(at.pointer), at, notAnObject(j, "a scene object"));
    keys(j, engine::sceneObjectKeys(), at, "key of a scene object");
    if (j.contains("rect") && j["rect"].is_object())
      keys(j["rect"], engine::rectKeys(), at.key("rect"), "key of a rect");
    if (j.contains("components") && j["components"].is_array())
      for (std::size_t i = 0; i < j["components"].size(); ++i)
        component(j["components"][i], at.key("components").item(i));
    if (j.contains("children") && j["children"].is_array())
      for (std::size_t i = 0; i < j["children"].size(); ++i)
        sceneObject(j["children"][i], at.key("children").item(i));
  }

  // The problems found, in file order.
  std::vector<std::string> problems() {
    std::stable_sort(problems_.begin(), problems_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [offset, text] : problems_) out.push_back(std::move(text));
    return out;
  }

 private:
  void report(std::size_t offset, const Place& at, const std::string& what) {
    problems_.emplace_back(offset, asset_.sourceFile + ":" + lineColumn(asset_.bytes, offset) +
                                       ": " + (at.path.empty() ? "" : at.path + ": ") + what);
  }
  static std::string notAnObject(const Json& j, const char* what) {
    return std::string("must be a JSON object (") + what + "), not " +
           (j.is_array()    ? "a list"
            : j.is_string() ? "a string"
                            : j.dump());
  }

  // Every key of an object judged by its description. `what` names the keys: "key of a rect",
  // "field of Image".
  void keys(const Json& obj, const std::vector<TemplateField>& known, const Place& at,
            const std::string& what) {
    for (const auto& field : known)
      if (field.required && !obj.contains(field.name))
        report(positions_.value(at.pointer), at.key(field.name),
               "required " + what + " is missing");
    for (const auto& [name, value] : obj.items()) {
      const Place place = at.key(name);
      const TemplateField* field = engine::findField(known, name);
      if (!field)
        report(positions_.key(place.pointer), place,
               "unknown " + what + engine::didYouMean(name, engine::fieldNames(known)));
      else if (auto bad = engine::fieldValueError(*field, value))
        report(positions_.value(place.pointer), place, *bad);
      else if (field->kind == FieldKind::Sprite && !hasSprite_(value.get<std::string>()))
        report(positions_.value(place.pointer), place,
               "no sprite \"" + value.get<std::string>() + "\" in " + spriteSources_);
      else if (field->kind == FieldKind::Skeleton && !hasSkeleton_(value.get<std::string>()))
        report(positions_.value(place.pointer), place,
               "no skeleton \"" + value.get<std::string>() + "\" in " + spriteSources_);
    }
  }

  void component(const Json& c, const Place& at) {
    if (!c.is_object())
      return report(positions_.value(at.pointer), at, notAnObject(c, "a component"));
    keys(c, engine::componentKeys(), at, "key of a component");
    if (!c.contains("type") || !c["type"].is_string()) return;
    const std::string type = c["type"].get<std::string>();
    const engine::TemplateComponentType* known = engine::SceneTemplate::componentType(type);
    if (!known) {
      const Place place = at.key("type");
      return report(positions_.value(place.pointer), place,
                    "unknown component type \"" + type + "\"" +
                        engine::didYouMean(type, engine::SceneTemplate::componentTypeNames()));
    }
    static const Json none = Json::object();
    const bool given = c.contains("fields");
    if (!given || c["fields"].is_object())
      keys(given ? c["fields"] : none, known->fields, at.key("fields"), "field of " + type);
  }

  const PackAsset& asset_;
  const Positions& positions_;
  std::function<bool(const std::string&)> hasSprite_;
  std::function<bool(const std::string&)> hasSkeleton_;
  std::string spriteSources_;
  std::vector<std::pair<std::size_t, std::string>> problems_;
};

// The bundle and every bundle it depends on, directly or not (bundles.json names).
std::vector<const PackBundle*> withDependencies(
    const PackBundle& bundle, const std::map<std::string, const PackBundle*>& byName) {
  std::vector<const PackBundle*> out;
  std::set<std::string> seen;
  std::function<void(const PackBundle&)> visit = [&](const PackBundle& b) {
    if (!seen.insert(b.name).second) return;
    out.push_back(&b);
    for (const auto& dep : b.deps)
      if (auto it = byName.find(dep); it != byName.end()) visit(*it->second);
  };
  visit(bundle);
  return out;
}

}  // namespace

engine::Status checkTemplates(const PackSource& source) {
  // The host's own components are template types as much as the engine's.
  registerUiComponentTemplates();
  std::map<std::string, const PackBundle*> byName;
  for (const auto& bundle : source.bundles) byName[bundle.name] = &bundle;
  std::vector<std::string> problems;
  for (const auto& bundle : source.bundles) {
    std::set<std::string> sprites, skeletons;  // lower case: asset names ignore case
    for (const PackBundle* b : withDependencies(bundle, byName))
      for (const auto& asset : b->assets) {
        if (asset.kind == engine::AssetKind::Sprite)
          sprites.insert(engine::toLowerAscii(asset.name));
        if (asset.kind == engine::AssetKind::Skeleton)
          skeletons.insert(engine::toLowerAscii(asset.name));
      }
    const std::string sources =
        "bundle " + bundle.name + (bundle.deps.empty() ? "" : " or the bundles it depends on");
    for (const auto& asset : bundle.assets) {
      if (asset.kind != engine::AssetKind::Template) continue;
      Positions positions(asset.bytes);
      if (!positions.read()) {
        if (positions.tooDeep()) {
          // The JSON reader words the depth limit's message, as for every other file.
          problems.push_back(engine::parseJson(asset.bytes, asset.sourceFile).error());
          continue;
        }
        problems.push_back(asset.sourceFile + ":" +
                           lineColumn(asset.bytes, positions.errorOffset()) +
                           ": not valid JSON: " + positions.errorText());
        continue;
      }
      TemplateChecker checker(
          asset, positions,
          [&](const std::string& name) { return sprites.count(engine::toLowerAscii(name)) != 0; },
          [&](const std::string& name) { return skeletons.count(engine::toLowerAscii(name)) != 0; },
          sources);
      checker.sceneObject(Json::parse(asset.bytes), {});
      for (auto& problem : checker.problems()) problems.push_back(std::move(problem));
    }
  }
  if (problems.empty()) return {};
  std::string text;
  for (const auto& p : problems) text += (text.empty() ? "" : "\n") + p;
  return engine::Status::failure(text);
}

engine::Status checkSkeletons(const PackSource& source) {
  std::map<std::string, const PackBundle*> byName;
  for (const auto& bundle : source.bundles) byName[bundle.name] = &bundle;
  std::vector<std::string> problems;
  for (const auto& bundle : source.bundles) {
    const auto reachable = withDependencies(bundle, byName);
    // Images as the engine reads them, from the bundle or a bundle it depends on.
    auto images = [&](std::string_view name) -> std::shared_ptr<engine::Sprite> {
      const std::string wanted = engine::toLowerAscii(name);
      for (const PackBundle* b : reachable)
        for (const auto& asset : b->assets)
          if (asset.kind == engine::AssetKind::Sprite && engine::toLowerAscii(asset.name) == wanted)
            return engine::Sprite::fromImage(asset.name, asset.bytes);
      return nullptr;
    };
    for (const auto& asset : bundle.assets) {
      if (asset.kind != engine::AssetKind::Skeleton) continue;
      auto read = engine::skeletal::SkeletonData::parse(asset.bytes, asset.sourceFile, images);
      if (!read.ok()) problems.push_back(read.error());
    }
  }
  if (problems.empty()) return {};
  std::string text;
  for (const auto& p : problems) text += (text.empty() ? "" : "\n") + p;
  return engine::Status::failure(text);
}

}  // namespace morvane::tools
