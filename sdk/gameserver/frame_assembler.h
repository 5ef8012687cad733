#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sdk/gameserver/wire.h"

namespace morvane::sdk::gameserver::wire {

// Cuts a byte stream into frame bodies. Whole frames are handed out straight from the bytes
// read, so a link that reads many frames at once copies nothing; only the tail of a frame still
// arriving is kept, and never more than one frame's worth, since a header over the cap is
// refused before its body is awaited.
class FrameAssembler {
 public:
  explicit FrameAssembler(std::size_t maxFrameBytes) : max_(maxFrameBytes) {}

  // Calls onFrame(body, size) for each whole frame; onFrame returns false to stop. False when a
  // header was refused (see error()) or onFrame stopped.
  template <typename F>
  bool feed(const std::uint8_t* data, std::size_t size, F&& onFrame) {
    if (pending_.empty()) {
      std::size_t used = 0;
      if (!cut(data, size, used, onFrame)) return false;
      pending_.assign(data + used, data + size);
      return true;
    }
    pending_.insert(pending_.end(), data, data + size);
    std::size_t used = 0;
    // onFrame may run while pending_ holds the body; nothing else touches pending_ meanwhile.
    if (!cut(pending_.data(), pending_.size(), used, onFrame)) return false;
    if (used == pending_.size()) {
      if (pending_.capacity() > kKeptBytes) {
        std::vector<std::uint8_t>().swap(pending_);
      } else {
        pending_.clear();
      }
    } else if (used > 0) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    }
    return true;
  }

  const std::string& error() const { return error_; }
  std::size_t buffered() const { return pending_.size(); }

 private:
  static constexpr std::size_t kKeptBytes = 16 * 1024;

  template <typename F>
  bool cut(const std::uint8_t* data, std::size_t size, std::size_t& used, F& onFrame) {
    while (size - used >= kHeaderBytes) {
      const std::uint32_t length = readLength(data + used);
      if (length > max_) {
        error_ = fmt::format("frame too large: {} bytes (limit {})", length, max_);
        return false;
      }
      if (length == 0) {
        error_ = "malformed frame: empty frame";
        return false;
      }
      if (size - used - kHeaderBytes < length) break;
      const std::uint8_t* body = data + used + kHeaderBytes;
      used += kHeaderBytes + length;
      if (!onFrame(body, length)) return false;
    }
    return true;
  }

  std::size_t max_;
  std::vector<std::uint8_t> pending_;
  std::string error_;
};

}  // namespace morvane::sdk::gameserver::wire
