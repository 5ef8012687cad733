#include "src/ui/press_components.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ui/pointer_event_data.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

// Frames of 1/8 s, exact in binary, so the thresholds fall on known frames.
constexpr float kDelta = 0.125f;

// What happens before a frame's update: D down, U up, C click, X exit, S StopAuto.
struct PressEvent {
  int frame;
  char what;
};

class PressComponentsTest : public testing::UiListFixture {
 protected:
  PressComponentsTest() {
    lua().doString(R"(
      frame = 0
      function pressed() note('p' .. frame) end
      function started() note('start' .. frame) end
      function ended() note('end' .. frame) end
      function long(go) note('long' .. frame .. ' ' .. go.name) end
      function hold(go) note('hold' .. frame) end
      function click(go) note('click' .. frame) end
      function exit(go) note('exit' .. frame) end
    )");
  }
  luabind::LuaFunction fn(const char* name) { return lua().function(name); }
  engine::SceneObject& object() { return element("Press", {100, 100}).sceneObject(); }

  // Runs the events and a frame's step for frames 0 .. count-1; returns the notes. The game
  // clock reads k / 8 s at frame k's events (the engine is not stepped: the test is the clock).
  std::string run(const std::vector<PressEvent>& events, int count,
                  const std::function<void(char, engine::PointerEventData&)>& apply,
                  const std::function<void(int)>& frameStep) {
    clearCalls();
    for (int k = 0; k < count; ++k) {
      runtime_.time().time = k * static_cast<double>(kDelta);
      lua().doString("frame = " + std::to_string(k));
      for (const PressEvent& e : events) {
        engine::PointerEventData data;
        if (e.frame == k) apply(e.what, data);
      }
      frameStep(k);
    }
    return calls();
  }
};

TEST_F(PressComponentsTest, ContinuallyPressRepeatsWhileHeldAndInAutomaticMode) {
  struct Case {
    const char* name;
    float autoStartTime;
    bool onlyAuto;
    bool enabled;
    std::vector<PressEvent> events;
    const char* expected;
  };
  const Case cases[] = {
      // The first repeat a tenth of the interval after the press (the first frame), then each
      // second; the release stops it.
      {"held 2.5 s", -1, false, true, {{0, 'D'}, {20, 'U'}}, "p0,p8,p16"},
      {"quick tap: the click's one call", -1, false, true, {{0, 'D'}, {0, 'U'}, {0, 'C'}}, "p0"},
      // Held 2 s: automatic mode, which repeats after the release (counting the interval from
      // the release) until the next press ends it on its first frame.
      {"automatic after 2 s",
       2,
       false,
       true,
       {{0, 'D'}, {20, 'U'}, {30, 'D'}, {31, 'U'}},
       "p0,p8,start15,p16,p27,end30,p30"},
      {"only automatic repeats", 2, true, true, {{0, 'D'}, {26, 'U'}}, "start15,p16,p24"},
      {"StopAuto ends the automatic mode",
       2,
       false,
       true,
       {{0, 'D'}, {16, 'U'}, {20, 'S'}},
       "p0,p8,start15,end20"},
      {"disabled: only the click calls", -1, false, false, {{0, 'D'}, {10, 'U'}, {10, 'C'}}, "p10"},
  };
  for (const Case& c : cases) {
    auto& press = object().addComponent<ContinuallyPress>();
    press.SetTrigger(fn("pressed"));
    press.SetAutoPress(c.autoStartTime, fn("started"), fn("ended"));
    press.onlyAuto = c.onlyAuto;
    press.SetIsEnable(c.enabled);
    const std::string notes = run(
        c.events, 32,
        [&](char what, engine::PointerEventData& e) {
          if (what == 'D') press.onPointerDown(e);
          if (what == 'U') press.onPointerUp(e);
          if (what == 'C') press.onPointerClick(e);
          if (what == 'S') press.StopAuto();
        },
        [&](int) { press.step(kDelta); });
    EXPECT_EQ(notes, c.expected) << c.name;
  }
}

TEST_F(PressComponentsTest, AutoBtnTogglesARepeatOnClicks) {
  auto& btn = object().addComponent<AutoBtn>();
  btn.SetAutoPress(1, fn("pressed"), fn("started"), fn("ended"));
  const std::string notes = run(
      {{0, 'C'}, {20, 'C'}, {24, 'S'}}, 30,
      [&](char what, engine::PointerEventData& e) {
        if (what == 'C') btn.onPointerClick(e);
        if (what == 'S') btn.StopAuto();  // already off: no second end
      },
      [&](int) { btn.step(kDelta); });
  // The first call on the first frame after the start, then every second.
  EXPECT_EQ(notes, "start0,p0,p8,p16,end20");
  EXPECT_FALSE(btn.autoPressing);
}

TEST_F(PressComponentsTest, LongPressAndGestureClickTimeThePressInGameTime) {
  // Frame k's update comes one frame after its events.
  auto at = [](int k) { return (k + 1) * static_cast<double>(kDelta); };
  struct Case {
    const char* name;
    std::vector<PressEvent> events;
    const char* expected;
  };
  // LongPress, threshold 0.5 s: fires once past it, with the element's object.
  const Case longCases[] = {
      {"held 1.25 s", {{0, 'D'}, {10, 'U'}}, "long4 Press"},
      {"released at 0.5 s", {{0, 'D'}, {4, 'U'}}, ""},
      {"pressed twice", {{0, 'D'}, {6, 'U'}, {8, 'D'}, {14, 'U'}}, "long4 Press,long12 Press"},
  };
  for (const Case& c : longCases) {
    LongPress* lp = LongPress::Get(&object());
    ASSERT_EQ(LongPress::Get(&lp->sceneObject()), lp);
    lp->onLongPress = fn("long");
    const std::string notes = run(
        c.events, 20,
        [&](char what, engine::PointerEventData& e) {
          if (what == 'D') lp->onPointerDown(e);
          if (what == 'U') lp->onPointerUp(e);
        },
        [&](int k) { lp->step(at(k)); });
    EXPECT_EQ(notes, c.expected) << "LongPress " << c.name;
  }
  // GestureClick, threshold 2 s: hold at the press, exit at the release, and a click only
  // without a long press.
  const Case gestureCases[] = {
      {"held 3 s", {{0, 'D'}, {24, 'U'}, {24, 'C'}, {24, 'X'}}, "hold0,long16 Press,exit24"},
      {"tap", {{0, 'D'}, {1, 'U'}, {1, 'C'}, {1, 'X'}}, "hold0,exit1,click1"},
      {"slides off", {{0, 'D'}, {3, 'X'}, {5, 'U'}}, "hold0,exit3"},
  };
  for (const Case& c : gestureCases) {
    auto& g = object().addComponent<GestureClick>();
    g.AddClick(fn("click"), fn("long"), fn("hold"), fn("exit"));
    const std::string notes = run(
        c.events, 30,
        [&](char what, engine::PointerEventData& e) {
          if (what == 'D') g.onPointerDown(e);
          if (what == 'U') g.onPointerUp(e);
          if (what == 'C') g.onPointerClick(e);
          if (what == 'X') g.onPointerExit(e);
        },
        [&](int k) { g.step(at(k)); });
    EXPECT_EQ(notes, c.expected) << "GestureClick " << c.name;
  }
}

}  // namespace
}  // namespace morvane
