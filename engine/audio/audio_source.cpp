#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime.h"

namespace morvane::engine {

namespace {
std::int64_t audioFrameNow() {
  Runtime* rt = Runtime::currentOrNull();
  return rt ? rt->time().frameCount : 0;
}
}  // namespace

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
  startedFrame_ = audioFrameNow();
  ++playCount_;
}

void AudioSource::stop() {
  playing_ = false;
  paused_ = false;
  time_ = 0;
  delay_ = 0;
}

void AudioSource::pause() {
  if (playing_) paused_ = true;
}

void AudioSource::unPause() {
  paused_ = false;
}

void AudioSource::setTime(double seconds) {
  const double length = clip ? clip->length() : 0;
  time_ = std::clamp(seconds, 0.0, length);
}

void AudioSource::advance(double seconds) {
  if (!playing_ || paused_ || !clip) return;
  seconds *= std::fabs(pitch);
  if (delay_ > 0) {
    const double used = std::min(delay_, seconds);
    delay_ -= used;
    seconds -= used;
  }
  time_ += seconds;
  const double length = clip->length();
  if (time_ < length) return;
  if (loop && length > 0) {
    time_ = std::fmod(time_, length);
  } else {
    playing_ = false;
    time_ = 0;
  }
}

void AudioSource::onStart() {
  if (playOnAwake && !playing_) play();
}

void AudioSource::onUpdate() {
  if (startedFrame_ == audioFrameNow()) return;
  if (Runtime* rt = Runtime::currentOrNull()) advance(rt->time().unscaledDeltaTime);
}

void AudioSource::onDisable() {
  stop();
}

}  // namespace morvane::engine
