#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/component.h"

namespace morvane::engine {

// Plays a clip without a sound device: its state (playing, paused, time) is exact and advances
// with the frames' unscaled time, so tests can see what plays. A clip that is not looping stops
// at its end (time back to 0); a looping one wraps.
class AudioSource : public Component {
 public:
  AudioSource() : Component(FrameHooks::Update) {}
  std::string typeName() const override { return "AudioSource"; }

  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  bool mute = false;
  bool playOnAwake = false;
  float volume() const { return volume_; }
  void setVolume(float v);
  float pitch = 1;

  void play();
  void playDelayed(double delay);
  void stop();
  void pause();
  void unPause();
  bool isPlaying() const { return playing_ && !paused_; }
  bool isPaused() const { return paused_; }
  double time() const { return time_; }
  void setTime(double seconds);
  // How many times playing has started (plays and restarts), for tests and logs.
  int playCount() const { return playCount_; }
  // The frame's time step advances playback (the update does this).
  void advance(double seconds);

 protected:
  void onStart() override;
  void onUpdate() override;
  void onDisable() override;

 private:
  float volume_ = 1;
  bool playing_ = false;
  bool paused_ = false;
  double time_ = 0;
  double delay_ = 0;
  std::int64_t startedFrame_ = -1;
  int playCount_ = 0;
};

}  // namespace morvane::engine
