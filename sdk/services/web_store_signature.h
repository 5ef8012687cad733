#pragma once

#include <string>
#include <string_view>

namespace morvane::sdk {

// The maker's web store signs its URLs' sorted query text with HMAC-SHA256 under the shared key,
// sent in Base64. Both the host's signing function and the web store stand-in use this.
std::string webStoreSignature(std::string_view key, std::string_view message);

}  // namespace morvane::sdk
