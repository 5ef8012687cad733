/*
 * Makes clips either from an audio file's header or from a reader callback that supplies samples.
 * Callback clips share one read position, readFrame_: seek moves it and readTo pulls blocks until
 * it reaches a target. create uses the same pair to fill a clip that is not streamed.
 */
#include "engine/audio/audio_clip.h"

#include <algorithm>

#include "engine/assets/asset.h"
#include "engine/assets/audio_info.h"
#include "engine/engine_log.h"

namespace morvane::engine {

std::shared_ptr<AudioClip> AudioClip::fromBytes(std::string name, std::string_view bytes) {
  auto info = readAudioInfo(bytes, name);
  if (!info) {
    EngineLog::instance().warning(info.error());
    return nullptr;
  }
  return std::make_shared<AudioClip>(std::move(name), info.value().lengthSeconds(),
                                     info.value().channels, info.value().sampleRate);
}

std::shared_ptr<AudioClip> AudioClip::create(std::string name, int lengthSamples, int channels,
                                             int frequency, bool stream, PcmReader reader,
                                             PcmSetPosition setPosition) {
  if (lengthSamples <= 0 || channels <= 0 || frequency <= 0) return nullptr;
  // The length is kept in seconds and samples() rounds it back to frames, so 22050 frames at 44100
  // are stored as 0.5.
  auto clip = std::make_shared<AudioClip>(
      std::move(name), static_cast<double>(lengthSamples) / frequency, channels, frequency);
  clip->stream_ = stream;
  clip->reader_ = std::move(reader);
  clip->setPosition_ = std::move(setPosition);
  if (!stream) {
    clip->seek(0);
    std::vector<float> all;
    all.reserve(static_cast<std::size_t>(lengthSamples) * static_cast<std::size_t>(channels));
    // readTo replaces data_ with each block, so the blocks are gathered separately and put back
    // after the loop. A clip of 10000 frames takes blocks of 4096, 4096 and 1808.
    for (long long done = 0; done < lengthSamples; done = clip->readFrame_) {
      clip->readTo(std::min<long long>(lengthSamples, done + kReadBlockFrames));
      all.insert(all.end(), clip->data_.begin(), clip->data_.end());
    }
    clip->data_ = std::move(all);
  }
  return clip;
}

void AudioClip::seek(long long frame) {
  readFrame_ = std::max(frame, 0LL);
  if (setPosition_) setPosition_(static_cast<int>(readFrame_));
}

void AudioClip::readTo(long long frame) {
  // Targets past the end are cut to the clip's length; a target already passed reads nothing, as
  // only seek goes backwards.
  frame = std::min(frame, samples());
  // Blocks of at most kReadBlockFrames; the buffer keeps the last one read.
  while (readFrame_ < frame) {
    const long long frames = std::min<long long>(frame - readFrame_, kReadBlockFrames);
    // The block is zeroed first, so without a reader, or where it writes nothing, the samples are
    // silence.
    data_.assign(static_cast<std::size_t>(frames * channels_), 0.0f);
    if (reader_) reader_(data_);
    readFrame_ += frames;
  }
}

void AudioClip::releaseCallbacks() {
  reader_ = nullptr;
  setPosition_ = nullptr;
}

std::shared_ptr<AudioClip> AudioClip::fromAsset(const Asset& asset) {
  return fromBytes(asset.name(), asset.bytes());
}

}  // namespace morvane::engine
