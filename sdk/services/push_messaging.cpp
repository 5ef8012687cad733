/*
 * Converts DependencyStatus values to names and back through one table, in which a name's position
 * is the numeric value of its status.
 */
#include "sdk/services/push_messaging.h"

namespace morvane::sdk {

const std::vector<std::string_view>& dependencyStatusNames() {
  // Must keep the enum's order: "UnavailableInvalid" sits at index 2, the value of that
  // enumerator.
  static const std::vector<std::string_view> names{
      "Available",           "UnavailableDisabled",   "UnavailableInvalid",
      "UnavailableMissing",  "UnavailablePermission", "UnavailableUpdateRequired",
      "UnavailableUpdating", "UnavailableOther"};
  return names;
}

std::string_view dependencyStatusName(DependencyStatus status) {
  auto index = static_cast<std::size_t>(status);
  auto& names = dependencyStatusNames();
  // A value outside the enum, negative ones included after the cast, reads as "UnavailableOther".
  return index < names.size() ? names[index] : std::string_view("UnavailableOther");
}

std::optional<DependencyStatus> dependencyStatusFromName(std::string_view name) {
  auto& names = dependencyStatusNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<DependencyStatus>(i);
  return std::nullopt;
}

}  // namespace morvane::sdk
