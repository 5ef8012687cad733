#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace morvane::engine {

// Names under ".invalid" never resolve (RFC 6761). Placeholder settings use them, so such a host
// is refused at once instead of sending a DNS query that can only fail. Case and a trailing dot
// do not matter; "invalid" itself counts.
bool isReservedInvalidHost(std::string_view host);

// Says what to configure for a refused host, e.g. "settings.traceHost is not configured"; empty
// when it knows nothing about that host.
using HostAdvice = std::function<std::string(std::string_view host)>;

// Why a host is refused: the advice if it has any, else a text naming the host.
std::string refusedHostText(std::string_view host, const HostAdvice& advice);

}  // namespace morvane::engine
