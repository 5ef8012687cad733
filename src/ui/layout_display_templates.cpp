/*
 * Describes to the template system which keys each layout, drag, zoom and display component
 * accepts and which member each key fills. Other elements are given as path strings and only
 * stored here, since they may not exist yet when the component is made; the components look them
 * up later. For the same reason a starting value is written to its member directly instead of
 * through the setter that lays out. Each description ends with add, after its last field.
 */
#include "src/ui/layout_display_templates.h"

#include <string>
#include <vector>

#include "engine/template/component_maker.h"
#include "src/ui/display_state.h"
#include "src/ui/drag_zoom.h"
#include "src/ui/layout_helpers.h"

namespace morvane {

namespace {
using engine::ComponentMaker;
using engine::FieldKind;
using Json = nlohmann::json;
using Values = engine::SceneTemplate::ComponentValues;

// A list of paths below the component's object.
template <class T>
void templatePathList(ComponentMaker<T>& m, const char* name, std::vector<std::string> T::*member) {
  // Appends the strings and skips other items, so ["a", 3, "b"] yields two paths. The member
  // pointer is captured by value because the handler outlives this call.
  m.field({name, FieldKind::List}, [member](T& c, const Json& v, const Values&) {
    for (const Json& item : v)
      if (item.is_string()) (c.*member).push_back(item.get<std::string>());
  });
}

// Needs at least two floats at f; each caller registers its field with a count of 2.
engine::Vec2 templateVec2(const float* f) {
  return {f[0], f[1]};
}
}  // namespace

void registerLayoutDisplayTemplates() {
  // A named maker is needed where a path list is involved, because templatePathList takes the
  // maker by reference and cannot sit inside a chain of calls.
  ComponentMaker<EnPreferredLayout> preferred("EnPreferredLayout");
  templatePathList(preferred, "childElts", &EnPreferredLayout::childPaths);
  preferred.flag("is_reduce", &EnPreferredLayout::is_reduce)
      .integer("layoutType", [](EnPreferredLayout& e, int v) { e.layoutType = v; })
      .number("spacing", [](EnPreferredLayout& e, float v) { e.spacing = v; })
      .number("left", [](EnPreferredLayout& e, float v) { e.left = v; })
      .number("right", [](EnPreferredLayout& e, float v) { e.right = v; })
      .number("upper", [](EnPreferredLayout& e, float v) { e.upper = v; })
      .number("lower", [](EnPreferredLayout& e, float v) { e.lower = v; })
      .flag("setOnce", &EnPreferredLayout::setOnce)
      .flag("alwaysDirty", &EnPreferredLayout::alwaysDirty)
      .add();
  ComponentMaker<TextPlacementFitter>("TextPlacementFitter")
      .numbers(
          "m_PlacementSetting", 2,
          [](TextPlacementFitter& t, const float* f) { t.m_PlacementSetting = templateVec2(f); })
      .add();
  ComponentMaker<RectRatioFitter> ratio("RectRatioFitter");
  ratio
      .numbers("RawSize", 2,
               [](RectRatioFitter& r, const float* f) { r.RawSize = templateVec2(f); })
      .flag("expand", &RectRatioFitter::expand);
  templatePathList(ratio, "AttachedNodes", &RectRatioFitter::attachedPaths);
  ratio.add();
  ComponentMaker<Following>("Following")
      .text("target", &Following::targetPath)
      .number("lerpRate", [](Following& f, float v) { f.lerpRate = v; })
      .add();
  // A maker without fields still lets templates name the component.
  ComponentMaker<IndependentControl>("IndependentControl").add();
  ComponentMaker<AnchorPos>("AnchorPos").add();
  ComponentMaker<UIDeviceOrientation>("UIDeviceOrientation").add();

  // Viewport is a path from the scene root, unlike the Zoomer's contentRect below, which is
  // searched for under the component's own object.
  ComponentMaker<BorderDragger>("BorderDragger")
      .numbers("StartPos", 2,
               [](BorderDragger& b, const float* f) { b.StartPos = templateVec2(f); })
      .text("Viewport", &BorderDragger::viewportPath)
      .number("MaxScale", [](BorderDragger& b, float v) { b.MaxScale = v; })
      .flag("Exceedable", &BorderDragger::Exceedable)
      .add();
  ComponentMaker<Zoomer>("Zoomer")
      .text("contentRect", &Zoomer::contentPath)
      .number("MAX_SCALE", [](Zoomer& z, float v) { z.MAX_SCALE = v; })
      .number("MIN_SCALE", [](Zoomer& z, float v) { z.MIN_SCALE = v; })
      .add();
  // These keys fill members inherited from ScrollView; ZoomScrollRect declares no settings of its
  // own.
  ComponentMaker<ZoomScrollRect>("ZoomScrollRect")
      .text("content", &engine::ScrollView::contentPath)
      .text("viewport", &engine::ScrollView::viewportPath)
      .flag("horizontal", &engine::ScrollView::horizontal)
      .flag("vertical", &engine::ScrollView::vertical)
      .add();

  // The bar's elements are named before the component is created, which lays them out.
  ComponentMaker<ProgressBar>("ProgressBar")
      .text("FillArea", &ProgressBar::fillAreaPath)
      .text("Bar", &ProgressBar::barPath)
      .text("Blink", &ProgressBar::blinkPath)
      .text("Mask", &ProgressBar::maskPath)
      .number("minValue", [](ProgressBar& p, float v) { p.minValue = v; })
      .number("maxValue", [](ProgressBar& p, float v) { p.maxValue = v; })
      .choice("progressType", &ProgressBar::progressType,
              {{"Horizontal", ProgressType::Horizontal}, {"Vertical", ProgressType::Vertical}})
      .choice("barType", &ProgressBar::barType,
              {{"UVClip", ProgressBarType::UVClip},
               {"MaskClip", ProgressBarType::MaskClip},
               {"InMaskClip", ProgressBarType::InMaskClip},
               {"Extend", ProgressBarType::Extend}})
      .number("Value", [](ProgressBar& p, float v) { p.m_Value = v; })
      .add();
  ComponentMaker<ProgressSetting> steps("ProgressSetting");
  // Items that are not numbers are skipped and later steps move up: [0.2, "x", 1] gives two steps,
  // and step 1 is then 1.
  steps.field({"settings", FieldKind::List}, [](ProgressSetting& s, const Json& v, const Values&) {
    for (const Json& item : v)
      if (item.is_number()) s.settings.push_back(item.get<float>());
  });
  steps.add();
  // Clearing the recorded state makes onStart call record again, when the subtree exists and its
  // colours can be read. The flag read from the template is left alone and applied by that
  // recording.
  ComponentMaker<EnableBatch>("EnableBatch")
      .flag("m_bEnabled", &EnableBatch::m_bEnabled)
      .then([](EnableBatch& e) { e.recordAtStart(); })
      .add();
  ComponentMaker<UIAlphaGroup>("UIAlphaGroup").add();
  ComponentMaker<ToggleSilder> toggles("ToggleSilder");
  templatePathList(toggles, "listToggles", &ToggleSilder::togglePaths);
  toggles.text("toggleMark", &ToggleSilder::toggleMarkPath)
      .text("imgPlate", &ToggleSilder::imgPlatePath)
      .field({"plateColorToggles", FieldKind::List},
             [](ToggleSilder& t, const Json& v, const Values&) {
               // Three numbers give an opaque colour, so [1, 0, 0] becomes (1, 0, 0, 1), and a
               // fourth sets the alpha. Shorter entries are skipped, which moves the following
               // colours to a lower segment.
               for (const Json& c : v)
                 if (c.is_array() && c.size() >= 3)
                   t.plateColorToggles.push_back({c[0].get<float>(), c[1].get<float>(),
                                                  c[2].get<float>(),
                                                  c.size() > 3 ? c[3].get<float>() : 1.0f});
             })
      .integer("Value",
               [](ToggleSilder& t, int v) {
                 t.toggleValue = v;
                 // Set only when the template has a Value, so a selector without one keeps the
                 // look it was built with instead of being laid out for segment 0.
                 t.layOutAtStart = true;
               })
      .add();
  ComponentMaker<UITimerAdditive>("UITimerAdditive")
      .number("mono_2_shader", [](UITimerAdditive& u, float v) { u.mono_2_shader = v; })
      .flag("manual", &UITimerAdditive::manual)
      .add();
}

}  // namespace morvane
