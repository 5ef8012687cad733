/*
 * Steps the fixture's runtime frame by frame and checks how an AudioSource's position, playing
 * state and volume move with it. The position advances by frame time rather than by real playback,
 * so exact values can be expected. What matters most is when play() is called: between frames, the
 * next frame already counts, but during a frame, counting starts one frame later.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/tween/tweens.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane::engine::testing {
namespace {

class AudioSourceTest : public UITest {};

TEST_F(AudioSourceTest, AudioSourcesKeepExactTimeAndLoop) {
  SceneObject& o = runtime_.scene().create("Music");
  auto& source = o.addComponent<AudioSource>();
  // A frame adds 0.02 s, so the clip is still playing after three frames (0.06) and passes its end
  // in the fourth (0.08).
  source.clip = std::make_shared<AudioClip>("bgm", 0.07);
  source.play();  // between frames: the next frame is its first
  EXPECT_TRUE(source.isPlaying());
  frames(1);
  EXPECT_NEAR(source.time(), 0.02, 1e-9);
  frames(2);
  EXPECT_NEAR(source.time(), 0.06, 1e-9);
  frames(1);
  EXPECT_FALSE(source.isPlaying());  // not looping: stopped at the end
  EXPECT_DOUBLE_EQ(source.time(), 0);

  source.loop = true;
  source.play();
  frames(4);
  EXPECT_TRUE(source.isPlaying());
  EXPECT_NEAR(source.time(), 0.01, 1e-9);  // 0.08 wrapped at 0.07
  source.pause();
  frames(2);
  // Pausing keeps the position, so the frame after unPause() continues from 0.01 to 0.03.
  EXPECT_NEAR(source.time(), 0.01, 1e-9);
  EXPECT_FALSE(source.isPlaying());
  source.unPause();
  source.mute = true;  // muted still plays
  frames(1);
  EXPECT_NEAR(source.time(), 0.03, 1e-9);
  // Volume tweens and clamps.
  tweenVolume(source, 0, 0.04).setEase(Ease::Linear);
  frames(1);
  // One 0.02 s frame is half of the 0.04 s tween from 1 to 0.
  EXPECT_NEAR(source.volume(), 0.5f, 1e-5);
  source.setVolume(3);
  EXPECT_EQ(source.volume(), 1);
  source.stop();
  EXPECT_FALSE(source.isPlaying());
  // Counts the two play() calls; looping and unPause() add nothing.
  EXPECT_EQ(source.playCount(), 2);
}

TEST_F(AudioSourceTest, ASoundStartedDuringAFrameIsHeardFromTheNextOne) {
  // A component updated before the source starts it within the same frame.
  struct Starter : Component {
    AudioSource* source = nullptr;
    Starter() : Component(FrameHooks::Update) {}
    void onUpdate() override {
      if (source && !source->isPlaying() && source->playCount() == 0) source->play();
    }
  };
  SceneObject& o = runtime_.scene().create("Effects");
  auto& starter = o.addComponent<Starter>();
  auto& source = o.addComponent<AudioSource>();
  source.clip = std::make_shared<AudioClip>("ding", 1.0);
  starter.source = &source;
  frames(1);
  EXPECT_TRUE(source.isPlaying());
  EXPECT_DOUBLE_EQ(source.time(), 0);
  frames(1);
  EXPECT_NEAR(source.time(), 0.02, 1e-9);
}

}  // namespace
}  // namespace morvane::engine::testing
