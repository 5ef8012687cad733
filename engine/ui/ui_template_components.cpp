#include "engine/ui/ui_template_components.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "engine/audio/audio_source.h"
#include "engine/engine_log.h"
#include "engine/json_document.h"
#include "engine/scene_object.h"
#include "engine/template/scene_template.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"

namespace morvane::engine {

namespace {
using Json = nlohmann::json;

// Reads one component's fields, naming the object and field of anything it cannot use.
class Fields {
 public:
  Fields(SceneObject& o, std::string type, std::string_view json)
      : object_(o), type_(std::move(type)) {
    auto parsed = parseJson(json, "template object \"" + object_.path() + "\": " + type_);
    if (!parsed) EngineLog::instance().warning(parsed.error() + "; fields ignored");
    j_ = parsed && parsed->is_object() ? std::move(parsed).value() : Json::object();
  }
  ~Fields() {
    for (auto& [key, value] : j_.items())
      if (!used(key)) warn(key, "is not known; ignored");
  }
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  template <class F>
  void number(const char* key, F&& set) {
    if (const Json* v = take(key)) {
      if (v->is_number())
        set(v->get<double>());
      else
        warn(key, "must be a number");
    }
  }
  void boolean(const char* key, bool& out) {
    if (const Json* v = take(key)) {
      if (v->is_boolean())
        out = v->get<bool>();
      else
        warn(key, "must be true or false");
    }
  }
  void text(const char* key, std::string& out) {
    if (const Json* v = take(key)) {
      if (v->is_string())
        out = v->get<std::string>();
      else
        warn(key, "must be a string");
    }
  }
  template <class F>
  void floats(const char* key, std::size_t n, F&& set) {
    if (const Json* v = take(key)) {
      if (!v->is_array() || v->size() != n)
        return warn(key, ("must be a list of " + std::to_string(n) + " numbers").c_str());
      float f[4] = {};
      for (std::size_t i = 0; i < n; ++i) {
        if (!(*v)[i].is_number()) return warn(key, "must hold numbers");
        f[i] = (*v)[i].get<float>();
      }
      set(f);
    }
  }
  void color(const char* key, const std::function<void(Color)>& set) {
    if (const Json* v = take(key); v && v->is_array() && v->size() == 3) {
      bool ok = true;
      for (auto& x : *v) ok = ok && x.is_number();
      if (ok) return set({(*v)[0].get<float>(), (*v)[1].get<float>(), (*v)[2].get<float>(), 1});
    } else if (v) {
      used_.pop_back();
      floats(key, 4, [&](const float* f) { set({f[0], f[1], f[2], f[3]}); });
      return;
    }
  }
  template <class E>
  void choice(const char* key, E& out, std::initializer_list<std::pair<const char*, E>> names) {
    if (const Json* v = take(key)) {
      if (v->is_string())
        for (auto& [name, value] : names)
          if (v->get<std::string>() == name) {
            out = value;
            return;
          }
      if (v->is_number_integer() && v->get<int>() >= 0 && v->get<std::size_t>() < names.size()) {
        out = (names.begin() + v->get<int>())->second;
        return;
      }
      warn(key, "is not one of the known names");
    }
  }

 private:
  const Json* take(const char* key) {
    used_.push_back(key);
    auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
  }
  bool used(const std::string& key) const {
    for (auto& k : used_)
      if (k == key) return true;
    return false;
  }
  void warn(const std::string& key, const char* what) const {
    EngineLog::instance().warning("template object \"" + object_.path() + "\": " + type_ +
                                  " field \"" + key + "\" " + what);
  }
  SceneObject& object_;
  std::string type_;
  Json j_;
  std::vector<std::string> used_;
};

void graphicFields(Fields& f, Graphic& g) {
  f.color("color", [&](Color c) { g.setColor(c); });
  f.boolean("raycastTarget", g.raycastTarget);
}

const std::initializer_list<std::pair<const char*, TextAnchor>> kAnchors = {
    {"UpperLeft", TextAnchor::UpperLeft},       {"UpperCenter", TextAnchor::UpperCenter},
    {"UpperRight", TextAnchor::UpperRight},     {"MiddleLeft", TextAnchor::MiddleLeft},
    {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
    {"LowerLeft", TextAnchor::LowerLeft},       {"LowerCenter", TextAnchor::LowerCenter},
    {"LowerRight", TextAnchor::LowerRight}};

void layoutGroupFields(Fields& f, LayoutGroup& g) {
  f.floats("padding", 4, [&](const float* p) { g.padding = {p[0], p[1], p[2], p[3]}; });
  f.choice("childAlignment", g.childAlignment, kAnchors);
}

void linearFields(Fields& f, LinearLayoutGroup& g) {
  layoutGroupFields(f, g);
  f.number("spacing", [&](double v) { g.spacing = static_cast<float>(v); });
  f.boolean("childControlWidth", g.childControlWidth);
  f.boolean("childControlHeight", g.childControlHeight);
  f.boolean("childForceExpandWidth", g.childForceExpandWidth);
  f.boolean("childForceExpandHeight", g.childForceExpandHeight);
  f.boolean("reverseArrangement", g.reverseArrangement);
}

template <class T, class F>
void add(const char* type, F fill) {
  SceneTemplate::registerComponent(type, [type, fill](SceneObject& o, std::string_view json) {
    T& c = o.addComponent<T>();
    Fields f(o, type, json);
    fill(f, c);
  });
}
}  // namespace

void registerUITemplateComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  add<Canvas>("Canvas", [](Fields& f, Canvas& c) {
    f.number("sortingOrder", [&](double v) { c.sortingOrder = static_cast<int>(v); });
  });
  add<CanvasScaler>("CanvasScaler", [](Fields& f, CanvasScaler& s) {
    f.choice("uiScaleMode", s.uiScaleMode,
             {{"ConstantPixelSize", CanvasScaler::ScaleMode::ConstantPixelSize},
              {"ScaleWithScreenSize", CanvasScaler::ScaleMode::ScaleWithScreenSize}});
    f.number("scaleFactor", [&](double v) { s.scaleFactor = static_cast<float>(v); });
    f.floats("referenceResolution", 2, [&](const float* v) {
      s.referenceResolution = {v[0], v[1]};
    });
    f.number("matchWidthOrHeight", [&](double v) { s.matchWidthOrHeight = static_cast<float>(v); });
    s.apply();
  });
  add<CanvasGroup>("CanvasGroup", [](Fields& f, CanvasGroup& g) {
    f.number("alpha", [&](double v) { g.alpha = static_cast<float>(v); });
    f.boolean("interactable", g.interactable);
    f.boolean("blocksRaycasts", g.blocksRaycasts);
    f.boolean("ignoreParentGroups", g.ignoreParentGroups);
  });
  add<RectMask>("RectMask", [](Fields&, RectMask&) {});
  add<Image>("Image", [](Fields& f, Image& i) {
    graphicFields(f, i);
    f.choice("type", i.type,
             {{"Simple", Image::Type::Simple},
              {"Sliced", Image::Type::Sliced},
              {"Filled", Image::Type::Filled}});
    f.choice("fillMethod", i.fillMethod,
             {{"Horizontal", Image::FillMethod::Horizontal},
              {"Vertical", Image::FillMethod::Vertical},
              {"Radial90", Image::FillMethod::Radial90},
              {"Radial180", Image::FillMethod::Radial180},
              {"Radial360", Image::FillMethod::Radial360}});
    f.number("fillOrigin", [&](double v) { i.fillOrigin = static_cast<int>(v); });
    f.number("fillAmount", [&](double v) { i.setFillAmount(static_cast<float>(v)); });
    f.boolean("fillClockwise", i.fillClockwise);
    f.boolean("preserveAspect", i.preserveAspect);
  });
  add<RawImage>("RawImage", [](Fields& f, RawImage& r) {
    graphicFields(f, r);
    f.floats("uvRect", 4, [&](const float* v) { r.uvRect = {v[0], v[1], v[2], v[3]}; });
  });
  add<Text>("Text", [](Fields& f, Text& t) {
    graphicFields(f, t);
    f.text("text", t.text);
    f.number("fontSize", [&](double v) { t.fontSize = static_cast<int>(v); });
    f.number("lineSpacing", [&](double v) { t.lineSpacing = static_cast<float>(v); });
    f.boolean("richText", t.supportRichText);
    f.choice("alignment", t.alignment, kAnchors);
    f.choice("fontStyle", t.fontStyle,
             {{"Normal", FontStyle::Normal},
              {"Bold", FontStyle::Bold},
              {"Italic", FontStyle::Italic},
              {"BoldAndItalic", FontStyle::BoldAndItalic}});
    f.choice("horizontalOverflow", t.horizontalOverflow,
             {{"Wrap", HorizontalWrapMode::Wrap}, {"Overflow", HorizontalWrapMode::Overflow}});
    f.choice("verticalOverflow", t.verticalOverflow,
             {{"Truncate", VerticalWrapMode::Truncate}, {"Overflow", VerticalWrapMode::Overflow}});
  });
  add<Button>("Button", [](Fields& f, Button& b) {
    bool interactable = true;
    f.boolean("interactable", interactable);
    b.setInteractable(interactable);
  });
  add<HorizontalLayoutGroup>("HorizontalLayoutGroup",
                             [](Fields& f, HorizontalLayoutGroup& g) { linearFields(f, g); });
  add<VerticalLayoutGroup>("VerticalLayoutGroup",
                           [](Fields& f, VerticalLayoutGroup& g) { linearFields(f, g); });
  add<GridLayoutGroup>("GridLayoutGroup", [](Fields& f, GridLayoutGroup& g) {
    layoutGroupFields(f, g);
    f.floats("cellSize", 2, [&](const float* v) { g.cellSize = {v[0], v[1]}; });
    f.floats("spacing", 2, [&](const float* v) { g.spacing = {v[0], v[1]}; });
    f.choice("startCorner", g.startCorner,
             {{"UpperLeft", GridLayoutGroup::Corner::UpperLeft},
              {"UpperRight", GridLayoutGroup::Corner::UpperRight},
              {"LowerLeft", GridLayoutGroup::Corner::LowerLeft},
              {"LowerRight", GridLayoutGroup::Corner::LowerRight}});
    f.choice("startAxis", g.startAxis,
             {{"Horizontal", GridLayoutGroup::Axis::Horizontal},
              {"Vertical", GridLayoutGroup::Axis::Vertical}});
    f.choice("constraint", g.constraint,
             {{"Flexible", GridLayoutGroup::Constraint::Flexible},
              {"FixedColumnCount", GridLayoutGroup::Constraint::FixedColumnCount},
              {"FixedRowCount", GridLayoutGroup::Constraint::FixedRowCount}});
    f.number("constraintCount", [&](double v) { g.constraintCount = static_cast<int>(v); });
  });
  add<LayoutElement>("LayoutElement", [](Fields& f, LayoutElement& e) {
    f.boolean("ignoreLayout", e.ignoreLayout);
    f.number("minWidth", [&](double v) { e.minWidth = static_cast<float>(v); });
    f.number("minHeight", [&](double v) { e.minHeight = static_cast<float>(v); });
    f.number("preferredWidth", [&](double v) { e.preferredWidth = static_cast<float>(v); });
    f.number("preferredHeight", [&](double v) { e.preferredHeight = static_cast<float>(v); });
    f.number("flexibleWidth", [&](double v) { e.flexibleWidth = static_cast<float>(v); });
    f.number("flexibleHeight", [&](double v) { e.flexibleHeight = static_cast<float>(v); });
  });
  add<ContentSizeFitter>("ContentSizeFitter", [](Fields& f, ContentSizeFitter& c) {
    const std::initializer_list<std::pair<const char*, ContentSizeFitter::FitMode>> modes = {
        {"Unconstrained", ContentSizeFitter::FitMode::Unconstrained},
        {"MinSize", ContentSizeFitter::FitMode::MinSize},
        {"PreferredSize", ContentSizeFitter::FitMode::PreferredSize}};
    f.choice("horizontalFit", c.horizontalFit, modes);
    f.choice("verticalFit", c.verticalFit, modes);
  });
  add<ScrollView>("ScrollView", [](Fields& f, ScrollView& s) {
    f.text("content", s.contentPath);
    f.text("viewport", s.viewportPath);
    f.boolean("horizontal", s.horizontal);
    f.boolean("vertical", s.vertical);
    f.choice("movementType", s.movementType,
             {{"Unrestricted", ScrollView::MovementType::Unrestricted},
              {"Elastic", ScrollView::MovementType::Elastic},
              {"Clamped", ScrollView::MovementType::Clamped}});
    f.number("elasticity", [&](double v) { s.elasticity = static_cast<float>(v); });
    f.boolean("inertia", s.inertia);
    f.number("decelerationRate", [&](double v) { s.decelerationRate = static_cast<float>(v); });
  });
  add<AudioSource>("AudioSource", [](Fields& f, AudioSource& a) {
    f.boolean("loop", a.loop);
    f.boolean("mute", a.mute);
    f.boolean("playOnAwake", a.playOnAwake);
    f.number("volume", [&](double v) { a.setVolume(static_cast<float>(v)); });
  });
}

}  // namespace morvane::engine
