#pragma once

#include <cstdint>
#include <string_view>

#include "engine/result.h"

namespace morvane::engine {

// The format and length of an audio clip, read from its headers (WAV: the fmt and data chunks;
// OGG Vorbis: the identification header and the last page's sample position).
struct AudioInfo {
  int channels = 0;
  int sampleRate = 0;
  std::uint64_t samples = 0;  // per channel
  double lengthSeconds() const { return sampleRate > 0 ? double(samples) / sampleRate : 0.0; }
};

// `where` names the clip in errors.
Result<AudioInfo> readAudioInfo(std::string_view bytes, std::string_view where);

}  // namespace morvane::engine
