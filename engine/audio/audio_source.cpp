/*
 * Simulates playback by moving a time value along the clip each frame. play and playDelayed reset
 * the state, onUpdate feeds the frame's step to advance, and advance ends or wraps the clip. For a
 * streamed clip, the changes of position also seek it, so its reader is asked for the frames that
 * time passes over.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime.h"

namespace morvane::engine {

void AudioSource::setVolume(float v) {
  volume_ = std::clamp(v, 0.0f, 1.0f);
}

void AudioSource::play() {
  playDelayed(0);
}

void AudioSource::playDelayed(double delay) {
  if (!clip) return;
  playing_ = true;
  paused_ = false;
  time_ = 0;
  delay_ = std::max(delay, 0.0);
  // The frame that starts a sound does not advance it: it is heard from the next frame.
  startedFrame_ = currentFrameCount();
  ++playCount_;
  if (clip->streamed()) clip->seek(0);
}

void AudioSource::stop() {
  playing_ = false;
  paused_ = false;
  time_ = 0;
  delay_ = 0;
}

void AudioSource::pause() {
  // Pausing a stopped source does nothing, so paused_ is set only during playback.
  if (playing_) paused_ = true;
}

void AudioSource::unPause() {
  paused_ = false;
}

void AudioSource::setTime(double seconds) {
  const double length = clip ? clip->length() : 0;
  time_ = std::clamp(seconds, 0.0, length);
  if (clip && clip->streamed()) clip->seek(static_cast<long long>(time_ * clip->frequency() + 0.5));
}

void AudioSource::advance(double seconds) {
  if (!playing_ || paused_ || !clip) return;
  // A negative pitch moves time forward at the same rate as the positive one.
  seconds *= std::fabs(pitch);
  if (delay_ > 0) {
    // What the delay leaves of a step still counts: a delay of 0.03 against a step of 0.05 puts
    // 0.02 into time_.
    const double used = std::min(delay_, seconds);
    delay_ -= used;
    seconds -= used;
  }
  time_ += seconds;
  const double length = clip->length();
  // A streamed clip is asked for what was played (to its end, then from the start on a loop).
  const auto frameAt = [&](double t) {
    return static_cast<long long>(std::min(t, length) * clip->frequency() + 0.5);
  };
  if (clip->streamed()) clip->readTo(frameAt(time_));
  if (time_ < length) return;
  if (loop && length > 0) {
    // With a length of 2, a time of 2.5 wraps to 0.5. The stream was already read to its end
    // above, so it restarts at 0 and reads half a second.
    time_ = std::fmod(time_, length);
    if (clip->streamed()) {
      clip->seek(0);
      clip->readTo(frameAt(time_));
    }
  } else {
    playing_ = false;
    time_ = 0;
  }
}

void AudioSource::onStart() {
  // A source already started by a script is left alone, so its time and play count are not reset.
  if (playOnAwake && !playing_) play();
}

void AudioSource::onUpdate() {
  if (startedFrame_ == currentFrameCount()) return;
  if (Runtime* rt = Runtime::currentOrNull()) advance(rt->time().unscaledDeltaTime);
}

void AudioSource::onDisable() {
  stop();
}

}  // namespace morvane::engine
