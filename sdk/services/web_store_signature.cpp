/*
 * Computes the HMAC-SHA256 of a message and returns it as Base64 text.
 */
#include "sdk/services/web_store_signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace morvane::sdk {

std::string webStoreSignature(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &size);
  // Base64 writes 4 characters for each started group of 3 bytes: 32 digest bytes give 4 * 11 =
  // 44.
  std::string text(4 * ((size + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest,
                                      static_cast<int>(size));
  text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return text;
}

}  // namespace morvane::sdk
