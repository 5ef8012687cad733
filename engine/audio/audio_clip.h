#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tracked.h"

namespace morvane::engine {

class Asset;

// A sound's name and length (read from a WAV or OGG Vorbis header); no samples are decoded, as
// nothing is heard.
class AudioClip : public Tracked {
 public:
  AudioClip(std::string name, double length, int channels = 2, int frequency = 44100)
      : name_(std::move(name)), length_(length), channels_(channels), frequency_(frequency) {}
  // Null when the asset's bytes are neither WAV nor OGG Vorbis (the reason is logged).
  static std::shared_ptr<AudioClip> fromAsset(const Asset& asset);
  static std::shared_ptr<AudioClip> fromBytes(std::string name, std::string_view bytes);

  // Fills a block of interleaved samples (frames × channels) from the start of its size.
  using PcmReader = std::function<void(std::vector<float>& data)>;
  // Hears the frame playback goes on from.
  using PcmSetPosition = std::function<void(int position)>;
  static constexpr int kReadBlockFrames = 4096;
  // A clip made from samples the scripts supply: lengthSamples frames of `channels` samples at
  // frequency. Without stream the reader fills the whole clip at once, in blocks of at most
  // kReadBlockFrames frames, after setPosition(0); with stream it is asked for the frames a
  // source plays as they are played (seek on play and on a time change). Null for a size that
  // is not positive.
  static std::shared_ptr<AudioClip> create(std::string name, int lengthSamples, int channels,
                                           int frequency, bool stream, PcmReader reader,
                                           PcmSetPosition setPosition);

  const std::string& name() const { return name_; }
  double length() const { return length_; }
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  long long samples() const { return static_cast<long long>(length_ * frequency_ + 0.5); }
  bool streamed() const { return stream_; }
  // A made clip's samples as read so far (a streamed clip keeps the last block).
  const std::vector<float>& data() const { return data_; }
  // A streamed clip: playback goes on from this frame / has played up to this frame.
  void seek(long long frame);
  void readTo(long long frame);
  long long readFrame() const { return readFrame_; }
  // Drops the reader and position functions (the scripts that gave them are gone).
  void releaseCallbacks();

 private:
  std::string name_;
  double length_;
  int channels_;
  int frequency_;
  bool stream_ = false;
  PcmReader reader_;
  PcmSetPosition setPosition_;
  std::vector<float> data_;
  long long readFrame_ = 0;
};

}  // namespace morvane::engine
