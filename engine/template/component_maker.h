/*
 * Turns a component type, declared field by field, into a factory that builds the component from
 * template JSON. The chained calls store each field's description in type_ and its setter in
 * applies_, and add() copies both into a lambda registered with SceneTemplate. When a template is
 * built, that lambda adds the component, parses its fields, checks each value against its
 * description, runs the setters and ends with the finish step. A value that does not fit is warned
 * about and skipped, so the component is kept.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_log.h"
#include "engine/json_document.h"
#include "engine/math.h"
#include "engine/scene_object.h"
#include "engine/template/scene_template.h"
#include "engine/template/template_fields.h"

namespace morvane::engine {

class Sprite;

// One component type for templates: each field is declared once, with its description (which
// the content build checks templates against) and how its value reaches the component.
template <class T>
class ComponentMaker {
 public:
  using Json = nlohmann::json;
  using ComponentValues = SceneTemplate::ComponentValues;
  using Apply = std::function<void(T&, const Json&, const ComponentValues&)>;

  explicit ComponentMaker(std::string type) { type_.name = std::move(type); }

  ComponentMaker& field(TemplateField description, Apply apply) {
    type_.fields.push_back(std::move(description));
    // applies_[i] belongs to type_.fields[i]; add() pairs them by index, so both lists must grow
    // together.
    applies_.push_back(std::move(apply));
    return *this;
  }
  ComponentMaker& number(const char* name, std::function<void(T&, float)> set) {
    // The setters can call get without a check because add() runs them only on values that
    // fieldValueError() has passed.
    return field({name, FieldKind::Number},
                 [set](T& c, const Json& v, const ComponentValues&) { set(c, v.get<float>()); });
  }
  ComponentMaker& integer(const char* name, std::function<void(T&, int)> set) {
    return field({name, FieldKind::Integer},
                 [set](T& c, const Json& v, const ComponentValues&) { set(c, v.get<int>()); });
  }
  // For a member that T inherits, &T::member has the base class's type; the separate Owner lets
  // such members be passed.
  template <class Owner>
  ComponentMaker& flag(const char* name, bool Owner::*member) {
    return field({name, FieldKind::Boolean}, [member](T& c, const Json& v, const ComponentValues&) {
      c.*member = v.get<bool>();
    });
  }
  ComponentMaker& flag(const char* name, std::function<void(T&, bool)> set) {
    return field({name, FieldKind::Boolean},
                 [set](T& c, const Json& v, const ComponentValues&) { set(c, v.get<bool>()); });
  }
  template <class Owner>
  ComponentMaker& text(const char* name, std::string Owner::*member) {
    return field({name, FieldKind::Text}, [member](T& c, const Json& v, const ComponentValues&) {
      c.*member = v.get<std::string>();
    });
  }
  ComponentMaker& numbers(const char* name, std::size_t count,
                          std::function<void(T&, const float*)> set) {
    return field({name, FieldKind::Numbers, count},
                 [set, count](T& c, const Json& v, const ComponentValues&) {
                   // There is room for four, so count must not exceed 4; entries past count stay
                   // 0.
                   float f[4] = {};
                   for (std::size_t i = 0; i < count; ++i) f[i] = v[i].get<float>();
                   set(c, f);
                 });
  }
  // Three numbers mean an opaque colour: [1, 0, 0] becomes (1, 0, 0, 1).
  ComponentMaker& color(const char* name, std::function<void(T&, Color)> set) {
    return field({name, FieldKind::Color}, [set](T& c, const Json& v, const ComponentValues&) {
      set(c, {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(),
              v.size() == 4 ? v[3].get<float>() : 1.0f});
    });
  }
  // A name of `names`, or its place in the list.
  template <class E, class Owner>
  ComponentMaker& choice(const char* name, E Owner::*member,
                         const std::vector<std::pair<std::string, E>>& names) {
    // choices and values are filled in the same order, so with names {"a", A}, {"b", B} both "b"
    // and 1 set B. The lambda holds its own copies, since it runs long after the caller's list may
    // be gone.
    TemplateField description{name, FieldKind::Choice};
    std::vector<E> values;
    for (const auto& [n, value] : names) {
      description.choices.push_back(n);
      values.push_back(value);
    }
    return field(std::move(description),
                 [member, names, values](T& c, const Json& v, const ComponentValues&) {
                   if (v.is_string()) {
                     for (const auto& [n, value] : names)
                       if (n == v.get<std::string>()) c.*member = value;
                   } else {
                     c.*member = values[v.get<std::size_t>()];
                   }
                 });
  }
  // Looked up when the template was read; a name that was not found leaves the field unset.
  ComponentMaker& sprite(const char* name, std::function<void(T&, std::shared_ptr<Sprite>)> set) {
    // The JSON value itself is ignored here: values.sprites is keyed by field name, not by sprite
    // name, and was filled while the template was parsed.
    return field({name, FieldKind::Sprite},
                 [set, key = std::string(name)](T& c, const Json&, const ComponentValues& values) {
                   if (auto found = values.sprites.find(key); found != values.sprites.end())
                     set(c, found->second);
                 });
  }
  // Looked up as sprites are.
  ComponentMaker& skeleton(const char* name,
                           std::function<void(T&, std::shared_ptr<skeletal::SkeletonData>)> set) {
    return field({name, FieldKind::Skeleton},
                 [set, key = std::string(name)](T& c, const Json&, const ComponentValues& values) {
                   if (auto found = values.skeletons.find(key); found != values.skeletons.end())
                     set(c, found->second);
                 });
  }
  // Runs once the fields are set.
  ComponentMaker& then(std::function<void(T&)> finish) {
    // One finish step is kept; a second call replaces the first.
    finish_ = std::move(finish);
    return *this;
  }

  void add() {
    // The copies make the factory independent of this maker, which can be a temporary; fields
    // declared after add() do not reach it.
    SceneTemplate::registerComponent(type_, [type = type_, applies = applies_, finish = finish_](
                                                SceneObject& o, const ComponentValues& values) {
      T& c = o.addComponent<T>();
      auto parsed =
          parseJson(values.fieldsJson, "template object \"" + o.path() + "\": " + type.name);
      if (!parsed) EngineLog::instance().warning(parsed.error() + "; fields ignored");
      // Unreadable JSON becomes an empty object, so the component stays, its required fields are
      // warned about and the finish step still runs.
      Json fields = parsed && parsed->is_object() ? std::move(parsed).value() : Json::object();
      auto warn = [&](const std::string& key, const std::string& what) {
        EngineLog::instance().warning("template object \"" + o.path() + "\": " + type.name +
                                      " field \"" + key + "\" " + what);
      };
      // Goes in declaration order, not JSON order, so a setter that depends on another field must
      // be declared after it.
      for (std::size_t i = 0; i < type.fields.size(); ++i) {
        const TemplateField& field = type.fields[i];
        auto value = fields.find(field.name);
        if (value == fields.end()) {
          if (field.required) warn(field.name, "is required");
          continue;
        }
        if (auto bad = fieldValueError(field, *value))
          warn(field.name, *bad);
        else
          applies[i](c, *value, values);
      }
      // Finds misspelt keys, which the loop above does not look at.
      for (const auto& [key, value] : fields.items())
        if (!findField(type.fields, key))
          warn(key, "is not known; ignored" + didYouMean(key, fieldNames(type.fields)));
      if (finish) finish(c);
    });
  }

 private:
  TemplateComponentType type_;
  std::vector<Apply> applies_;
  std::function<void(T&)> finish_;
};

}  // namespace morvane::engine
