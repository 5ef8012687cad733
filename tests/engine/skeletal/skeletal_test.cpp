/*
 * Checks skeletal animation from its JSON to the pixels on screen. SkeletonData holds the parsed
 * bones, slots, animations and packed images, AnimationState moves tracks through time and reports
 * callbacks, and Skeleton holds the pose that results. The plain tests drive these by hand, while
 * the fixture tests go through SkeletonGraphic, which does the same work on each update and builds
 * the mesh. Apart from the malformed-data and bingo tests, the expected values are worked out from
 * the small skeleton in kChain. Angles are in degrees and y points up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/assets/image_info.h"
#include "engine/render/snapshot.h"
#include "engine/scene.h"
#include "engine/skeletal/animation_state.h"
#include "engine/skeletal/skeleton.h"
#include "engine/skeletal/skeleton_data.h"
#include "engine/skeletal/skeleton_graphic.h"
#include "engine/template/scene_template.h"
#include "engine/ui/sprite.h"
#include "engine/ui/ui_template_components.h"
#include "tests/engine/ui/ui_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace morvane::engine::skeletal {
namespace {

// Solid-colour images by name, as a bundle's sprites.
class Images {
 public:
  // The three widths differ (6, 2 and 3), so the atlas test can tell the images apart by size as
  // well as by colour.
  Images() {
    add("red", 6, 2, {1, 0, 0, 1});
    add("green", 2, 2, {0, 1, 0, 1});
    add("blue", 3, 3, {0, 0, 1, 1});
  }
  void add(const std::string& name, int w, int h, Color c) {
    auto t = std::make_shared<Texture>(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) t->setPixel(x, y, c);
    sprites_[name] = Sprite::fromTexture(name, t);
  }
  // The returned function refers to this object, which must therefore outlive it. An unknown name
  // gives null, which the parser reports as an image that is not a sprite.
  SkeletonData::ImageLookup lookup() const {
    return [this](std::string_view name) -> std::shared_ptr<Sprite> {
      auto it = sprites_.find(std::string(name));
      return it == sprites_.end() ? nullptr : it->second;
    };
  }

 private:
  std::map<std::string, std::shared_ptr<Sprite>> sprites_;
};

// A two-bone chain: "arm" 10 along x from "root". "swing" turns the root by 90 over a second,
// the arm by 90 over its first half and moves it by (4, 2); the hand shows "blue" from 0.5.
constexpr const char* kChain = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10}],
  "slots": [
    {"name": "body", "bone": "root", "attachment": "red",
     "attachments": {"red": {"image": "red", "x": 30, "width": 60, "height": 20}}},
    {"name": "hand", "bone": "arm", "attachment": "green",
     "attachments": {"green": {"image": "green", "x": 10, "width": 20, "height": 20},
                     "blue": {"image": "blue"}}}],
  "animations": {
    "swing": {"duration": 1,
      "bones": {"root": {"rotate": [[0, 0], [1, 90]]},
                "arm": {"rotate": [[0, 0], [0.5, 90]], "translate": [[0, 0, 0], [1, 4, 2]]}},
      "slots": {"hand": {"attachment": [[0, "green"], [0.5, "blue"]]}}},
    "a": {"duration": 1, "events": [{"time": 0.5, "name": "hit", "frame": 7}]},
    "b": {"duration": 0.5, "events": [{"time": 0.25, "name": "tick"}]},
    "c": {"duration": 2},
    "up": {"duration": 1, "bones": {"root": {"rotate": [[0, 90]]}, "arm": {"rotate": [[0, -90]]}}}
  }})";

std::shared_ptr<SkeletonData> chain(const Images& images) {
  // A failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
  // value; callers get null and check for it before they go on.
  auto data = SkeletonData::parse(kChain, "bundles/emoji/Chain.skel.json", images.lookup());
  EXPECT_TRUE(data.ok()) << data.error();
  return data.ok() ? data.value() : nullptr;
}

TEST(SkeletalPose, TwoBoneChainAtTimesLoopingAndHeldAtTheEnd) {
  Images images;
  auto data = chain(images);
  ASSERT_TRUE(data);
  struct Case {
    float time;
    bool loop;
    float rootRotation;
    Vec2 arm;  // world position: R(root) (10 + 4 t, 2 t)
    float armWorldRotation;
    const char* hand;
  };
  // At 0.25 s the root has turned 22.5 degrees, which is pi / 8. The arm's offset is then (10 + 4
  // * 0.25, 2 * 0.25) = (11, 0.5), and turning it by that angle gives the x and y of the rows that
  // use these two.
  const float c22 = std::cos(std::numbers::pi_v<float> / 8),
              s22 = std::sin(std::numbers::pi_v<float> / 8);
  // Sine and cosine of 45 degrees, the root's angle at 0.5 s. The arm's offset (12, 1) turns into
  // (12h - h, 12h + h) = (11h, 13h).
  const float h = std::numbers::sqrt2_v<float> / 2;
  // The arm's rotation is its own plus the root's: 45 + 22.5 = 67.5 at 0.25 s and 90 + 90 = 180 at
  // the end. Time 1.25 is given twice: without looping it holds the last pose, with looping it
  // wraps to 0.25 and repeats that row, green hand included.
  const Case cases[] = {
      {0, false, 0, {10, 0}, 0, "green"},
      {0.25f, false, 22.5f, {11 * c22 - 0.5f * s22, 11 * s22 + 0.5f * c22}, 67.5f, "green"},
      {0.5f, false, 45, {11 * h, 13 * h}, 135, "blue"},
      {1, false, 90, {-2, 14}, 180, "blue"},
      {1.25f, false, 90, {-2, 14}, 180, "blue"},  // held at the end
      {1.25f, true, 22.5f, {11 * c22 - 0.5f * s22, 11 * s22 + 0.5f * c22}, 67.5f, "green"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("time " + std::to_string(c.time) + (c.loop ? " looping" : ""));
    // Each case gets a fresh skeleton and state, so no pose is carried over from the row before.
    Skeleton skeleton(data);
    AnimationState state(data);
    ASSERT_TRUE(state.setAnimation(0, "swing", c.loop));
    // The order matters: update moves the track time, apply writes the bones' local values and the
    // attachments, and updateWorldTransform derives from those the world values read below.
    state.update(c.time);
    state.apply(skeleton);
    skeleton.updateWorldTransform();
    const Bone& root = *skeleton.findBone("root");
    const Bone& arm = *skeleton.findBone("arm");
    EXPECT_NEAR(root.worldRotation(), c.rootRotation, 1e-3);
    EXPECT_NEAR(arm.worldPosition().x, c.arm.x, 1e-3);
    EXPECT_NEAR(arm.worldPosition().y, c.arm.y, 1e-3);
    // 180 and -180 are the same angle and rounding decides which is reported, so the negative one
    // is moved up a full turn before it is compared.
    const float r = arm.worldRotation() < -179.9f ? arm.worldRotation() + 360 : arm.worldRotation();
    EXPECT_NEAR(r, c.armWorldRotation, 1e-3);
    ASSERT_TRUE(skeleton.findSlot("hand")->attachment);
    EXPECT_EQ(skeleton.findSlot("hand")->attachment->name, c.hand);
  }
}

// Every callback of the state, as "kind animation" lines.
std::vector<std::string>& record(AnimationState& state, std::vector<std::string>& log) {
  // Makes one callback per kind of notice. The inner lambda refers to the caller's log itself, so
  // it stays valid after this helper has returned.
  auto line = [&log](const char* kind) {
    return
        [&log, kind](TrackEntry& e) { log.push_back(std::string(kind) + " " + e.animationName()); };
  };
  state.onStart = line("start");
  state.onInterrupt = line("interrupt");
  state.onEnd = line("end");
  state.onComplete = line("complete");
  state.onDispose = line("dispose");
  state.onEvent = [&log](TrackEntry& e, const EventKey& k) {
    log.push_back("event " + e.animationName() + " " + k.name + " " + std::to_string(k.frame));
  };
  return log;
}

TEST(SkeletalState, QueuedEntriesAndCallbacksComeInTheOrderThingsHappen) {
  Images images;
  auto data = chain(images);
  ASSERT_TRUE(data);
  AnimationState state(data);
  std::vector<std::string> log;
  record(state, log);
  TrackEntry* a = state.setAnimation(0, "a", false);
  ASSERT_TRUE(a);
  // An entry's own listener is called before the listener of the state, as the log further down
  // shows.
  a->onComplete = [&log](TrackEntry&) { log.push_back("own complete a"); };
  // A delay of 0 means right after the entry before it, and is replaced by the actual wait: "a"
  // lasts 1 s, so the delay reads 1.
  TrackEntry* b = state.addAnimation(0, "b", true, 0);  // after a's duration
  ASSERT_TRUE(b);
  EXPECT_FLOAT_EQ(b->delay, 1);
  EXPECT_EQ(a->next(), b);
  EXPECT_TRUE(log.empty()) << "callbacks wait for the next update";

  // The event key at 0.5 s has been passed, so it is reported together with the start that was
  // still waiting.
  state.update(0.6f);
  EXPECT_EQ(log, (std::vector<std::string>{"start a", "event a hit 7"}));
  log.clear();
  state.update(0.6f);  // a completes at 1.0, b takes the remaining 0.2 s
  EXPECT_EQ(log, (std::vector<std::string>{"own complete a", "complete a", "end a", "dispose a",
                                           "start b"}));
  ASSERT_EQ(state.current(0), b);
  // The time left over from "a" is handed on: 1.2 s in all less its 1 s. No interrupt was logged,
  // since "a" ran to its end.
  EXPECT_NEAR(b->trackTime, 0.2, 1e-5);
  log.clear();
  state.update(0.6f);  // 0.2 -> 0.8: the tick at 0.25, a loop at 0.5, the tick again at 0.75
  // The tick has no frame in the JSON, but the loaded key carries 8.
  EXPECT_EQ(log, (std::vector<std::string>{"event b tick 8", "complete b", "event b tick 8"}));
  // The track time runs on to 0.8 while the time within the animation wraps at its duration: 0.8 -
  // 0.5 = 0.3.
  EXPECT_NEAR(b->animationTime(), 0.3, 1e-5);
  log.clear();

  // Replaced twice before an update: each replaced entry is interrupted, ended and disposed;
  // the queued one that never started is only disposed.
  state.setAnimation(0, "c", false);
  // Queued behind "c", and dropped when "c" is replaced on the next line.
  state.addAnimation(0, "a", false, 0.5f);
  state.setAnimation(0, "b", false);
  // A step of zero delivers the waiting callbacks without moving any track.
  state.update(0);
  EXPECT_EQ(log,
            (std::vector<std::string>{"interrupt b", "end b", "dispose b", "start c", "interrupt c",
                                      "end c", "dispose c", "dispose a", "start b"}));
  log.clear();
  // Clearing a track ends and disposes the entry without an interrupt, because nothing takes its
  // place.
  state.clearTrack(0);
  state.update(0);
  EXPECT_EQ(log, (std::vector<std::string>{"end b", "dispose b"}));
  EXPECT_EQ(state.current(0), nullptr);
}

TEST(SkeletalState, AnEntryAddedToAnEmptyTrackWaitsForItsDelay) {
  Images images;
  auto data = chain(images);
  ASSERT_TRUE(data);
  Skeleton skeleton(data);
  AnimationState state(data);
  // There is no earlier entry to wait for, so the delay counts from now.
  TrackEntry* e = state.addAnimation(0, "swing", false, 0.5f);
  ASSERT_TRUE(e);
  state.update(0.25f);
  state.apply(skeleton);
  skeleton.updateWorldTransform();
  EXPECT_NEAR(skeleton.findBone("root")->worldRotation(), 0, 1e-4) << "still waiting";
  // 0.75 s have passed and 0.5 s of them were the delay. The root turns 90 degrees in a second, so
  // 0.25 s gives 22.5.
  state.update(0.5f);  // 0.25 s into the animation
  state.apply(skeleton);
  skeleton.updateWorldTransform();
  EXPECT_NEAR(skeleton.findBone("root")->worldRotation(), 22.5, 1e-3);
}

// Hears key-frame events on its object, as a script relay does.
struct FrameRecorder : Component, KeyFrameEventReceiver {
  // It asks for no frame hooks, since key-frame events are all it listens to.
  FrameRecorder() : Component(FrameHooks::None) {}
  void onKeyFrameEvent(std::string_view name, int frame) override {
    heard.push_back(std::string(name) + "@" + std::to_string(frame));
  }
  std::vector<std::string> heard;
};

class SkeletonGraphicTest : public testing::UITest {
 protected:
  // The element has its skeleton set before it is returned, so callers can use animationState()
  // straight away. All graphics of a test share the one data object.
  SkeletonGraphic& graphic(const char* name, SceneObject* parent = nullptr) {
    auto& g = element(name, {200, 200}, {}, parent).sceneObject().addComponent<SkeletonGraphic>();
    g.setSkeletonData(data_);
    return g;
  }
  Images images_;
  // Must stay below images_: members are initialised in the order they are declared, and the
  // skeleton is parsed with those images.
  std::shared_ptr<SkeletonData> data_ = chain(images_);
};

TEST_F(SkeletonGraphicTest, TimeScalesMultiply) {
  struct Case {
    float graphic, state, entry, delta, trackTime;
  };
  // The track moves by the product of the step and the three scales: 0.1 * 3 * 2 * 1 = 0.6, and
  // 0.25 * 0.5 * 1 * 4 = 0.5. A zero anywhere holds it still.
  const Case cases[] = {{1, 1, 1, 0.1f, 0.1f},
                        {1, 2, 0.5f, 0.1f, 0.1f},
                        {3, 2, 1, 0.1f, 0.6f},
                        {1, 0, 1, 0.1f, 0},
                        {0.5f, 1, 4, 0.25f, 0.5f}};
  for (const Case& c : cases) {
    SkeletonGraphic& g = graphic("Emoji");
    g.timeScale = c.graphic;
    g.animationState()->timeScale = c.state;
    TrackEntry* e = g.animationState()->setAnimation(0, "c", true);
    e->timeScale = c.entry;
    g.update(c.delta);
    EXPECT_NEAR(e->trackTime, c.trackTime, 1e-5)
        << "scales " << c.graphic << " x " << c.state << " x " << c.entry;
  }
}

TEST_F(SkeletonGraphicTest, AdvancesOnTheFrameClockAndRelaysKeyFrameEventsToItsObject) {
  SkeletonGraphic& g = graphic("Emoji");
  // The relay sits on the same object as the graphic, which is how the events reach it.
  auto& relay = g.sceneObject().addComponent<FrameRecorder>();
  TrackEntry* e = g.animationState()->setAnimation(0, "a", true);
  frames(30);  // 0.6 s at 50 frames a second
  EXPECT_NEAR(e->trackTime, 0.6, 1e-4);
  EXPECT_EQ(relay.heard, (std::vector<std::string>{"hit@7"}));
  // The track is now at 1.6 s, so the key at 0.5 has been passed once more, at 1.5 in the second
  // loop.
  frames(50);
  EXPECT_EQ(relay.heard, (std::vector<std::string>{"hit@7", "hit@7"}));
}

TEST_F(SkeletonGraphicTest, CallbacksAreReleasedWhenTheGraphicIsDestroyed) {
  SkeletonGraphic& g = graphic("Emoji");
  // Every callback below keeps a copy of this pointer, so its use count tells how many of them are
  // still alive.
  auto token = std::make_shared<int>(0);
  int calls = 0;
  TrackEntry* e = g.animationState()->setAnimation(0, "b", true);
  e->onComplete = [token, &calls](TrackEntry&) { ++calls; };
  g.animationState()->onEvent = [token](TrackEntry&, const EventKey&) {};
  g.onUpdateWorld = [token](Skeleton&) {};
  frames(30);
  // 0.6 s of a 0.5 s loop complete it once.
  EXPECT_EQ(calls, 1);
  // The test's own pointer and the three callbacks.
  EXPECT_EQ(token.use_count(), 4);
  g.sceneObject().destroy();
  // Destruction waits for the end of a frame, so one has to run before the callbacks are gone.
  frames(1);
  EXPECT_EQ(token.use_count(), 1);
}

TEST_F(SkeletonGraphicTest, BoneCallbacksSeeThePoseAndMayChangeIt) {
  SkeletonGraphic& g = graphic("Emoji");
  g.animationState()->setAnimation(0, "up", false);
  std::vector<std::string> order;
  g.onUpdateLocal = [&](Skeleton& s) {
    order.push_back("local");
    EXPECT_NEAR(s.findBone("root")->rotation, 90, 1e-4);  // the animation's value is set
    // Written after the animation and before the world transforms, so the longer arm already
    // counts in the next callback: with the root turned by 90 it lies at (0, 20).
    s.findBone("arm")->x = 20;                            // a script lengthens the arm
  };
  g.onUpdateWorld = [&](Skeleton& s) {
    order.push_back("world");
    EXPECT_NEAR(s.findBone("arm")->worldPosition().y, 20, 1e-4);
    s.findBone("root")->rotation = 0;  // recomputed after this callback
  };
  g.onUpdateComplete = [&](Skeleton& s) {
    order.push_back("complete");
    // With the root turned back to 0 the arm lies at (20, 0), which shows that the change made in
    // the world callback was taken in.
    EXPECT_NEAR(s.findBone("arm")->worldPosition().x, 20, 1e-4);
  };
  // "up" has a single key per bone, at time 0, so the size of the step does not affect the pose.
  g.update(0.1f);
  EXPECT_EQ(order, (std::vector<std::string>{"local", "world", "complete"}));
}

TEST_F(SkeletonGraphicTest, CallbacksMayReplaceThemselvesAndTheDataTheyRunOn) {
  SkeletonGraphic& g = graphic("Emoji");
  TrackEntry* e = g.animationState()->setAnimation(0, "b", true);
  int completions = 0, replacedCalls = 0;
  bool dataReplaced = false;
  e->onComplete = [&](TrackEntry& entry) {
    ++completions;
    // Replaces the function that is running at this moment. The new one must not be called for the
    // completion being reported.
    entry.onComplete = [&](TrackEntry&) { ++replacedCalls; };
  };
  g.animationState()->onComplete = [&](TrackEntry&) {
    // The state and skeleton this runs on go; the new ones keep the listeners.
    if (!dataReplaced) g.setSkeletonData(data_);
    // Later completions leave the data alone; otherwise the second update below would end with an
    // empty track again.
    dataReplaced = true;
  };
  g.onUpdateLocal = [&](Skeleton&) { g.onUpdateLocal = nullptr; };
  // Passes b's 0.5 s and so sets off the whole chain above. The entry e belongs to the state that
  // is replaced on the way and must not be used afterwards.
  g.update(0.6f);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(replacedCalls, 0);
  ASSERT_TRUE(g.animationState());
  // Setting even the same data builds a new state, with nothing playing on it.
  EXPECT_EQ(g.animationState()->current(0), nullptr) << "a fresh state";
  EXPECT_TRUE(g.animationState()->onComplete);
  // The callback still ran in the update that swapped the data, and could clear itself from
  // within.
  EXPECT_FALSE(g.onUpdateLocal);
  g.animationState()->setAnimation(0, "b", false);
  g.update(0.6f);
  ASSERT_TRUE(g.animationState()->current(0));
  // An entry that does not loop stays current after it completes.
  EXPECT_TRUE(g.animationState()->current(0)->isComplete());
}

TEST_F(SkeletonGraphicTest, InstantiatedCopiesHaveTheirOwnState) {
  SkeletonGraphic& proto = graphic("Emoji");
  proto.sceneObject().localScale = {0.6f, 0.6f, 1};
  proto.animationState()->setAnimation(0, "c", true);
  // Moves the original off zero, so that the copy can be seen to take over the track time as well.
  proto.update(0.5f);
  SceneObject& line = element("Line", {400, 50}).sceneObject();
  SkeletonGraphic& copy = proto.instantiate(&line);
  EXPECT_EQ(copy.sceneObject().parent(), &line);
  EXPECT_EQ(copy.sceneObject().localScale, proto.sceneObject().localScale);
  // The parsed data is shared between the two; only the state is separate.
  EXPECT_EQ(copy.skeletonData(), proto.skeletonData());
  ASSERT_NE(copy.animationState(), proto.animationState());
  ASSERT_TRUE(copy.animationState()->current(0));
  EXPECT_EQ(copy.animationState()->current(0)->animationName(), "c");
  EXPECT_NEAR(copy.animationState()->current(0)->trackTime, 0.5, 1e-5);
  // From here on only the copy changes, and the original must keep both its animation and its
  // time.
  copy.animationState()->setAnimation(0, "a", false);
  copy.update(0.25f);
  EXPECT_EQ(proto.animationState()->current(0)->animationName(), "c");
  EXPECT_NEAR(proto.animationState()->current(0)->trackTime, 0.5, 1e-5);
}

TEST_F(SkeletonGraphicTest, AnAnimationTheSkeletonLacksIsALogLineAndChangesNothing) {
  SkeletonGraphic& g = graphic("Emoji");
  TrackEntry* playing = g.animationState()->setAnimation(0, "a", true);
  morvane::testing::LogCapture log;
  EXPECT_EQ(g.animationState()->setAnimation(0, "wink", true), nullptr);
  EXPECT_EQ(g.animationState()->addAnimation(0, "wink", true, 0), nullptr);
  EXPECT_EQ(g.animationState()->current(0), playing);
  // The message lists the animations the skeleton does have, in the order of the JSON, and the
  // next check looks for the name of its file.
  EXPECT_TRUE(log.contains("no animation \"wink\" (animations: swing, a, b, c, up)"));
  EXPECT_TRUE(log.contains("Chain.skel.json"));
}

TEST_F(SkeletonGraphicTest, TemplatesPlaceOneWithItsSkeletonAndStartingAnimation) {
  registerUITemplateComponents();
  const char* json = R"({"name": "Smiley", "rect": {"size": [50, 50]},
    "components": [{"type": "SkeletonGraphic",
      "fields": {"skeletonData": "Chain", "startingAnimation": "b", "timeScale": 2}}]})";
  // Sprites and skeletons are found through separate lookups; this one knows a single skeleton,
  // the "Chain" named in the fields.
  auto t = SceneTemplate::parse(json, "ui/Smiley", images_.lookup(), [this](std::string_view name) {
    return name == "Chain" ? data_ : nullptr;
  });
  ASSERT_TRUE(t.ok()) << t.error();
  SceneObject& o = t.value().instantiate(runtime_.scene(), canvasObject_);
  auto* g = o.getComponent<SkeletonGraphic>();
  ASSERT_TRUE(g && g->animationState());
  EXPECT_EQ(g->skeletonData(), data_);
  ASSERT_TRUE(g->animationState()->current(0));
  EXPECT_EQ(g->animationState()->current(0)->animationName(), "b");
  // The template says nothing about looping, so a starting animation loops by default.
  EXPECT_TRUE(g->animationState()->current(0)->loop);
  EXPECT_FLOAT_EQ(g->timeScale, 2);
}

// Pixel of a decoded PNG (rows from the top) at screen coordinates (rows from the bottom).
Color pixelAt(const DecodedImage& png, int x, int y) {
  // Four bytes a pixel, with the row flipped: in an image 1920 high, y = 0 is row 1919. The cast
  // comes first so that the product is computed in std::size_t.
  const std::size_t i = (static_cast<std::size_t>(png.height - 1 - y) * png.width + x) * 4;
  return {png.rgba[i] / 255.0f, png.rgba[i + 1] / 255.0f, png.rgba[i + 2] / 255.0f,
          png.rgba[i + 3] / 255.0f};
}

TEST_F(SkeletonGraphicTest, SnapshotDrawsThePosedAttachmentsWhereTheBonesPutThem) {
  SkeletonGraphic& g = graphic("Emoji");
  const float k = 4;  // the object's scale
  g.sceneObject().localScale = {k, k, 1};
  g.animationState()->setAnimation(0, "up", false);
  frames(1);
  // The graphic's pivot is the screen's centre. "up" turns the root by 90 and the arm back by
  // 90: the body (60 x 20, centred 30 along the root's x) stands on the pivot, x -10..10,
  // y 0..60; the arm sits at (0, 10), unturned, so the hand (20 x 20, centred 10 along it)
  // covers x 0..20, y 0..20, drawn over the body. All of it times the scale on screen.
  const int cx = 540, cy = 960;
  // Takes the centre of a screen pixel back to skeleton units. With a scale of 4, x = 79 gives
  // 19.875 and is inside the hand, x = 80 gives 20.125 and is outside. The hand is tested first
  // because it is drawn over the body; the rest is the black background.
  auto expected = [k](int x, int y) -> Color {
    const float px = (static_cast<float>(x) + 0.5f) / k, py = (static_cast<float>(y) + 0.5f) / k;
    if (px > 0 && px < 20 && py > 0 && py < 20) return {0, 1, 0, 1};
    if (px > -10 && px < 10 && py > 0 && py < 60) return {1, 0, 0, 1};
    return {0, 0, 0, 1};
  };
  morvane::testing::TempDir dir;
  const std::string path = (dir.path() / "skeleton.png").string();
  std::string error;
  ASSERT_TRUE(writeSnapshot(path, error)) << error;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto png = decodeImage(bytes.str());
  ASSERT_TRUE(png);
  int wrong = 0, coloured = 0;
  // The window reaches past the figure on all sides, so anything drawn outside it counts as wrong
  // too.
  for (int y = -100; y < 300; ++y)
    for (int x = -150; x < 150; ++x) {
      const Color want = expected(x, y), got = pixelAt(*png, cx + x, cy + y);
      // Counts what is expected and not what was drawn, so that an expectation of nothing but
      // background could not pass. Blue is left out because neither attachment on show has any.
      coloured += want.r + want.g > 0 ? 1 : 0;
      // The tolerance is about 5 of 255 levels in each channel.
      if (std::fabs(got.r - want.r) > 0.02f || std::fabs(got.g - want.g) > 0.02f ||
          std::fabs(got.b - want.b) > 0.02f)
        ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  // The body is 20 x 60 units, or 80 x 240 pixels. Half of the hand lies over it, so only x 10..20
  // adds to the count: 40 x 80 pixels.
  EXPECT_EQ(coloured, (80 * 240) + (40 * 80));
}

// One malformed skeleton: a label for test output, the JSON, and a piece of text the error must
// contain.
struct BadCase {
  const char* what;
  const char* json;
  const char* error;
};

TEST(SkeletalData, BadDataIsRefusedNamingTheFileWhatAndWhichValue) {
  Images images;
  const BadCase cases[] = {
      {"missing bone parent",
       R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "torso"}]})",
       "E.skel.json: bone \"arm\": parent \"torso\" is not a bone listed before it"},
      {"unknown attachment image",
       R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root",
           "attachments": {"smile": {"image": "smile_png"}}}]})",
       "E.skel.json: slot \"s\": attachment \"smile\": image \"smile_png\" is not a sprite"},
      {"negative duration",
       R"({"bones": [{"name": "root"}], "animations": {"laugh": {"duration": -1}}})",
       "E.skel.json: animation \"laugh\": duration must not be negative (got -1)"},
      {"key past the end",
       R"({"bones": [{"name": "root"}], "animations": {"laugh": {"duration": 1,
           "bones": {"root": {"rotate": [[0, 0], [2, 90]]}}}}})",
       "animation \"laugh\": bone \"root\": \"rotate\": key time 2 is outside the animation"},
      {"unknown bone in an animation",
       R"({"bones": [{"name": "root"}], "animations": {"laugh": {"duration": 1,
           "bones": {"head": {"rotate": [[0, 0]]}}}}})",
       "animation \"laugh\": bone \"head\" is not a bone of the skeleton"},
      {"misspelt key", R"({"bones": [{"name": "root", "rotaton": 5}]})",
       "bone \"root\": unknown key \"rotaton\" (did you mean \"rotation\"?)"},
      {"no bones", R"({"bones": []})", "\"bones\" must be a list of at least one bone"},
      {"default attachment not in the slot",
       R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root",
           "attachment": "wink"}]})",
       "slot \"s\": attachment \"wink\" is not one of the slot's attachments"},
      {"not JSON", R"({"bones": [)", "E.skel.json: not valid JSON"},
  };
  for (const BadCase& c : cases) {
    auto read = SkeletonData::parse(c.json, "bundles/emoji/E.skel.json", images.lookup());
    // Stops at the first case that is accepted, since there would be no error to read below.
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_NE(read.error().find(c.error), std::string::npos) << c.what << ": " << read.error();
  }
}

TEST(SkeletalData, ImagesArePackedIntoOneAtlasWithTheirOwnPixels) {
  Images images;
  auto data = chain(images);
  ASSERT_TRUE(data && data->atlas());
  // Each attachment's rectangle of the atlas holds its image's colour, edge to edge.
  for (const SlotData& slot : data->slots())
    for (const AttachmentData& a : slot.attachments) {
      const Texture& atlas = *data->atlas();
      // The uv rectangle holds two opposite corners as fractions of the atlas. Rounding is needed
      // because a product such as 2.9999 would be cut to 2 by the cast alone.
      const int x0 = static_cast<int>(std::lround(a.uv.x * atlas.width()));
      const int y0 = static_cast<int>(std::lround(a.uv.y * atlas.height()));
      const int x1 = static_cast<int>(std::lround(a.uv.z * atlas.width()));
      const int y1 = static_cast<int>(std::lround(a.uv.w * atlas.height()));
      const Color want = a.image == "red"     ? Color{1, 0, 0, 1}
                         : a.image == "green" ? Color{0, 1, 0, 1}
                                              : Color{0, 0, 1, 1};
      // The width in the atlas is the image's own, not the one the attachment is drawn with: red
      // is 6 texels wide though its attachment says 60.
      EXPECT_EQ(x1 - x0, a.image == "red" ? 6 : a.image == "green" ? 2 : 3) << a.name;
      // Goes one texel past the rectangle on each side, 8 columns for the 6 of red. Filtering at
      // an edge blends in the texel next to it, which would otherwise let a neighbouring image
      // show.
      for (int y = y0 - 1; y <= y1; ++y)  // the border repeats the edge
        for (int x = x0 - 1; x <= x1; ++x) EXPECT_EQ(atlas.getPixel(x, y), want) << a.name;
    }
  EXPECT_EQ(data->findSlot("hand"), 1);
  // "blue" gives no width in the JSON, so the image's 3 is used.
  EXPECT_FLOAT_EQ(data->slots()[1].findAttachment("blue")->width, 3) << "the image's own size";
}

// The emoji skeleton of the bingo example, read with its images as the bundle holds them.
std::shared_ptr<SkeletonData> bingoEmoji() {
  const std::filesystem::path folder =
      std::filesystem::path(MORVANE_SOURCE_DIR) / "examples/bingo/content/bundles/emoji";
  // Reads each picture when the parser asks for it. A missing file gives null, so it turns up as a
  // parse error that names the image.
  auto images = [&](std::string_view name) -> std::shared_ptr<Sprite> {
    const auto file = folder / (std::string(name) + ".png");
    if (!std::filesystem::exists(file)) return nullptr;
    return Sprite::fromImage(std::string(name), morvane::testing::readFile(file));
  };
  auto data = SkeletonData::parse(morvane::testing::readFile(folder / "Emoji.skel.json"),
                                  "Emoji.skel.json", images);
  EXPECT_TRUE(data.ok()) << data.error();
  return data.ok() ? data.value() : nullptr;
}

TEST_F(SkeletonGraphicTest, TheBingoEmojiPlayEachAnimationInsideTheirBox) {
  auto emoji = bingoEmoji();
  ASSERT_TRUE(emoji);
  // The names used for the size limits below must exist, or a renamed animation would be held to
  // the wrong box.
  for (const char* name : {"laugh", "bingo", "jackpot", "applause", "fireworks"})
    EXPECT_TRUE(emoji->findAnimation(name)) << name;
  // The quads of normal emoji stay in a 60 x 60 box around the pivot, wide ones in 170 x 70, at
  // every tenth of a second; each shows something.
  const std::set<std::string> wide = {"bingo", "jackpot", "applause", "fireworks"};
  SkeletonGraphic& g = graphic("Emoji");
  // Replaces the two-bone skeleton that the helper has set.
  g.setSkeletonData(emoji);
  for (const std::string& name : emoji->animationNames()) {
    g.animationState()->setAnimation(0, name, true);
    // Half the width and height of the box, as positions are measured from the pivot: 170 x 70
    // gives 85 and 35, 60 x 60 gives 30 and 30.
    const float hw = wide.count(name) ? 85 : 30, hh = wide.count(name) ? 35 : 30;
    for (int step = 0; step < 15; ++step) {
      // The first step does not advance, so the pose at time 0 is checked as well; the last one is
      // at 1.4 s.
      g.update(step == 0 ? 0 : 0.1f);
      const Mesh mesh = g.buildMesh();
      // An empty mesh would pass the limits below without anything having been compared.
      ASSERT_FALSE(mesh.vertices.empty()) << name;
      for (const UIVertex& v : mesh.vertices) {
        EXPECT_LE(std::fabs(v.position.x), hw) << name << " at step " << step;
        EXPECT_LE(std::fabs(v.position.y), hh) << name << " at step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace morvane::engine::skeletal
