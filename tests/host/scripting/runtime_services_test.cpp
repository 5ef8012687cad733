/*
 * Checks the panel, sound and timer managers inside a stepped engine, and the two object pools on
 * their own. Panels load from small bundles written to the temporary folder, while sounds and
 * timers depend only on frame time, at 60 frames a second. Managers do their first work on their
 * first frame, so a test has to step once before it relies on their starting state. Results are
 * read from script notes, play counts, tick counts and bundle reference counts.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/audio/audio_clip.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/preferences.h"
#include "src/resources/object_pool.h"
#include "src/resources/panel_manager.h"
#include "src/resources/scene_object_pool.h"
#include "src/resources/sound_manager.h"
#include "src/resources/timer_manager.h"
#include "src/scripting/lua_behaviour.h"
#include "tests/host/scripting/host_fixture.h"

namespace morvane {
namespace {

// Sets up two bundles, one holding the expected template and one without it. A panel called "Main"
// is looked up as MainPanel in main.brik, so the bundle and template names here must keep that
// pattern.
class PanelManagerTest : public testing::HostFixture {
 protected:
  PanelManagerTest() {
    engine::BundleWriter manifest;
    manifest.addManifest(
        engine::BundleManifest::fromDirect({{"main.brik", {}}, {"shop.brik", {}}}).value());
    // EXPECT is used throughout because the ASSERT macros return from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(manifest.write(dir_ / "PackageAssets").ok());
    engine::BundleWriter main;
    main.add("MainPanel", engine::AssetKind::Template,
             R"({"name":"MainPanel","children":[{"name":"Title"}]})");
    EXPECT_TRUE(main.write(dir_ / "main.brik").ok());
    engine::BundleWriter shop;  // no ShopPanel inside
    shop.add("Other", engine::AssetKind::Template, R"({"name":"Other"})");
    EXPECT_TRUE(shop.write(dir_ / "shop.brik").ok());
    bool ready = false;
    res_->Initialize("PackageAssets", [&] { ready = true; });
    EXPECT_TRUE(stepUntil([&] { return ready; }));
    panels_ = &addManager<PanelManager>(ManagerName::Panel);
    // The binder ties a new panel to its Lua table through a LuaBehaviour; the Awake and OnDestroy
    // notes in these tests come by way of it.
    panels_->SetPanelBinder(&LuaBehaviour::BindPanel);
    canvas_ = &runtime_.scene().create("Canvas");
    lua().set("canvas", canvas_);
    lua().set("panels", panels_);
    lua().doString(R"(
      Main = {}
      function Main:Awake(go) note("Awake:" .. go.name) end
      function Main:OnDestroy() note("OnDestroy") end
    )");
  }
  PanelManager* panels_ = nullptr;
  engine::SceneObject* canvas_ = nullptr;
};

// The second request arrives while the first is still loading and is dropped together with its
// callback, so "second" is never noted. One panel, one read of main.brik and one reference are the
// result.
TEST_F(PanelManagerTest, APanelIsMadeOnceUnderItsParentAndClosingReleasesItsBundle) {
  lua().doString(R"(
    panels:CreatePanel("Main", canvas, Main, function(go) note("made:" .. go.name) end)
    panels:CreatePanel("Main", canvas, Main, function(go) note("second") end)
  )");
  ASSERT_TRUE(stepUntil([&] { return panels_->panel("Main") != nullptr; }));
  // The panel exists at this point; the extra frames give a wrongly queued second copy time to
  // appear.
  step(2);
  EXPECT_EQ(calls(), "Awake:MainPanel,made:MainPanel");
  auto* panel = panels_->panel("Main");
  EXPECT_EQ(panel->parent(), canvas_);
  EXPECT_NE(panel->findChild("Title"), nullptr);
  EXPECT_EQ(res_->bundleReadCount(), 2u);  // the manifest and main.brik, once
  EXPECT_EQ(res_->referenceCount("main.brik"), 1);
  EXPECT_FALSE(panels_->isLoading("Main"));
  auto* behaviour = panel->getComponent<LuaBehaviour>();
  ASSERT_NE(behaviour, nullptr);
  EXPECT_EQ(behaviour->dict_abNames.at("main"), 1);

  // The second close finds no panel and does nothing, so there is one OnDestroy. The panel's
  // behaviour recorded "main" once, and destroying it releases that hold and closes the bundle.
  lua().doString("panels:ClosePanel('Main') panels:ClosePanel('Main')");
  step();
  EXPECT_EQ(panels_->panel("Main"), nullptr);
  EXPECT_EQ(calls(), "Awake:MainPanel,made:MainPanel,OnDestroy");
  EXPECT_FALSE(res_->referenceCount("main.brik").has_value());
}

TEST_F(PanelManagerTest, AMissingTemplateLeavesTheNameLoadingAndCallsNothing) {
  lua().doString("panels:CreatePanel('Shop', canvas, Main, function() note('made') end)");
  step(20);
  EXPECT_EQ(panels_->panel("Shop"), nullptr);
  EXPECT_TRUE(panels_->isLoading("Shop"));
  EXPECT_TRUE(log_.contains("no template ShopPanel in shop.brik"));
  // The name is still marked as loading, so this request is ignored as well: no callback and no
  // child on the canvas.
  lua().doString("panels:CreatePanel('Shop', canvas, Main, function() note('made') end)");
  step(5);
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(canvas_->childCount(), 0u);
}

TEST_F(PanelManagerTest, TheDownloadPanelAlreadyInTheSceneIsAdoptedAtOnce) {
  runtime_.scene().create("DownloadPanel", canvas_);
  lua().doString("panels:CreatePanel('Download', canvas, Main, function(go) note('made') end)");
  // The notes are read without stepping, because adopting an existing child needs no load: Awake
  // and the callback both run inside CreatePanel.
  EXPECT_EQ(calls(), "Awake:DownloadPanel,made");
  EXPECT_EQ(panels_->panel("Download"), &canvas_->child(0));
  // Clearing also destroys the adopted object, although the manager did not create it.
  lua().doString("panels:ClearPanels()");
  step();
  EXPECT_EQ(panels_->panelCount(), 0u);
  EXPECT_EQ(canvas_->childCount(), 0u);
}

class SoundManagerTest : public testing::HostFixture {
 protected:
  SoundManagerTest() {
    sound_ = &addManager<SoundManager>(ManagerName::Sound);
    step();  // the manager's first frame adds the music source
  }
  std::shared_ptr<engine::AudioClip> clip(const std::string& name, double length = 1.0) {
    return std::make_shared<engine::AudioClip>(name, length);
  }
  // Adding 0.5 rounds to the nearest whole frame, so 0.2 s is 12 frames and a product just under a
  // whole number does not lose one.
  void seconds(double s) { step(static_cast<int>(s * 60 + 0.5)); }
  SoundManager* sound_ = nullptr;
};

TEST_F(SoundManagerTest, RepeatedPlaysRestartOnlyNearTheEnd) {
  auto click = clip("Click");
  auto* source = sound_->Play(click, -1);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->sceneObject().name(), "Click");
  EXPECT_EQ(source->playCount(), 1);
  seconds(0.2);
  // Play by name returns true when the manager has dealt with the request, even if it leaves the
  // running sound alone. The play count shows whether it really restarted.
  EXPECT_TRUE(sound_->Play("Click", 0));
  EXPECT_EQ(source->playCount(), 1);  // 0.8 s left: more than 70 %
  seconds(0.2);
  EXPECT_TRUE(sound_->Play("Click", 0));
  EXPECT_EQ(source->playCount(), 2);  // 0.6 s left: restarted

  // A name registered as duplicate is refused by name while its source is still playing, and the
  // playing source is not touched.
  sound_->RegisterDuplicateSound("Coin");
  auto* coin = sound_->Play(clip("Coin"), -1);
  seconds(0.5);
  EXPECT_FALSE(sound_->Play("Coin", -1));  // the script plays another copy
  EXPECT_EQ(coin->playCount(), 1);
  // A name with no source gives false and a null clip gives a null source, so callers must check
  // both results.
  EXPECT_FALSE(sound_->Play("Unknown", -1));
  EXPECT_EQ(sound_->Play(std::shared_ptr<engine::AudioClip>(), -1), nullptr);
}

// Six 0.1 s clips have all ended after 0.2 s, or 12 frames. Recycling takes one source per frame,
// so the six further frames are enough to empty the queue whatever the timing of the first.
TEST_F(SoundManagerTest, FinishedSourcesAreRecycledOnePerFrameIntoASmallCache) {
  std::vector<engine::AudioSource*> sources;
  for (int i = 0; i < 6; ++i) sources.push_back(sound_->Play(clip("S" + std::to_string(i), 0.1)));
  auto* once = sound_->Play(clip("Once", 0.1), -2);
  EXPECT_EQ(sound_->pendingRecycleCount(), 6u);  // the one-shot is never tracked
  seconds(0.2);
  step(6);
  EXPECT_EQ(sound_->pendingRecycleCount(), 0u);
  EXPECT_EQ(sound_->cachedCount(), 5u);
  // One more frame lets the destruction of the surplus source take effect before the scene is
  // searched.
  step();
  // The sixth idle source was destroyed, the one-shot lives on untouched.
  int alive = 0;
  for (int i = 0; i < 6; ++i) alive += runtime_.scene().find("S" + std::to_string(i)) ? 1 : 0;
  EXPECT_EQ(alive, 5);
  EXPECT_NE(runtime_.scene().find("Once"), nullptr);
  EXPECT_EQ(once->playCount(), 1);
  // A cached clip is played again by name from its idle source.
  EXPECT_TRUE(sound_->Play("S0", -1));
  EXPECT_EQ(sound_->cachedCount(), 4u);
  EXPECT_EQ(sources[0]->playCount(), 2);
  // A new clip takes the first idle source.
  auto* reused = sound_->Play(clip("New"), -1);
  EXPECT_EQ(reused, sources[1]);
  EXPECT_EQ(reused->sceneObject().name(), "New");
}

// The name has to be registered before the clip is played. After 0.3 s the 0.1 s clip has ended,
// but its source is held apart from the cache and replays for the same name.
TEST_F(SoundManagerTest, PreservedClipsKeepTheirSource) {
  sound_->RegisterPreserveSound("Bingo");
  auto* source = sound_->Play(clip("Bingo", 0.1));
  seconds(0.3);
  EXPECT_EQ(sound_->preservedSource("Bingo"), source);
  EXPECT_EQ(sound_->cachedCount(), 0u);
  EXPECT_TRUE(sound_->Play("Bingo"));
  EXPECT_EQ(source->playCount(), 2);
}

// Volume is decided when music is started, from the stored preference and the last argument.
// Changing the preference alone does not touch music that is already set.
TEST_F(SoundManagerTest, BackgroundMusicFollowsTheStoredPreference) {
  auto* music = sound_->backgroundSource();
  ASSERT_NE(music, nullptr);
  ASSERT_TRUE(runtime_.preferences().setInt("Morvane_BackSound", 0).ok());
  EXPECT_FALSE(sound_->CanPlayBackSound());
  sound_->PlayBacksound("Music/Theme", true);
  EXPECT_FALSE(music->isPlaying());  // by name: not even started
  EXPECT_EQ(music->volume(), 0.f);
  auto theme = clip("Theme", 30);
  sound_->PlayBacksound(theme, true);
  EXPECT_TRUE(music->isPlaying());  // by clip: started, silent
  EXPECT_EQ(music->volume(), 0.f);
  ASSERT_TRUE(runtime_.preferences().setInt("Morvane_BackSound", 1).ok());
  sound_->PlayBacksound(theme, true);  // the same music: nothing changes
  EXPECT_EQ(music->volume(), 0.f);
  sound_->PlayBacksound(clip("Other", 30), true);
  EXPECT_EQ(music->volume(), 1.f);
  // A volume of 3 is held to 1.
  sound_->SetBGMVolume(3);
  EXPECT_EQ(music->volume(), 1.f);
  // The preference is on here, so the volume of 0 comes from passing false.
  sound_->PlayBacksound(std::shared_ptr<engine::AudioClip>(clip("Other", 30)), false);
  EXPECT_EQ(music->volume(), 0.f);
  // A clip missing from the built-in resources: nothing plays, nothing breaks.
  sound_->StopBackground();
  EXPECT_EQ(sound_->LoadAudioClip("Sounds/Missing"), nullptr);
}

class TimerManagerTest : public testing::HostFixture {
 protected:
  // The counters share one list by reference, so the order of names in it is the order of ticks
  // across timers.
  struct Counter : ITimerBehaviour {
    explicit Counter(std::string name, std::vector<std::string>& log) : name(name), log(log) {}
    void TimerUpdate() override { log.push_back(name); }
    std::string name;
    std::vector<std::string>& log;
  };
  std::shared_ptr<TimerInfo> info(const std::string& name) {
    return std::make_shared<TimerInfo>(name, std::make_shared<Counter>(name, ticks_));
  }
  std::vector<std::string> ticks_;
};

TEST_F(TimerManagerTest, TicksInOrderWithPauseAndRemovalAfterTheTick) {
  auto& timers = addManager<TimerManager>(ManagerName::Timer);
  auto a = info("a"), b = info("b");
  timers.AddTimerEvent(a);
  timers.AddTimerEvent(b);
  // Adding the same event again has no effect; otherwise the first tick would give three names
  // instead of two.
  timers.AddTimerEvent(a);
  step();  // first frame: the timer starts with interval 1 and ticks at once
  EXPECT_EQ(timers.Interval(), 1.f);
  EXPECT_EQ(ticks_, (std::vector<std::string>{"a", "b"}));
  // At 60 frames a second, 61 frames pass the one-second interval once, with a frame to spare for
  // rounding. Two timers and two ticks make four names.
  step(61);
  EXPECT_EQ(ticks_.size(), 4u);
  // A stopped event stays in the list but is passed over, so a remains at 2 while b reaches 3.
  timers.StopTimerEvent(a);
  step(61);
  EXPECT_EQ(ticks_.back(), "b");
  EXPECT_EQ(a->tick, 2);
  timers.ResumeTimerEvent(a);
  // Removal is a request that the next tick carries out: b is not ticked again, and the list is
  // down to one event afterwards.
  timers.RemoveTimerEvent(b);
  step(61);
  EXPECT_EQ(a->tick, 3);
  EXPECT_EQ(b->tick, 3);
  EXPECT_EQ(timers.events().size(), 1u);
  timers.StopTimer();
  // Two seconds would be two ticks if the timer were still running.
  step(120);
  EXPECT_EQ(a->tick, 3);
  timers.StartTimer(0.5f);
  EXPECT_EQ(a->tick, 4);  // at once
  step(31);
  EXPECT_EQ(a->tick, 5);
}

// A script table with a TimerUpdate function serves as a target just as a C++ object does. An
// interval set before the manager's first frame is lost, because starting the manager puts it back
// to 1.
TEST_F(TimerManagerTest, ScriptTablesAreTimerTargets) {
  auto& timers = addManager<TimerManager>(ManagerName::Timer);
  lua().set("timers", &timers);
  lua().doString(R"(
    local t = {}
    function t:TimerUpdate() note("tick") end
    info = Morvane.TimerInfo.New("Clock", t)
    timers:AddTimerEvent(info)
    timers.Interval = 0.25
  )");
  step();  // the manager's start sets the interval to 1 and ticks
  EXPECT_EQ(calls(), "tick");
  EXPECT_EQ(timers.Interval(), 1.f);
  lua().doString("timers.Interval = 0.25");
  EXPECT_EQ(timers.Interval(), 0.25f);
  lua().doString("timers:RemoveTimerEvent(info)");
  // At 0.25 s these frames cover several intervals, so the removed event would have been noted
  // again if it were still active.
  step(61);
  EXPECT_EQ(calls(), "tick");
  EXPECT_TRUE(timers.events().empty());
}

TEST(ObjectPools, GetReleaseAndSceneObjectPoolMessages) {
  // Created before the pools so that it catches the messages they log.
  testing::LogCapture log;
  std::vector<int> got;
  // The first callback runs on each Get; the release callback may be null.
  ObjectPool<int> pool([&](int& v) { got.push_back(v); }, nullptr);
  pool.Release(1);
  pool.Release(1);
  EXPECT_TRUE(log.contains("Internal error. Trying to destroy object that is already released"));
  // The double release is reported but the value is still stored twice, so 3 in total minus 2 idle
  // leaves 1 active.
  pool.countAll = 3;
  EXPECT_EQ(pool.countActive(), 1);
  EXPECT_EQ(pool.Get(), 1);
  EXPECT_EQ(got, (std::vector<int>{1}));

  engine::Runtime runtime;
  auto& root = runtime.scene().create("PoolRoot");
  auto prefab = std::make_shared<engine::SceneTemplate>(
      engine::SceneTemplate::parse(R"({"name":"Ball"})", "test").value());
  // Two inactive copies are made up front under the root. Once both are handed out, the next
  // request returns null and logs a message instead of making another.
  SceneObjectPool balls("balls", prefab, 2, 5, &root);
  EXPECT_EQ(root.childCount(), 2u);
  EXPECT_FALSE(root.child(0).activeSelf());
  auto* first = balls.NextAvailableObject();
  auto* second = balls.NextAvailableObject();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->activeSelf());
  EXPECT_EQ(balls.NextAvailableObject(), nullptr);
  EXPECT_TRUE(log.contains("No object available & cannot grow pool: balls"));
  // An object returned under another pool's name is refused with a message and stays out. Under
  // the right name it is deactivated and is the next one handed out.
  balls.ReturnObjectToPool("cards", first);
  EXPECT_TRUE(log.contains("Trying to add object to incorrect pool balls "));
  balls.ReturnObjectToPool("balls", first);
  EXPECT_FALSE(first->activeSelf());
  EXPECT_EQ(balls.NextAvailableObject(), first);
}

}  // namespace
}  // namespace morvane
