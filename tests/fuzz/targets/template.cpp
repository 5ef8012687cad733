// Scene templates as bundles carry them (JSON), read without a sprite lookup.

#include "engine/template/scene_template.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = morvane::fuzz::quietLog();
  (void)quiet;
  auto parsed =
      morvane::engine::SceneTemplate::parse(morvane::fuzz::textOf(data, size), "fuzz-source");
  // A refusal names the template it came from.
  if (!parsed) FUZZ_CHECK(parsed.error().find("fuzz-source") != std::string::npos);
  return 0;
}
