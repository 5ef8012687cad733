#pragma once

// Shared by every fuzz target: the libFuzzer entry point and what a target checks. A target is
// built twice: against libFuzzer (build-fuzz/, clang) and against the corpus replay driver
// (replay_main.cpp), so the normal build runs every committed input through the same code.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/engine_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace morvane::fuzz {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Readers warn about every malformed line; at a million inputs the echo would be the run.
inline bool quietLog() {
  engine::EngineLog::instance().setConsoleEcho(false);
  return true;
}

// A broken invariant is a finding like a crash: abort, so libFuzzer saves the input and the
// replay names it.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

}  // namespace morvane::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::morvane::fuzz::fail(#condition, __FILE__, __LINE__))
