/*
 * Recognises reserved hosts by their text alone and words the refusal.
 */
#include "engine/web/reserved_host.h"

#include "engine/text_case.h"

namespace morvane::engine {

bool isReservedInvalidHost(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::string name = toLowerAscii(host);
  // The dot in the suffix matters: "my.invalid" matches, "notinvalid" does not.
  return name == "invalid" || name.ends_with(".invalid");
}

std::string refusedHostText(std::string_view host, const HostAdvice& advice) {
  // Calling an empty std::function would throw.
  if (advice) {
    if (std::string said = advice(host); !said.empty()) return said;
  }
  return "host " + std::string(host) + " is under .invalid and never looked up";
}

}  // namespace morvane::engine
