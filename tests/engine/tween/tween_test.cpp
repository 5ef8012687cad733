/*
 * Runs tweens and sequences frame by frame on the UI fixture's runtime, at 0.02 s a frame, and
 * checks their values, callbacks and lifetimes. The tween functions return a reference that is
 * configured before the next frame; after that TweenManager tracks the tween and frames() moves it
 * on. Durations are whole numbers of frames, so the expected values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tween/tween_manager.h"
#include "engine/tween/tweens.h"
#include "engine/ui/image.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane::engine::testing {
namespace {

class TweenTest : public UITest {};

TEST_F(TweenTest, EasesHitTheirEndsAndKnownMidpoints) {
  const Ease all[] = {Ease::Linear,    Ease::InSine,     Ease::OutSine,     Ease::InOutSine,
                      Ease::InQuad,    Ease::OutQuad,    Ease::InOutQuad,   Ease::InCubic,
                      Ease::OutCubic,  Ease::InOutCubic, Ease::InExpo,      Ease::OutExpo,
                      Ease::InElastic, Ease::OutElastic, Ease::InBack,      Ease::OutBack,
                      Ease::InBounce,  Ease::OutBounce,  Ease::InOutBounce, Ease::InOutBack};
  for (Ease e : all) {
    // Compared exactly: a bare exponential curve such as 2^(10(t-1)) gives about 0.001 at 0, so
    // the ends have to come out as true 0 and 1.
    EXPECT_EQ(evaluateEase(e, 0), 0);
    EXPECT_EQ(evaluateEase(e, 1), 1);
  }
  EXPECT_FLOAT_EQ(evaluateEase(Ease::Linear, 0.25f), 0.25f);
  EXPECT_FLOAT_EQ(evaluateEase(Ease::InQuad, 0.5f), 0.25f);
  // The mirror of InQuad: 1 - (1 - 0.5)^2 = 0.75.
  EXPECT_FLOAT_EQ(evaluateEase(Ease::OutQuad, 0.5f), 0.75f);
  EXPECT_FLOAT_EQ(evaluateEase(Ease::InOutCubic, 0.5f), 0.5f);
  EXPECT_LT(evaluateEase(Ease::InBack, 0.2f), 0);   // pulls back first
  EXPECT_GT(evaluateEase(Ease::OutBack, 0.8f), 1);  // overshoots
}

TEST_F(TweenTest, TweensRunFrameByFrameFromTheirStartValues) {
  UIElement& e = element("Card", {100, 100}, {0, 0});
  std::vector<std::string> log;
  auto& t = tweenAnchoredPosition(e, {100, 0}, 0.1).setEase(Ease::Linear);  // 5 frames of 0.02
  t.onComplete([&] { log.push_back("done " + std::to_string(runtime_.time().frameCount)); });
  // A Ref can be asked later whether the tween still exists, which the plain reference t cannot.
  const Ref<Tween> handle(&t);
  const auto created = runtime_.time().frameCount;
  frames(1);  // the frame after creation is its first step
  EXPECT_NEAR(e.anchoredPosition().x, 20, 1e-3);
  frames(3);
  EXPECT_NEAR(e.anchoredPosition().x, 80, 1e-3);
  EXPECT_TRUE(log.empty());
  frames(1);
  EXPECT_FLOAT_EQ(e.anchoredPosition().x, 100);
  EXPECT_EQ(log, std::vector<std::string>{"done " + std::to_string(created + 5)});
  frames(1);
  EXPECT_FALSE(handle.get());  // killed once complete

  // Time scale: scaled tweens stop, independent ones run on.
  runtime_.time().timeScale = 0;
  Image& img = e.sceneObject().addComponent<Image>();
  tweenAlpha(img, 0, 0.1).setEase(Ease::Linear);
  float volume = 1;
  tweenFloat([&] { return volume; }, [&](float v) { volume = v; }, 0, 0.1)
      .setEase(Ease::Linear)
      .setUpdate(true);
  // Two frames of five: the independent tween reaches 1 - 0.04 / 0.1 = 0.6, while the alpha has
  // not moved.
  frames(2);
  EXPECT_FLOAT_EQ(img.alpha(), 1);
  EXPECT_NEAR(volume, 0.6f, 1e-5);
  runtime_.time().timeScale = 1;

  // Loops: yoyo comes back; a killed tween stops where it is; a destroyed target ends quietly.
  e.sceneObject().localScale = {1, 1, 1};
  auto& pulse = tweenScale(e.sceneObject(), {2, 2, 2}, 0.04)
                    .setEase(Ease::Linear)
                    .setLoops(2, LoopType::Yoyo);
  int steps = 0;
  pulse.onStepComplete([&] { ++steps; });
  // Each loop lasts two frames: from 1 to 2, then back to 1. The step callback fires at the end of
  // both loops, the last included.
  frames(2);
  EXPECT_FLOAT_EQ(e.sceneObject().localScale.x, 2);
  frames(2);
  EXPECT_FLOAT_EQ(e.sceneObject().localScale.x, 1);
  EXPECT_EQ(steps, 2);
  auto& move = tweenLocalMoveY(e.sceneObject(), 500, 1).setEase(Ease::Linear);
  frames(2);
  const float y = e.sceneObject().localPosition.y;
  // Kills by target and returns how many went; the finished pulse on the same object no longer
  // counts.
  EXPECT_EQ(TweenManager::instance().kill(&e.sceneObject()), 1);
  (void)move;
  frames(2);
  EXPECT_FLOAT_EQ(e.sceneObject().localPosition.y, y);
  bool called = false;
  tweenLocalMoveX(e.sceneObject(), 5, 1).onComplete([&] { called = true; });
  e.sceneObject().destroy();
  frames(3);
  EXPECT_FALSE(called);
  // The callbacks refer to this test's locals, while the runtime belongs to the fixture and lives
  // on, so no tween may be left here.
  EXPECT_EQ(TweenManager::instance().activeCount(), 0u);
}

TEST_F(TweenTest, SequencesPlaceTweensIntervalsAndCallbacksOnOneTimeline) {
  SceneObject& o = runtime_.scene().create("Strip");
  std::vector<std::string> log;
  auto at = [&](const char* what) {
    return [&log, &o, what, this] {
      // The cast truncates, so "x=100" is logged only if the tween has fully reached its end
      // before the callback runs.
      log.push_back(std::string(what) + "@" + std::to_string(runtime_.time().frameCount) +
                    " x=" + std::to_string(static_cast<int>(o.localPosition.x)));
    };
  };
  Sequence& s = makeSequence();
  s.append(tweenLocalMoveX(o, 100, 0.04).setEase(Ease::Linear))   // frames 1-2
      .join(tweenLocalMoveY(o, 50, 0.02).setEase(Ease::Linear))   // alongside, frame 1
      .appendCallback(at("first"))                                // at 0.04
      .appendInterval(0.04)                                       // frames 3-4
      .append(tweenLocalMoveX(o, 0, 0.04).setEase(Ease::Linear))  // from 100, frames 5-6
      .appendCallback(at("second"));
  s.onComplete(at("complete"));
  // Three appended parts of 0.04 s; the joined tween runs alongside the first and adds nothing.
  EXPECT_NEAR(s.duration(), 0.12, 1e-9);
  const auto f0 = runtime_.time().frameCount;
  frames(1);
  EXPECT_FLOAT_EQ(o.localPosition.x, 50);
  EXPECT_FLOAT_EQ(o.localPosition.y, 50);
  frames(5);
  auto frame = [&](int n) { return std::to_string(f0 + n); };
  // "second" and "complete" share frame 6: a callback at the very end of the timeline runs before
  // onComplete.
  EXPECT_EQ(log,
            (std::vector<std::string>{"first@" + frame(2) + " x=100", "second@" + frame(6) + " x=0",
                                      "complete@" + frame(6) + " x=0"}));
}

}  // namespace
}  // namespace morvane::engine::testing
