// The packaged configuration "AppConst.json" (instance properties and host settings).

#include <string>

#include "src/frame/app_const.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = morvane::fuzz::quietLog();
  (void)quiet;
  morvane::AppConst config;
  const auto status =
      config.ApplyTemplate(std::string(morvane::fuzz::textOf(data, size)), "fuzz-source");
  if (!status) {
    FUZZ_CHECK(status.error().find("fuzz-source") != std::string::npos);
    return 0;
  }
  // An accepted template keeps one separate-bundle version per class.
  FUZZ_CHECK(config.SeperateBundleVersions.size() == config.SeperateBundleClasses.size());
  return 0;
}
