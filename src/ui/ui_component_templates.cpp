/*
 * Builds the table of UI component types that templates can name: a ComponentMaker is created per
 * type, given field names bound to members, and finished with add(). registerUiComponentTemplates
 * is the single entry point. It calls the neighbouring register functions for pointers, outlines,
 * effect input, rich text and layout display, and declares the scroll and page types itself.
 * Fields common to the LiteScroll family come from liteScrollFields, which appends them to a maker
 * that the caller then extends or closes. A static flag shared by all calls makes later ones
 * return at once.
 */
#include "src/ui/ui_component_templates.h"

#include "engine/template/component_maker.h"
#include "src/effects/outline_templates.h"
#include "src/effects/input_templates.h"
#include "src/effects/rich_text_templates.h"
#include "src/ui/layout_display_templates.h"
#include "src/ui/lite_scroll.h"
#include "src/ui/lite_scroll_slider.h"
#include "src/ui/page_snapping.h"
#include "src/ui/page_view.h"
#include "src/ui/pointer_templates.h"
#include "src/ui/recur_wrap_scroll.h"
#include "src/ui/recur_wrap_scroll_better.h"
#include "src/ui/wrap_scroll.h"

namespace morvane {

namespace {
using engine::ComponentMaker;

// Appends the shared fields and hands back the same maker without calling add(), so the caller can
// chain its own fields first. T has to offer LiteScroll's members, because the text and flag
// fields use LiteScroll member pointers while the numbers go through setters on T.
template <class T>
ComponentMaker<T>& liteScrollFields(ComponentMaker<T>& m) {
  // The template keyword is required here because m depends on T: without it the compiler would
  // read the following < as a comparison.
  return m.template text<LiteScroll>("viewport", &LiteScroll::viewportPath)
      .template text<LiteScroll>("content", &LiteScroll::contentPath)
      .template text<LiteScroll>("sliderBar", &LiteScroll::sliderBarPath)
      .template flag<LiteScroll>("vertical", &LiteScroll::vertical)
      .number("decelerationRate", [](T& s, float v) { s.decelerationRate = v; })
      .number("decelerationDelta", [](T& s, float v) { s.decelerationDelta = v; })
      .number("decelerationStart", [](T& s, float v) { s.decelerationStart = v; })
      .number("decelerationTarget", [](T& s, float v) { s.decelerationTarget = v; })
      .number("decelerationSummit", [](T& s, float v) { s.decelerationSummit = v; })
      .number("elasticRate", [](T& s, float v) { s.elasticRate = v; })
      .number("decelerationSpeedThreshold", [](T& s, float v) { s.decelerationSpeedThreshold = v; })
      .number("releaseHintThreshold", [](T& s, float v) { s.releaseHintThreshold = v; });
}

// For types that need nothing beyond the shared fields: the maker lives just long enough to be
// filled and added.
template <class T>
void liteScrollType(const char* name) {
  ComponentMaker<T> m(name);
  liteScrollFields(m).add();
}
}  // namespace

void registerUiComponentTemplates() {
  // A plain static flag with no lock, which is why calls belong on one thread. It is set before
  // the work starts, so a nested call during registration would return instead of registering the
  // types twice.
  static bool done = false;
  if (done) return;
  done = true;
  registerPointerComponentTemplates();
  registerOutlineTemplates();
  registerEffectInputTemplates();
  registerRichTextTemplates();
  liteScrollType<LiteScroll>("LiteScroll");
  liteScrollType<LiteScrollBetter>("LiteScrollBetter");
  ComponentMaker<LiteScrollSlider>("LiteScrollSlider")
      .text("slidingArea", &LiteScrollSlider::slidingAreaPath)
      .text("slidingBar", &LiteScrollSlider::slidingBarPath)
      .flag("vertical", &LiteScrollSlider::vertical)
      .add();
  // Kept in a named variable because liteScrollFields takes a non-const reference, which a
  // temporary cannot bind to. The list's own fields are chained onto the returned maker, and add()
  // closes both sets together.
  ComponentMaker<RecurWrapScroll> list("RecurWrapScroll");
  liteScrollFields(list)
      .integer("scrollcount", [](RecurWrapScroll& r, int v) { r.scrollcount = v; })
      .number("fSpacing", [](RecurWrapScroll& r, float v) { r.fSpacing = v; })
      .number("fLeftOffset", [](RecurWrapScroll& r, float v) { r.fLeftOffset = v; })
      .number("fRightOffset", [](RecurWrapScroll& r, float v) { r.fRightOffset = v; })
      .number("fTopOffset", [](RecurWrapScroll& r, float v) { r.fTopOffset = v; })
      .number("fBottomOffset", [](RecurWrapScroll& r, float v) { r.fBottomOffset = v; })
      .add();
  // Registered without fields, so a template can name the type but has nothing to set on it.
  ComponentMaker<RecurWrapScrollItem>("RecurWrapScrollItem").add();
  using Better = RecurWrapScrollBetter;
  ComponentMaker<Better> better("RecurWrapScrollBetter");
  // Takes the same spacing and four offsets as RecurWrapScroll, but has no scrollcount field.
  liteScrollFields(better)
      .number("fSpacing", [](Better& r, float v) { r.fSpacing = v; })
      .number("fLeftOffset", [](Better& r, float v) { r.fLeftOffset = v; })
      .number("fRightOffset", [](Better& r, float v) { r.fRightOffset = v; })
      .number("fTopOffset", [](Better& r, float v) { r.fTopOffset = v; })
      .number("fBottomOffset", [](Better& r, float v) { r.fBottomOffset = v; })
      .add();
  ComponentMaker<RecurWrapScrollItemBetter>("RecurWrapScrollItemBetter")
      .flag("fitView", &RecurWrapScrollItemBetter::fitView)
      .add();
  // The paths stay plain text here and become elements in WrapScroll::resolvePaths, where an empty
  // viewport path selects the component's own element. The choice strings are data keys: a
  // template must spell them as written, and "Vertival" here differs from the "Vertical" of
  // PageAdsorbScrollview and ScrollPage.
  ComponentMaker<WrapScroll>("WrapScroll")
      .text("content", &WrapScroll::contentPath)
      .text("viewport", &WrapScroll::viewportPath)
      .choice("scrollType", &WrapScroll::scrollType,
              {{"Vertival", WrapScrollType::Vertival}, {"Horizontal", WrapScrollType::Horizontal}})
      .flag("enableDrag", &WrapScroll::enableDrag)
      .flag("enableWrap", &WrapScroll::enableWrap)
      .number("sliderRatio", [](WrapScroll& w, float v) { w.sliderRatio = v; })
      .number("restrainedMoveRatio", [](WrapScroll& w, float v) { w.restrainedMoveRatio = v; })
      .number("baseSpeed", [](WrapScroll& w, float v) { w.baseSpeed = v; })
      .number("scrollSpeedRevise", [](WrapScroll& w, float v) { w.scrollSpeedRevise = v; })
      .number("Speed_Peak", [](WrapScroll& w, float v) { w.Speed_Peak = v; })
      .add();
  // The first four fields belong to the engine::ScrollView base. The two thresholds are assigned
  // directly, not through SetLeftThreshold and SetRightThreshold.
  ComponentMaker<ValChangedWrapScroll>("ValChangedWrapScroll")
      .text("content", &engine::ScrollView::contentPath)
      .text("viewport", &engine::ScrollView::viewportPath)
      .flag("horizontal", &engine::ScrollView::horizontal)
      .flag("vertical", &engine::ScrollView::vertical)
      .number("LeftThreshold", [](ValChangedWrapScroll& v, float t) { v.LeftThreshold = t; })
      .number("RightThreshold", [](ValChangedWrapScroll& v, float t) { v.RightThreshold = t; })
      .add();
  // Shares the WrapScrollType enum with WrapScroll, and so the same choice spellings, but exposes
  // none of its speed or ratio numbers.
  ComponentMaker<PageView>("PageView")
      .text("content", &PageView::contentPath)
      .text("viewport", &PageView::viewportPath)
      .choice("scrollType", &PageView::scrollType,
              {{"Vertival", WrapScrollType::Vertival}, {"Horizontal", WrapScrollType::Horizontal}})
      .flag("enableDrag", &PageView::enableDrag)
      .flag("enableWrap", &PageView::enableWrap)
      .add();
  ComponentMaker<RecurPageScroll>("RecurPageScroll")
      .text("frontPage", &RecurPageScroll::frontPagePath)
      .text("backPage", &RecurPageScroll::backPagePath)
      .text("btnPrev", &RecurPageScroll::btnPrevPath)
      .text("btnNext", &RecurPageScroll::btnNextPath)
      .add();
  using Adsorb = PageAdsorbScrollview;
  // Uses its own ScrollType enum, unrelated to WrapScrollType, so the two choice tables cannot be
  // swapped.
  ComponentMaker<Adsorb>("PageAdsorbScrollview")
      .choice("scrollType", &Adsorb::scrollType,
              {{"Horizontal", Adsorb::ScrollType::Horizontal},
               {"Vertical", Adsorb::ScrollType::Vertical}})
      .number("moveSpeed", [](Adsorb& a, float v) { a.moveSpeed = v; })
      .number("finalPosOffset", [](Adsorb& a, float v) { a.finalPosOffset = v; })
      .number("distanceOffset", [](Adsorb& a, float v) { a.distanceOffset = v; })
      .flag("isAutoScroll", &Adsorb::isAutoScroll)
      .number("AutoTime", [](Adsorb& a, float v) { a.AutoTime = v; })
      .add();
  ComponentMaker<ScrollPage>("ScrollPage")
      .choice("moveMent", &ScrollPage::moveMent,
              {{"Horizontal", ScrollPage::Movement::Horizontal},
               {"Vertical", ScrollPage::Movement::Vertical}})
      .number("smooting", [](ScrollPage& s, float v) { s.smooting = v; })
      .add();
  registerLayoutDisplayTemplates();
}

}  // namespace morvane
