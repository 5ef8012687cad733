// Device profiles, and the outside services' part of them as their stand-ins read it: unknown keys
// and wrong types are refused naming the file.

#include <string>

#include "engine/device_profile.h"
#include "sdk/services/services_profile.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = morvane::fuzz::quietLog();
  (void)quiet;
  auto profile = morvane::engine::DeviceProfile::parse(
      std::string(morvane::fuzz::textOf(data, size)), "fuzz-source");
  if (!profile) {
    FUZZ_CHECK(profile.error().find("fuzz-source") != std::string::npos);
    return 0;
  }
  const auto& screen = profile.value().screen;
  FUZZ_CHECK(screen.width <= morvane::engine::ScreenSettings::kMaxSide);
  FUZZ_CHECK(screen.height <= morvane::engine::ScreenSettings::kMaxSide);
  auto services =
      morvane::sdk::ServicesProfile::parse(profile.value().servicesJson, profile.value().origin);
  if (!services) FUZZ_CHECK(services.error().find("fuzz-source") != std::string::npos);
  return 0;
}
