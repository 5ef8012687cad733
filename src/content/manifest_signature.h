#pragma once

// Detached Ed25519 signatures of content manifests. `morvane pack --sign KEY` writes
// "<manifest>.sig" beside each manifest: the 64 raw signature bytes over the manifest's exact
// bytes (what `openssl pkeyutl -sign -rawin` makes). A host whose settings name a public key
// ("manifestPublicKey": the 32 raw key bytes as 64 hexadecimal digits) refuses a manifest whose
// signature is missing or does not verify.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/result.h"

namespace morvane {

inline constexpr std::string_view kSignatureSuffix = ".sig";
// The host setting naming the key manifests must be signed with (empty: none needed).
inline constexpr const char* kManifestKeySetting = "manifestPublicKey";

// A new key pair: the private key as PEM (PKCS#8), the public key as PEM and as the setting's
// hexadecimal text.
struct SigningKeyPair {
  std::string privatePem;
  std::string publicPem;
  std::string publicHex;
};
engine::Result<SigningKeyPair> makeSigningKeyPair();
// Writes OUT (the private key, mode 0600 from its creation) and OUT.pub (the public key); an
// existing OUT is never overwritten. Returns the public key's hexadecimal text.
engine::Result<std::string> writeSigningKeyPair(const std::filesystem::path& out);

// A private key read from a PEM file, signing manifests.
class ManifestSigner {
 public:
  // Fails naming the file when it cannot be read or holds no Ed25519 private key.
  static engine::Result<ManifestSigner> load(const std::filesystem::path& keyFile);
  ~ManifestSigner();
  ManifestSigner(ManifestSigner&&) noexcept;
  ManifestSigner& operator=(ManifestSigner&&) noexcept;

  // The 64 signature bytes.
  engine::Result<std::string> sign(std::string_view bytes) const;

 private:
  struct Key;
  explicit ManifestSigner(std::unique_ptr<Key> key);
  std::unique_ptr<Key> key_;
};

// Checks a detached signature of `bytes` against a public key given as 64 hexadecimal digits.
// The failure says which: a key that is no key, a signature of the wrong size, one that does not
// verify.
engine::Status verifySignature(std::string_view bytes, std::string_view signature,
                               std::string_view publicKeyHex);

}  // namespace morvane
