/*
 * Describes to scene templates how to fill the UI components, along with a skeleton graphic and an
 * audio source. Each type name gets a chain of field names, each tied to the member or setter that
 * receives its value, and the chain ends in add(). Fields shared by several types come from
 * helpers templated on the component type, which return the maker so that the chain can go on. The
 * whole set is registered by one function that does its work on the first call and returns at once
 * on later ones.
 */
#include "engine/ui/ui_template_components.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/engine_log.h"
#include "engine/json_document.h"
#include "engine/scene_object.h"
#include "engine/skeletal/skeleton_graphic.h"
#include "engine/template/component_maker.h"
#include "engine/template/scene_template.h"
#include "engine/template/template_fields.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/sprite.h"
#include "engine/ui/text.h"

namespace morvane::engine {

namespace {
using Json = nlohmann::json;
using ComponentValues = SceneTemplate::ComponentValues;

template <class T>
using Maker = ComponentMaker<T>;

// Refers to the table inside textAnchorNames(), which is built on first use, so binding it during
// static initialization does not depend on the order in which other source files are initialized.
const auto& kAnchors = textAnchorNames();

// For types derived from LayoutGroup. The 4 is the count of numbers the lambda reads, p[0] to
// p[3]; they go into padding in its own member order, so the two must change together.
template <class T>
Maker<T>& layoutGroupFields(Maker<T>& m) {
  return m.numbers("padding", 4,
                   [](T& g, const float* p) {
                     g.padding = {p[0], p[1], p[2], p[3]};
                   })
      .choice("childAlignment", &LayoutGroup::childAlignment, kAnchors);
}

// For types derived from LinearLayoutGroup, which differ here only in component type and template
// name. Spacing is a single number, while the grid below takes a pair.
template <class T>
void linearGroup(const char* type) {
  // The maker needs a name because layoutGroupFields() takes a non-const reference, which cannot
  // bind to a temporary. Types that use no such helper can chain straight from a temporary.
  Maker<T> m(type);
  layoutGroupFields(m)
      .number("spacing", [](T& g, float v) { g.spacing = v; })
      .flag("childControlWidth", &LinearLayoutGroup::childControlWidth)
      .flag("childControlHeight", &LinearLayoutGroup::childControlHeight)
      .flag("childForceExpandWidth", &LinearLayoutGroup::childForceExpandWidth)
      .flag("childForceExpandHeight", &LinearLayoutGroup::childForceExpandHeight)
      .flag("reverseArrangement", &LinearLayoutGroup::reverseArrangement)
      .add();
}
}  // namespace

// One table serves both the alignment of texts and the child alignment of layout groups, so a name
// added here is accepted by both. Being static, it outlives the references handed out to it.
const std::vector<std::pair<std::string, TextAnchor>>& textAnchorNames() {
  static const std::vector<std::pair<std::string, TextAnchor>> names = {
      {"UpperLeft", TextAnchor::UpperLeft},       {"UpperCenter", TextAnchor::UpperCenter},
      {"UpperRight", TextAnchor::UpperRight},     {"MiddleLeft", TextAnchor::MiddleLeft},
      {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
      {"LowerLeft", TextAnchor::LowerLeft},       {"LowerCenter", TextAnchor::LowerCenter},
      {"LowerRight", TextAnchor::LowerRight}};
  return names;
}

void registerUITemplateComponents() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a call made from within the registration returns instead of
  // registering everything twice.
  done = true;
  // The string given to the maker is the template's "type" value and the field strings are the
  // keys under "fields", so renaming one breaks templates that use it. Flags, texts and choices
  // can name a data member directly; numbers go through a lambda, which may also call a setter.
  Maker<Canvas>("Canvas")
      .integer("sortingOrder", [](Canvas& c, int v) { c.sortingOrder = v; })
      .add();
  // The field lambdas only store values. apply() sits in the then() step because it has to see
  // them together, whatever order the template lists them in.
  Maker<CanvasScaler>("CanvasScaler")
      .choice("uiScaleMode", &CanvasScaler::uiScaleMode,
              {{"ConstantPixelSize", CanvasScaler::ScaleMode::ConstantPixelSize},
               {"ScaleWithScreenSize", CanvasScaler::ScaleMode::ScaleWithScreenSize}})
      .number("scaleFactor", [](CanvasScaler& s, float v) { s.scaleFactor = v; })
      .numbers("referenceResolution", 2,
               [](CanvasScaler& s, const float* v) {
                 s.referenceResolution = {v[0], v[1]};
               })
      .number("matchWidthOrHeight", [](CanvasScaler& s, float v) { s.matchWidthOrHeight = v; })
      .then([](CanvasScaler& s) { s.apply(); })
      .add();
  Maker<CanvasGroup>("CanvasGroup")
      .number("alpha", [](CanvasGroup& g, float v) { g.alpha = v; })
      .flag("interactable", &CanvasGroup::interactable)
      .flag("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .flag("ignoreParentGroups", &CanvasGroup::ignoreParentGroups)
      .add();
  Maker<RectMask>("RectMask").add();
  // graphicFields() puts color and raycastTarget first, then the chain continues with what is
  // particular to skeletons.
  Maker<skeletal::SkeletonGraphic> skeleton("SkeletonGraphic");
  graphicFields(skeleton)
      .skeleton("skeletonData",
                [](skeletal::SkeletonGraphic& g, std::shared_ptr<skeletal::SkeletonData> d) {
                  g.setSkeletonData(std::move(d));
                })
      .text("startingAnimation", &skeletal::SkeletonGraphic::startingAnimation)
      .flag("startingLoop", &skeletal::SkeletonGraphic::startingLoop)
      .number("timeScale", [](skeletal::SkeletonGraphic& g, float v) { g.timeScale = v; })
      .flag("freeze", &skeletal::SkeletonGraphic::freeze)
      .then([](skeletal::SkeletonGraphic& g) {
        // Starting the animation needs the skeleton data, the name and the loop flag at once, so
        // it cannot happen in any single field. An empty name or a null animation state leaves the
        // component without a started animation, and pose() is then not called here either.
        if (!g.startingAnimation.empty() && g.animationState()) {
          g.animationState()->setAnimation(0, g.startingAnimation, g.startingLoop);
          g.pose();
        }
      })
      .add();
  // imageFields() already includes the graphic fields, so they must not be chained again. The same
  // holds for textFields() below.
  Maker<Image> image("Image");
  imageFields(image).add();
  // Takes just the graphic fields and uvRect; the sprite, type and fill fields of Image are not
  // accepted under this name.
  Maker<RawImage> rawImage("RawImage");
  graphicFields(rawImage)
      .numbers("uvRect", 4,
               [](RawImage& r, const float* v) {
                 r.uvRect = {v[0], v[1], v[2], v[3]};
               })
      .add();
  Maker<Text> text("Text");
  textFields(text).add();
  // The value goes through setInteractable() instead of straight into a member. The explicit
  // std::function spells out the setter's signature, as the other flags here pass a member
  // pointer.
  Maker<Button>("Button")
      .flag("interactable",
            std::function<void(Button&, bool)>([](Button& b, bool on) { b.setInteractable(on); }))
      .add();
  // Its textComponent and placeholder fields store path strings, not references to components.
  Maker<InputField> inputField("InputField");
  inputFieldFields(inputField).add();
  linearGroup<HorizontalLayoutGroup>("HorizontalLayoutGroup");
  linearGroup<VerticalLayoutGroup>("VerticalLayoutGroup");
  // Spacing is a pair here: [4, 8] stores 4 as the first component and 8 as the second.
  // constraintCount is stored as given, whichever constraint is chosen.
  Maker<GridLayoutGroup> grid("GridLayoutGroup");
  layoutGroupFields(grid)
      .numbers("cellSize", 2,
               [](GridLayoutGroup& g, const float* v) {
                 g.cellSize = {v[0], v[1]};
               })
      .numbers("spacing", 2,
               [](GridLayoutGroup& g, const float* v) {
                 g.spacing = {v[0], v[1]};
               })
      .choice("startCorner", &GridLayoutGroup::startCorner,
              {{"UpperLeft", GridLayoutGroup::Corner::UpperLeft},
               {"UpperRight", GridLayoutGroup::Corner::UpperRight},
               {"LowerLeft", GridLayoutGroup::Corner::LowerLeft},
               {"LowerRight", GridLayoutGroup::Corner::LowerRight}})
      .choice("startAxis", &GridLayoutGroup::startAxis,
              {{"Horizontal", GridLayoutGroup::Axis::Horizontal},
               {"Vertical", GridLayoutGroup::Axis::Vertical}})
      .choice("constraint", &GridLayoutGroup::constraint,
              {{"Flexible", GridLayoutGroup::Constraint::Flexible},
               {"FixedColumnCount", GridLayoutGroup::Constraint::FixedColumnCount},
               {"FixedRowCount", GridLayoutGroup::Constraint::FixedRowCount}})
      .integer("constraintCount", [](GridLayoutGroup& g, int v) { g.constraintCount = v; })
      .add();
  // The sizes are assigned as they come, without being checked against each other: a minimum above
  // the preferred size is stored as is.
  Maker<LayoutElement>("LayoutElement")
      .flag("ignoreLayout", &LayoutElement::ignoreLayout)
      .number("minWidth", [](LayoutElement& e, float v) { e.minWidth = v; })
      .number("minHeight", [](LayoutElement& e, float v) { e.minHeight = v; })
      .number("preferredWidth", [](LayoutElement& e, float v) { e.preferredWidth = v; })
      .number("preferredHeight", [](LayoutElement& e, float v) { e.preferredHeight = v; })
      .number("flexibleWidth", [](LayoutElement& e, float v) { e.flexibleWidth = v; })
      .number("flexibleHeight", [](LayoutElement& e, float v) { e.flexibleHeight = v; })
      .add();
  // One table for both axes, so horizontalFit and verticalFit accept the same names.
  const std::vector<std::pair<std::string, ContentSizeFitter::FitMode>> modes = {
      {"Unconstrained", ContentSizeFitter::FitMode::Unconstrained},
      {"MinSize", ContentSizeFitter::FitMode::MinSize},
      {"PreferredSize", ContentSizeFitter::FitMode::PreferredSize}};
  Maker<ContentSizeFitter>("ContentSizeFitter")
      .choice("horizontalFit", &ContentSizeFitter::horizontalFit, modes)
      .choice("verticalFit", &ContentSizeFitter::verticalFit, modes)
      .add();
  // content and viewport are kept as path strings; registering them looks up no object.
  Maker<ScrollView>("ScrollView")
      .text("content", &ScrollView::contentPath)
      .text("viewport", &ScrollView::viewportPath)
      .flag("horizontal", &ScrollView::horizontal)
      .flag("vertical", &ScrollView::vertical)
      .choice("movementType", &ScrollView::movementType,
              {{"Unrestricted", ScrollView::MovementType::Unrestricted},
               {"Elastic", ScrollView::MovementType::Elastic},
               {"Clamped", ScrollView::MovementType::Clamped}})
      .number("elasticity", [](ScrollView& s, float v) { s.elasticity = v; })
      .flag("inertia", &ScrollView::inertia)
      .number("decelerationRate", [](ScrollView& s, float v) { s.decelerationRate = v; })
      .add();
  // Not a UI component, but registered under the same run-once guard. Volume goes through
  // setVolume(), so a template value takes the same route as one set from code through that
  // setter.
  Maker<AudioSource>("AudioSource")
      .flag("loop", &AudioSource::loop)
      .flag("mute", &AudioSource::mute)
      .flag("playOnAwake", &AudioSource::playOnAwake)
      .number("volume", [](AudioSource& a, float v) { a.setVolume(v); })
      .add();
}

}  // namespace morvane::engine
