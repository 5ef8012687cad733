// The scratch card, colour ray, way path and key-frame relay as components on a running engine:
// touches through the pointer events, frames on the fixed frame clock, calls into Lua.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <utility>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/input.h"
#include "engine/ui/image.h"
#include "engine/ui/sprite.h"
#include "src/effects/effect_bindings.h"
#include "src/effects/ray_path_components.h"
#include "src/effects/scratch_components.h"
#include "src/ui/ui_component_templates.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::Color;
using engine::Image;
using engine::Input;
using engine::SceneObject;
using engine::Texture;
using engine::UIElement;
using engine::Vec2;
using engine::Vec3;
using Pixel = std::pair<int, int>;

// Opaque, so it never counts as cleared, and different from the opaque white a reset writes, so a
// test can tell an untouched card from a reset one.
const Color kCover{0.2f, 0.4f, 0.6f, 1};

// Looks at alpha alone, so it works whatever colour the scratched pixels take, as long as that
// colour is transparent.
std::set<Pixel> clearedPixels(const Texture& t) {
  std::set<Pixel> out;
  for (int y = 0; y < t.height(); ++y)
    for (int x = 0; x < t.width(); ++x)
      if (t.getPixel(x, y).a < 0.5f) out.insert({x, y});
  return out;
}

// The disc a brush of radius r clears around a pixel centre: the half-open square [c - r, c + r)
// filtered by the distance, cut to the texture.
void addDisc(std::set<Pixel>& into, int cx, int cy, int r, int w, int h) {
  // With r = 1 the square covers two columns and two rows, and the corner (cx - 1, cy - 1) has
  // squared distance 2 and drops out, leaving three pixels. Pixels are added to the set, so
  // several calls build up a whole stroke.
  for (int x = cx - r; x < cx + r; ++x)
    for (int y = cy - r; y < cy + r; ++y)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r && x >= 0 && y >= 0 && x < w && y < h)
        into.insert({x, y});
}

// Builds cards on a canvas, reaches them from Lua and records calls as text. card() overwrites
// board_, scratcher_ and cardRect_, so these describe the card made last, and screenOf is right
// only for that one and only while it has not moved.
class ScratchComponentsTest : public testing::UiListFixture {
 protected:
  ScratchComponentsTest() {
    // The input is one instance for the whole process, so a touch left by an earlier test would
    // otherwise carry over; the destructor clears it for the next one.
    Input::instance().clear();
    registerUiComponentTemplates();
    bindEffectClasses(lua());
    // Stands in for the scripts' event receiver: each event is noted as its name with its
    // arguments in brackets, separated by spaces, so a tag of 7 reads "RayHold(7)".
    lua().doString(R"lua(
      PGame = {OnEvent = function(name, ...)
        local args = {}
        for i, v in ipairs({...}) do args[i] = tostring(v) end
        note(name .. "(" .. table.concat(args, " ") .. ")")
      end})lua");
  }
  ~ScratchComponentsTest() override {
    Input::instance().clear();
    ScratchReceiver::Transp() = {1, 1, 1, 0};  // shared by every card: back to the default
  }

  // A card of w x h pixels on an image under a board that takes the drags.
  ScratchReceiver& card(int w, int h, Vec2 pivot = {0.5f, 0.5f}) {
    // The board is larger than the card and its image is fully transparent. A drag can therefore
    // start or end beside the card and still reach the scratcher.
    board_ = &element("Board", {600, 600});
    board_->sceneObject().addComponent<Image>().setColor({0, 0, 0, 0});
    scratcher_ = &board_->sceneObject().addComponent<ScreenScratcher>();
    auto& e =
        element("Card", {static_cast<float>(w), static_cast<float>(h)}, &board_->sceneObject());
    e.setPivot(pivot);
    // One texel for each unit of the element's size, which is what lets screenOf turn texture
    // pixels into screen points by adding alone.
    auto texture = std::make_shared<Texture>(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) texture->setPixel(x, y, kCover);
    auto& image = e.sceneObject().addComponent<Image>();
    image.sprite = engine::Sprite::fromTexture("cover", texture);
    // Handed over as a shared material so that a test can check it stays unchanged once the card
    // has made its own.
    image.material = sharedMaterial_;
    auto& r = e.sceneObject().addComponent<ScratchReceiver>();
    EXPECT_TRUE(r.initScratch());
    scratcher_->receivers.emplace_back(r);
    // Read after the pivot is set, since the pivot changes where the rectangle lies.
    cardRect_ = e.worldRect();
    return r;
  }
  // The screen point over a texture pixel's lower-left corner plus a little.
  Vec2 screenOf(float px, float py) const {
    // With a quarter added, both truncating and rounding to the nearest pixel give px, so the
    // tests do not depend on which one is used.
    return {cardRect_.x + px + 0.25f, cardRect_.y + py + 0.25f};
  }
  void setGlobal(const std::string& global, ScratchReceiver& r) { lua().set(global, &r); }

  static constexpr double kFps = 60;  // the fixture's fixed frame time

  std::shared_ptr<engine::Material> sharedMaterial_ =
      std::make_shared<engine::Material>("UI/scratch_card");
  UIElement* board_ = nullptr;
  ScreenScratcher* scratcher_ = nullptr;
  engine::Rect cardRect_;
};

TEST_F(ScratchComponentsTest, InitScratchDrawsAPrivateCopyThroughAPrivateMaterial) {
  ScratchReceiver& r = card(32, 16);
  auto* image = r.sceneObject().getComponent<Image>();
  ASSERT_TRUE(r.surfTex);
  EXPECT_EQ(image->mainTexture(), r.surfTex.get());  // the snapshot draws the mask
  EXPECT_EQ(r.surfTex->getPixel(31, 15), kCover);
  EXPECT_NE(image->material, sharedMaterial_);
  EXPECT_EQ(image->material->shader(), "UI/scratch_card");
  // The mask belongs to the card's own material only; on the shared one it would show up on every
  // graphic that uses it.
  EXPECT_FALSE(image->material->getTexture(ScratchReceiver::kMaskProperty).empty());
  EXPECT_FALSE(sharedMaterial_->hasProperty(ScratchReceiver::kMaskProperty));

  // Bad input: no image texture to copy, and a scratch before the mask is made.
  auto& bare = element("Bare", {10, 10}).sceneObject().addComponent<ScratchReceiver>();
  // The element has no image, so there is nothing to copy: the call reports failure and logs it
  // instead of throwing.
  EXPECT_FALSE(bare.initScratch());
  bare.OnScratch({0, 0});
  bare.OnScratch({0, 0});
  EXPECT_TRUE(log_.contains("ScratchReceiver \"Canvas/Bare\" initScratch: no image"));
  int warnings = 0;
  for (const auto& m : log_.messages())
    warnings += m.find("initScratch has not made the mask") != std::string::npos ? 1 : 0;
  // Two scratches without a mask, one warning: a drag would otherwise fill the log with the same
  // line.
  EXPECT_EQ(warnings, 1);
}

TEST_F(ScratchComponentsTest, ScratchesClearDiscsCallStartOnceAndTriggerOncePerArming) {
  ScratchReceiver& r = card(64, 64);
  setGlobal("card", r);
  lua().doString(R"(
    card:SetStartFunc(function() note("start") end)
    card:SetTrigger(function(o) note("trigger " .. o.name) end)
  )");
  // No radius was set, so the disc of 9 checked below is the component's default. The start
  // function runs on this first scratch, while the trigger stays quiet at the default threshold.
  r.OnScratch(screenOf(20, 30));
  std::set<Pixel> want;
  addDisc(want, 20, 30, 9, 64, 64);
  EXPECT_EQ(clearedPixels(*r.surfTex), want);
  EXPECT_EQ(r.surfTex->getPixel(20, 30), (Color{1, 1, 1, 0}));
  EXPECT_EQ(calls(), "start");

  // Outside the card: no pixel changes, but the trigger test still runs.
  const auto before = r.surfTex->rgba();
  r.fillThreshold = 0.01f;
  // This scratch misses the card, so the trigger goes by what the first one cleared: about 250 of
  // 4096 pixels, some 6 percent, well over the threshold of 0.01.
  r.OnScratch({cardRect_.x - 3, cardRect_.y + 10});
  EXPECT_EQ(r.surfTex->rgba(), before);
  EXPECT_EQ(calls(), "start,trigger Card");
  r.OnScratch(screenOf(40, 40));
  EXPECT_EQ(calls(), "start,trigger Card");  // once per arming
  // Setting a trigger arms it again, so the new function runs at the next scratch although the old
  // one has already fired.
  lua().doString("card:SetTrigger(function() note('again') end)");
  r.OnScratch(screenOf(40, 40));
  EXPECT_EQ(calls(), "start,trigger Card,again");

  // ClearAll uncovers everything and leaves the count; the reset covers the card and re-arms
  // the start call.
  const int marked = r.markedPixels();
  r.ClearAll();
  EXPECT_EQ(clearedPixels(*r.surfTex).size(), 64u * 64u);
  EXPECT_EQ(r.markedPixels(), marked);
  r.reset();
  EXPECT_TRUE(clearedPixels(*r.surfTex).empty());
  // The reset fills with opaque white, not with the cover colour copied from the image.
  EXPECT_EQ(r.surfTex->getPixel(5, 5), (Color{1, 1, 1, 1}));
  EXPECT_EQ(r.markedPixels(), 0);
  r.OnScratch(screenOf(10, 10));  // the reset also re-armed the trigger
  // The threshold is still 0.01, so a single disc is enough again; the start call comes before the
  // trigger.
  EXPECT_EQ(calls(), "start,trigger Card,again,start,again");
}

TEST_F(ScratchComponentsTest, TranspIsOneColourForEveryCardSetFromTheClassOrACard) {
  ScratchReceiver& r = card(32, 32);
  setGlobal("card", r);
  lua().doString(R"(
    ScratchReceiver.Transp = Engine.Color(1, 0, 0, 0)
    note(string.format("%.0f %.0f", card.Transp.r, card.Transp.g))
    card.Transp = Engine.Color(0, 1, 0, 0)
    note(string.format("%.0f %.0f", ScratchReceiver.Transp.r, ScratchReceiver.Transp.g))
  )");
  r.OnScratch(screenOf(16, 16));
  const Color scratched = r.surfTex->getPixel(16, 16);
  EXPECT_EQ(calls(), "1 0,0 1");
  EXPECT_EQ(scratched, (Color{0, 1, 0, 0}));
}

TEST_F(ScratchComponentsTest, ThePivotDoesNotShiftTheScratchedPixel) {
  for (Vec2 pivot : {Vec2{0, 0}, Vec2{1, 1}, Vec2{0.25f, 0.75f}}) {
    ScratchReceiver& r = card(48, 40, pivot);
    r.radius = 2;
    // A point far from the centre and different in x and y, so a pivot offset or swapped axes
    // would move the disc.
    r.OnScratch(screenOf(7, 33));
    std::set<Pixel> want;
    addDisc(want, 7, 33, 2, 48, 40);
    EXPECT_EQ(clearedPixels(*r.surfTex), want) << pivot.x << "," << pivot.y;
    // Destroys the card along with its board, and the step gives that a frame before the next card
    // is built. The reference r must not be used after this.
    board_->sceneObject().destroy();
    step();
  }
}

// A press, a move past the drag threshold and further moves, each on its own frame.
class ScratchDragTest : public ScratchComponentsTest {
 protected:
  // Each point gets a frame of its own, so the moves arrive as separate drag events instead of
  // merging into one. The touch is released where it last was, so lifting it adds no movement.
  void drag(std::initializer_list<Vec2> path) {
    bool first = true;
    Vec2 last;
    for (Vec2 p : path) {
      if (first) {
        Input::instance().touchDown(p);
      } else {
        Input::instance().touchMove(p);
      }
      first = false;
      last = p;
      step();
    }
    Input::instance().touchUp(last);
    step();
  }
};

TEST_F(ScratchDragTest, DragsFeedInterpolatedPointsAfterTheStartDrag) {
  ScratchReceiver& r = card(128, 64);
  // A brush this small clears three pixels at a point, so single interpolated points can be told
  // apart.
  r.radius = 1;
  lua().set("scratcher", scratcher_);
  lua().doString("scratcher:SetStartFunc(function() note('scratcher start') end)");
  // The first drag event only calls the start function; the stroke starts at the next one.
  drag({screenOf(10, 10), screenOf(30, 10), screenOf(60, 10)});
  std::set<Pixel> second;
  addDisc(second, 60, 10, 1, 128, 64);
  EXPECT_EQ(clearedPixels(*r.surfTex), second);
  EXPECT_EQ(calls(), "scratcher start");

  struct Case {
    float lerpStep;
    float fromX, toX;
  };
  // The start call was used up by the drag above, so here the first drag event already scratches,
  // at 20. The move covers 50.5 pixels: a step of 1 gives 50 points 1.01 apart, a step of 8 gives
  // 6 points about 8.42 apart (28.4, 36.8 and so on), and a step of 100 is longer than the move,
  // so only its end point is scratched.
  for (const Case& c : {Case{1, 20, 70.5f}, Case{8, 20, 70.5f}, Case{100, 20, 70.5f}}) {
    // Covers the card again, so each case sees only its own stroke.
    r.reset();
    scratcher_->lerpStep = c.lerpStep;
    // The drag begins past the threshold at fromX (a stroke starts where it is first seen),
    // then moves to toX in one event.
    drag({screenOf(c.fromX - 15, 20), screenOf(c.fromX, 20), screenOf(c.toX, 20)});
    std::set<Pixel> want;
    addDisc(want, static_cast<int>(c.fromX), 20, 1, 128, 64);
    const float d = c.toX - c.fromX;
    const int n = d >= c.lerpStep ? static_cast<int>(d / c.lerpStep) : 0;
    for (int i = 1; i <= n; ++i)
      addDisc(want, static_cast<int>(c.fromX + d * i / n + 0.25f), 20, 1, 128, 64);
    if (n == 0) addDisc(want, static_cast<int>(c.toX), 20, 1, 128, 64);
    EXPECT_EQ(clearedPixels(*r.surfTex), want) << c.lerpStep;
  }

  // Disabled, or on an inactive object: drags scratch nothing.
  r.reset();
  scratcher_->isEnabled = false;
  drag({screenOf(10, 40), screenOf(30, 40), screenOf(60, 40)});
  EXPECT_TRUE(clearedPixels(*r.surfTex).empty());
  scratcher_->isEnabled = true;
  lua().doString("scratcher:OnDrag(nil)");  // no event: nothing to feed
  EXPECT_TRUE(clearedPixels(*r.surfTex).empty());
}

TEST_F(ScratchComponentsTest, TemplateFieldsReachTheComponentsAndReceiversAreFoundByPath) {
  auto parsed = engine::SceneTemplate::parse(R"({"name": "Bonus", "rect": {"size": [300, 300]},
    "components": [{"type": "Image"},
                   {"type": "ScreenScratcher", "fields": {"lerpStep": 4, "isEnabled": false,
                                                          "receivers": ["Card", "Nowhere"]}}],
    "children": [
      {"name": "Card", "rect": {"size": [64, 64]},
       "components": [{"type": "Image"},
                      {"type": "ScratchReceiver", "fields": {"radius": 5, "circScale": 0.5,
                                                             "fillThreshold": 0.75}}]},
      {"name": "Ray", "components": [{"type": "ColorRay",
        "fields": {"delta_progress": 0.5, "delta_stay": 0.25, "delta_decress": 2,
                   "m_nTag": 3, "m_strEventKey": "RayDone"}}]},
      {"name": "Path", "components": [{"type": "CatmullPath",
        "fields": {"factor": 0.5, "sq_factor": 0, "cat_timescale": 2}}, {"type": "AnimKeyEventer"}]}]})",
                                             "test bonus");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  SceneObject& bonus = parsed.value().instantiate(runtime_.scene(), canvas_);
  step();
  auto* s = bonus.getComponent<ScreenScratcher>();
  auto* r = bonus.findChild("Card")->getComponent<ScratchReceiver>();
  ASSERT_TRUE(s && r);
  EXPECT_FLOAT_EQ(s->lerpStep, 4);
  EXPECT_FALSE(s->isEnabled);
  // "Card" is found below the object that holds the scratcher. The path that leads nowhere is
  // logged and dropped, leaving no empty entry in the list.
  ASSERT_EQ(s->receivers.size(), 1u);
  EXPECT_EQ(s->receivers[0].get(), r);
  EXPECT_TRUE(log_.contains("ScreenScratcher \"Canvas/Bonus\": no ScratchReceiver at \"Nowhere\""));
  EXPECT_EQ(r->radius, 5);
  EXPECT_FLOAT_EQ(r->circScale, 0.5f);
  EXPECT_FLOAT_EQ(r->fillThreshold, 0.75f);
  auto* ray = bonus.findChild("Ray")->getComponent<ColorRay>();
  ASSERT_TRUE(ray);
  EXPECT_FLOAT_EQ(ray->phases.delta_progress, 0.5f);
  EXPECT_FLOAT_EQ(ray->phases.delta_stay, 0.25f);
  EXPECT_FLOAT_EQ(ray->phases.delta_decress, 2);
  EXPECT_EQ(ray->m_nTag, 3);
  EXPECT_EQ(ray->m_strEventKey, "RayDone");
  // The template calls this type CatmullPath, while the component's class is CatmullPathMover.
  auto* path = bonus.findChild("Path")->getComponent<CatmullPathMover>();
  ASSERT_TRUE(path);
  EXPECT_FLOAT_EQ(path->path.factor, 0.5f);
  // A zero in the template must be written as well; the way path test below counts on a default of
  // 0.6.
  EXPECT_FLOAT_EQ(path->path.sq_factor, 0);
  EXPECT_FLOAT_EQ(path->path.cat_timescale, 2);
  EXPECT_TRUE(bonus.findChild("Path")->getComponent<AnimKeyEventer>());
}

// --- colour ray

class ColorRayTest : public ScratchComponentsTest {
 protected:
  // The component finds its parts by the child names "ray" and "img_top", and the tests read them
  // from it without ever assigning them. Both children are therefore made before the component is
  // added.
  ColorRay& ray() {
    auto& root = element("Ray", {0, 0});
    auto& body = element("ray", {10, 64}, &root.sceneObject());
    body.sceneObject().addComponent<Image>().material = sharedMaterial_;
    element("img_top", {20, 20}, &root.sceneObject());
    auto& r = root.sceneObject().addComponent<ColorRay>();
    // A fixed value in place of chance makes _RandIndex predictable.
    r.randomSource = [] { return 0.25f; };
    return r;
  }
  // Needs rayMaterial, which the tests have only after the first step.
  float param(const ColorRay& r, const char* name) { return r.rayMaterial->getFloat(name); }
};

TEST_F(ColorRayTest, PhasesRunOnTheFrameClockAndTheHoldSendsTheHostEventOnce) {
  ColorRay& r = ray();
  // 100, 10 and 20 frames at the fixture's 1/60 s frame time.
  r.phases.delta_progress = 0.6f;
  // Each frame adds the phase's rate divided by 60 to its timer: 6 / 60 = 0.1 makes ten frames of
  // hold, and 3 / 60 = 0.05 makes twenty of fading.
  r.phases.delta_stay = 6;
  r.phases.delta_decress = 3;
  r.SetEventTag("RayHold", 7);
  step();  // started: the updater has it
  ASSERT_TRUE(r.rayMaterial);
  EXPECT_NE(r.rayMaterial, sharedMaterial_);
  r.EmmitRay();
  EXPECT_FLOAT_EQ(param(r, "_Progress"), 0.2f);
  EXPECT_FLOAT_EQ(param(r, "_RandIndex"), 0.25f);
  EXPECT_FLOAT_EQ(param(r, "_DissoveAlphaClip"), 0);
  EXPECT_FALSE(r.img_top->activeSelf());
  EXPECT_FALSE(sharedMaterial_->hasProperty("_Progress"));

  step(50);  // half way: timer 0.5
  // Progress runs in a straight line from 0.2 to 0.99, so half way it is 0.595. The random index
  // gains 0.2 over the whole phase and stands at 0.35.
  EXPECT_NEAR(param(r, "_Progress"), 0.2f + (0.99f - 0.2f) * 0.5f, 1e-3);
  EXPECT_NEAR(param(r, "_RandIndex"), 0.25f + 0.5f * 0.2f, 1e-3);
  EXPECT_TRUE(calls().empty());
  int holdFrame = -1, tipShownFrame = -1;
  // The three phases take about 130 frames, so the limit of 140 leaves some slack, and a ray that
  // gets stuck fails the state check below instead of looping for ever. Both frame numbers keep
  // the first time only.
  for (int f = 51; f <= 140 && r.phases.rayState() != effects::RayState::Ray_None; ++f) {
    step();
    if (tipShownFrame < 0 && r.img_top->activeSelf()) tipShownFrame = f;
    if (holdFrame < 0 && !calls().empty()) holdFrame = f;
    if (r.phases.rayState() == effects::RayState::Ray_Decress) {
      EXPECT_FLOAT_EQ(param(r, "_Progress"), 0.96f);
      EXPECT_FALSE(r.img_top->activeSelf());
    }
  }
  EXPECT_EQ(calls(), "RayHold(7)");
  // One frame of tolerance, because adding up float steps may cross the threshold a frame early or
  // late.
  EXPECT_NEAR(holdFrame, 100, 1);
  EXPECT_NEAR(tipShownFrame, 97, 1);  // timer at 0.97
  EXPECT_EQ(r.phases.rayState(), effects::RayState::Ray_None);
  EXPECT_NEAR(param(r, "_DissoveAlphaClip"), 1, 1e-5);

  // A destroyed ray leaves the shared set.
  auto& updater = ColorRayUpdater::of(runtime_.scene());
  EXPECT_EQ(updater.rayCount(), 1u);
  r.sceneObject().destroy();
  step(2);
  EXPECT_EQ(updater.rayCount(), 0u);
}

TEST_F(ColorRayTest, ResetPosPlacesTheRayAndItsTipAndRefusesAShortOne) {
  ColorRay& r = ray();
  step();
  // The end point is 100 away, so the body becomes the square root of 10000 - 400, about 97.98
  // long, and turns by -atan(10 / 97.98), about -5.83 degrees. Its height stays at 64.
  r.ResetPos({0, 0, 0}, {100, 0, 0}, true);
  UIElement& body = *r.rayTrans;
  EXPECT_NEAR(body.sizeDelta().x, std::sqrt(100.0f * 100 - 400), 1e-3);
  EXPECT_FLOAT_EQ(body.sizeDelta().y, 64);
  const float degrees = -std::atan(10 / std::sqrt(9600.0f)) * 180 / std::numbers::pi_v<float>;
  const engine::Quat q = body.sceneObject().localRotation;
  // The ray turns about z only, so the angle is twice the arctangent of z over w.
  EXPECT_NEAR(2 * std::atan2(q.z, q.w) * 180 / std::numbers::pi_v<float>, degrees, 1e-3);
  EXPECT_NEAR(degrees, -5.83f, 0.01f);
  // With the last argument true, the tip sits 20 below the end point and is mirrored in y.
  EXPECT_EQ(r.img_top->localPosition, (Vec3{100, -20, 0}));
  EXPECT_EQ(r.img_top->localScale, (Vec3{1, -1, 1}));
  EXPECT_EQ(r.phases.rayState(), effects::RayState::Ray_Progress);

  // The squared distance is 200, less than the 400 taken off, so there is no real length to give
  // the body. The call logs this and leaves the earlier size alone.
  r.ResetPos({0, 0, 0}, {10, 10, 0}, false);
  EXPECT_NEAR(body.sizeDelta().x, std::sqrt(100.0f * 100 - 400), 1e-3);  // unchanged
  EXPECT_TRUE(log_.contains("not placed"));
}

// --- way path and key frames

TEST_F(ScratchComponentsTest, AWayPathOfFivePointsEndsAfterItsTimeAndCallsTheEndOnce) {
  auto& mover = element("Mover", {10, 10}).sceneObject().addComponent<CatmullPathMover>();
  lua().set("mover", &mover);
  // The second argument of AddWayPoint starts a new list, so it is true for the first point only.
  // Each stretch of the curve needs four points, and five points make two stretches, which is the
  // 2 in the end condition below.
  lua().doString(R"(
    for i = 0, 4 do mover:AddWayPoint(Engine.Vector3(i * 100, (i % 2) * 50, 0), i == 0) end
    mover:StartMove(function() note("end " .. Engine.Time.frameCount) end)
    startFrame = Engine.Time.frameCount
  )");
  // Own arithmetic: the end comes at the first frame whose time passes T + 0.6 T^2 = 2.
  const double endTime = (-1 + std::sqrt(1 + 4 * 0.6 * 2)) / (2 * 0.6);
  EXPECT_NEAR(endTime, 1.17, 0.01);
  // 1.1736 s is 70.4 frames, so the first frame past the end is the 71st.
  const int endFrames = static_cast<int>(std::floor(endTime * kFps)) + 1;
  const auto start = lua().doString("return startFrame")[0].asNumber();
  // Stops one frame short of the end, where the object must still be on its way and nothing may
  // have been called.
  step(endFrames - 1);
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(mover.path.cat_stay);
  // The object sits where the curve is at that time, in world (screen) units.
  effects::CatmullPath same;
  for (int i = 0; i <= 4; ++i) same.AddWayPoint({i * 100.0f, (i % 2) * 50.0f, 0}, false);
  same.StartMove();
  std::optional<Vec3> expected;
  // Steps a second path with the same frame time and the same number of steps, so rounding builds
  // up in the same way. This checks how the mover applies the path to its object, not the shape of
  // the curve.
  for (int f = 0; f < endFrames - 1; ++f) expected = same.step(1 / kFps).position;
  ASSERT_TRUE(expected);
  const Vec2 at = mover.sceneObject().getComponent<UIElement>()->localPointToWorld({0, 0});
  EXPECT_NEAR(at.x, expected->x, 1e-2);
  EXPECT_NEAR(at.y, expected->y, 1e-2);
  step(3);
  // The note carries the frame number, so this pins the exact frame of the call, and the two
  // further frames show that it is not repeated.
  EXPECT_EQ(calls(), "end " + std::to_string(static_cast<long long>(start) + endFrames));
  EXPECT_TRUE(mover.path.cat_stay);

  // Too few points: ended at the first frame, once, with a log line.
  clearCalls();
  // The flag drops the five earlier points, leaving one. StartMove still has to call its function,
  // or a script waiting for the end would never go on.
  lua().doString(R"(
    mover:AddWayPoint(Engine.Vector3(1, 2, 3), true)
    mover:StartMove(function() note("short end") end)
  )");
  step(3);
  EXPECT_EQ(calls(), "short end");
  EXPECT_TRUE(log_.contains("1 way points, a path needs 4"));
}

TEST_F(ScratchComponentsTest, KeyFramesReachTheScriptsAsAHostEvent) {
  auto& eventer = element("Anim", {1, 1}).sceneObject().addComponent<AnimKeyEventer>();
  lua().set("eventer", &eventer);
  lua().doString("eventer:OnKeyFrame(12)");
  eventer.OnKeyFrame(3);
  // The call from Lua and the call from C++ give the same event, with the key number as its only
  // argument.
  EXPECT_EQ(calls(), "OnKeyFrame(12),OnKeyFrame(3)");
}

}  // namespace
}  // namespace morvane
