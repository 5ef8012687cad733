/*
 * Registers the pointer components with the template system, pairing field names with code that
 * writes the value into the component. Plain settings are stored directly, while fields with a
 * follow-up step go through the component's setter. The two click pointer types share one field
 * list.
 */
#include "src/ui/pointer_templates.h"

#include "engine/template/component_maker.h"
#include "engine/ui/ui_template_components.h"
#include "src/ui/click_pointer.h"
#include "src/ui/pointer_feedback.h"
#include "src/ui/press_components.h"

namespace morvane {

namespace {
using engine::ComponentMaker;
using engine::Vec3;

// T must have restrict, blockmove and slideRatio; ClickPointer qualifies by deriving from
// ClickPointerRaw.
template <class T>
void clickPointerType(const char* name) {
  ComponentMaker<T>(name)
      .number("restrict", [](T& c, float v) { c.restrict = v; })
      .flag("blockmove", [](T& c, bool v) { c.blockmove = v; })
      .numbers("slideRatio", 2,
               [](T& c, const float* v) {
                 c.slideRatio = {v[0], v[1]};
               })
      .add();
}

// Reads three floats, so use it only for fields declared with a count of 3.
Vec3 vec3(const float* v) {
  return {v[0], v[1], v[2]};
}
}  // namespace

void registerPointerComponentTemplates() {
  clickPointerType<ClickPointerRaw>("ClickPointerRaw");
  clickPointerType<ClickPointer>("ClickPointer");
  // triggerInterval uses the setter because that also primes the repeat timer to 0.9 of the
  // interval.
  ComponentMaker<ContinuallyPress>("ContinuallyPress")
      .number("triggerInterval", [](ContinuallyPress& c, float v) { c.SetTriggerInterval(v); })
      .flag("onlyAuto", &ContinuallyPress::onlyAuto)
      .number("autoStartTime", [](ContinuallyPress& c, float v) { c.autoStartTime = v; })
      .flag("isEnable", [](ContinuallyPress& c, bool v) { c.SetIsEnable(v); })
      .add();
  ComponentMaker<LongPress>("LongPress")
      .number("durationThreshold", [](LongPress& c, float v) { c.durationThreshold = v; })
      .add();
  ComponentMaker<AutoBtn>("AutoBtn")
      .number("triggerInterval", [](AutoBtn& c, float v) { c.triggerInterval = v; })
      .add();
  ComponentMaker<GestureClick>("GestureClick")
      .number("pressThreshold", [](GestureClick& c, float v) { c.pressThreshold = v; })
      .add();
  // Only the path text is stored here; the component looks the object up in onStart.
  ComponentMaker<UIButtonScale>("UIButtonScale")
      .text("tweenTarget", &UIButtonScale::tweenTargetPath)
      .numbers("hover", 3, [](UIButtonScale& c, const float* v) { c.hover = vec3(v); })
      .numbers("pressed", 3, [](UIButtonScale& c, const float* v) { c.pressed = vec3(v); })
      .number("duration", [](UIButtonScale& c, float v) { c.duration = v; })
      .add();
  // The offsets are stored without moving any child; that waits for a call to place.
  ComponentMaker<PointDownset>("PointDownset")
      .numbers("Downset", 3, [](PointDownset& c, const float* v) { c.Downset = vec3(v); })
      .numbers("forcedSet", 3, [](PointDownset& c, const float* v) { c.forcedSet = vec3(v); })
      .add();
  // The maker is a named variable because imageFields takes it to add the image fields before add
  // completes the registration.
  ComponentMaker<AlphaBtnImage> alpha("AlphaBtnImage");
  engine::imageFields(alpha).add();
}

}  // namespace morvane
