// The Lua bundle list: every name read is a safe path, and a list written from the names reads
// back to them.

#include <string>
#include <vector>

#include "src/content/manifest.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = morvane::fuzz::quietLog();
  (void)quiet;
  const std::vector<std::string> names =
      morvane::readLuaBundleList(morvane::fuzz::textOf(data, size), "fuzz");
  std::vector<std::string> writable;
  for (const auto& name : names) {
    FUZZ_CHECK(morvane::isSafeContentPath(name));
    if (morvane::checkManifestName(name).ok()) writable.push_back(name);
  }
  const std::string again = morvane::formatLuaBundleList(writable, "lua");
  FUZZ_CHECK(morvane::readLuaBundleList(again, "again") == writable);
  return 0;
}
