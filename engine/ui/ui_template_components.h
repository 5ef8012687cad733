#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/template/component_maker.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/sprite.h"
#include "engine/ui/text.h"

namespace morvane::engine {

// Registers the UI components with scene templates, so that a template's
//   {"type": "Image", "fields": {"color": [1, 1, 1, 1], "type": "Filled", ...}}
// builds the real component. Called by the template registry on first use; idempotent.
void registerUITemplateComponents();

// The fields every graphic takes in templates.
template <class T>
ComponentMaker<T>& graphicFields(ComponentMaker<T>& m) {
  return m.color("color", [](T& g, Color c) { g.setColor(c); })
      .flag("raycastTarget", &Graphic::raycastTarget);
}

// The fields of an image, for Image and the image kinds derived from it.
template <class T>
ComponentMaker<T>& imageFields(ComponentMaker<T>& m) {
  return graphicFields(m)
      .sprite("sprite", [](T& i, std::shared_ptr<Sprite> s) { i.sprite = std::move(s); })
      .choice("type", &Image::type,
              {{"Simple", Image::Type::Simple},
               {"Sliced", Image::Type::Sliced},
               {"Filled", Image::Type::Filled}})
      .choice("fillMethod", &Image::fillMethod,
              {{"Horizontal", Image::FillMethod::Horizontal},
               {"Vertical", Image::FillMethod::Vertical},
               {"Radial90", Image::FillMethod::Radial90},
               {"Radial180", Image::FillMethod::Radial180},
               {"Radial360", Image::FillMethod::Radial360}})
      .integer("fillOrigin", [](T& i, int v) { i.fillOrigin = v; })
      .number("fillAmount", [](T& i, float v) { i.setFillAmount(v); })
      .flag("fillClockwise", &Image::fillClockwise)
      .flag("preserveAspect", &Image::preserveAspect);
}

// The fields of a text field, for InputField and the fields derived from it.
template <class T>
ComponentMaker<T>& inputFieldFields(ComponentMaker<T>& m) {
  return m
      .field({"text", FieldKind::Text},
             [](T& f, const nlohmann::json& v, const SceneTemplate::ComponentValues&) {
               f.setText(v.get<std::string>());
             })
      .text("textComponent", &InputField::textComponentPath)
      .text("placeholder", &InputField::placeholderPath)
      .integer("characterLimit", [](T& f, int v) { f.setCharacterLimit(v); })
      .choice("contentType", &InputField::contentType,
              {{"Standard", InputField::ContentType::Standard},
               {"IntegerNumber", InputField::ContentType::IntegerNumber},
               {"DecimalNumber", InputField::ContentType::DecimalNumber},
               {"Password", InputField::ContentType::Password}})
      .choice("lineType", &InputField::lineType,
              {{"SingleLine", InputField::LineType::SingleLine},
               {"MultiLineSubmit", InputField::LineType::MultiLineSubmit},
               {"MultiLineNewline", InputField::LineType::MultiLineNewline}})
      .flag("interactable", &InputField::interactable);
}

// The names templates give text alignments.
const std::vector<std::pair<std::string, TextAnchor>>& textAnchorNames();

// The fields of a text, for Text and the text kinds derived from it.
template <class T>
ComponentMaker<T>& textFields(ComponentMaker<T>& m) {
  return graphicFields(m)
      .text("text", &Text::text)
      .integer("fontSize", [](T& t, int v) { t.fontSize = v; })
      .number("lineSpacing", [](T& t, float v) { t.lineSpacing = v; })
      .flag("richText", &Text::supportRichText)
      .choice("alignment", &Text::alignment, textAnchorNames())
      .choice("fontStyle", &Text::fontStyle,
              {{"Normal", FontStyle::Normal},
               {"Bold", FontStyle::Bold},
               {"Italic", FontStyle::Italic},
               {"BoldAndItalic", FontStyle::BoldAndItalic}})
      .choice("horizontalOverflow", &Text::horizontalOverflow,
              {{"Wrap", HorizontalWrapMode::Wrap}, {"Overflow", HorizontalWrapMode::Overflow}})
      .choice("verticalOverflow", &Text::verticalOverflow,
              {{"Truncate", VerticalWrapMode::Truncate}, {"Overflow", VerticalWrapMode::Overflow}});
}

}  // namespace morvane::engine
