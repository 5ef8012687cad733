#pragma once

#include <memory>
#include <string>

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

  const std::string& name() const { return name_; }
  double length() const { return length_; }
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  long long samples() const { return static_cast<long long>(length_ * frequency_ + 0.5); }

 private:
  std::string name_;
  double length_;
  int channels_;
  int frequency_;
};

}  // namespace morvane::engine
