/*
 * Converts the ad enums to and from their text names and checks error codes against a fixed list.
 * Matching is exact and case-sensitive. The consent names use one table for both directions, so
 * the two conversions stay in step.
 */
#include "sdk/services/ad_mediation.h"

namespace morvane::sdk {

namespace {
// Indexed by the enum's numeric value, so the order must follow ConsentDialogState: DoesNotApply
// is 2 and stands third.
constexpr std::string_view kNames[] = {"Unknown", "Applies", "DoesNotApply"};
}

std::string_view adKindName(AdKind kind) {
  return kind == AdKind::Rewarded ? "rewarded" : "interstitial";
}

std::optional<AdKind> adKindFromName(std::string_view name) {
  if (name == "rewarded") return AdKind::Rewarded;
  if (name == "interstitial") return AdKind::Interstitial;
  return std::nullopt;
}

const std::vector<std::string_view>& adErrorCodeNames() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string_view> names = {"NoFill",
                                                      "NetworkError",
                                                      "NoNetwork",
                                                      "NetworkTimeout",
                                                      "AdLoadFailed",
                                                      "AdDisplayFailed",
                                                      "FullscreenAdAlreadyShowing",
                                                      "FullscreenAdNotReady",
                                                      "NoActivity",
                                                      "DontKeepActivitiesEnabled",
                                                      "Unspecified"};
  return names;
}

bool isAdErrorCode(std::string_view name) {
  for (auto n : adErrorCodeNames())
    if (n == name) return true;
  return false;
}

std::string_view consentDialogStateName(ConsentDialogState state) {
  // A value outside the enum reads as Unknown. A negative one becomes a huge index and fails the
  // same bound.
  auto index = static_cast<std::size_t>(state);
  return index < std::size(kNames) ? kNames[index] : kNames[0];
}

std::optional<ConsentDialogState> consentDialogStateFromName(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i] == name) return static_cast<ConsentDialogState>(i);
  return std::nullopt;
}

}  // namespace morvane::sdk
