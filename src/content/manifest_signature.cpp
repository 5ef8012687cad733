/*
 * Makes Ed25519 key pairs, signs bytes with a private key loaded from PEM, and checks detached
 * signatures against a public key in hexadecimal, all through OpenSSL's EVP interface. A pair is
 * built in memory and then written as two new files; the private one is what ManifestSigner::load
 * reads, and the returned hexadecimal text is the form verifySignature takes. OpenSSL objects sit
 * in unique_ptrs with their own deleters, so early returns release them. Failures come back as
 * Status or Result values, often worded from OpenSSL's per-thread error queue, which has to be
 * emptied so that old entries do not explain a later failure.
 */
#include "src/content/manifest_signature.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>

#include "src/content/md5.h"

namespace morvane {

namespace fs = std::filesystem;

namespace {

// Ed25519 fixes both lengths, so the checks below compare for equality and not against an upper
// limit.
constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

// OpenSSL allocates these objects itself, so they must go back through its own free functions and
// not through delete.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyFree>;
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPointer = std::unique_ptr<BIO, BioFree>;

// OpenSSL's reason for the last failure, or the fallback when it queued none.
std::string sslError(const char* fallback) {
  // This takes the oldest queued entry; the rest are dropped so that a later call does not report
  // them as its own.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

std::optional<std::array<unsigned char, kPublicKeyBytes>> publicKeyBytes(std::string_view hex) {
  // The exact length is tested first, which keeps the index 2 * i + 1 below within the text.
  if (hex.size() != 2 * kPublicKeyBytes) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<unsigned char, kPublicKeyBytes> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = digit(hex[2 * i]), low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit is the high half: "3f" gives 3 * 16 + 15 = 63.
    bytes[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return bytes;
}

// Returns an empty string on failure and leaves the error queue as it is, for makeSigningKeyPair
// to read. The private key is written without a cipher, so its PEM text is not encrypted and the
// file's mode is what limits who can read it.
std::string pemOf(EVP_PKEY* key, bool privateKey) {
  BioPointer bio(BIO_new(BIO_s_mem()));
  const int written =
      privateKey ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                 : PEM_write_bio_PUBKEY(bio.get(), key);
  if (written != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO, which is freed on return, so it has to be copied out.
  return std::string(data, static_cast<std::size_t>(size));
}

// Writes a new file with the given mode from its creation, so the bytes are never readable by
// others even for a moment.
engine::Status writeNewFile(const fs::path& file, const std::string& bytes, mode_t mode) {
  // O_EXCL makes the call fail when the name already exists, so no existing file is truncated or
  // reused.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return engine::Status::failure(file.string() + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from what is done; an interrupted
    // call is simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The reason is saved before close, which may overwrite errno.
      const std::string reason = std::strerror(errno);
      ::close(fd);
      return engine::Status::failure(file.string() + ": " + reason);
    }
    done += static_cast<std::size_t>(n);
  }
  // The umask may have narrowed the mode; the private key's must be exactly this.
  ::fchmod(fd, mode);
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) return engine::Status::failure(file.string() + ": " + std::strerror(errno));
  return {};
}

}  // namespace

engine::Result<SigningKeyPair> makeSigningKeyPair() {
  KeyPointer key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key)
    return engine::Result<SigningKeyPair>::failure("Ed25519 key generation failed: " +
                                                   sslError("no reason given"));
  std::array<unsigned char, kPublicKeyBytes> raw{};
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t rawSize = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &rawSize) != 1 || rawSize != raw.size())
    return engine::Result<SigningKeyPair>::failure("Ed25519 public key unreadable: " +
                                                   sslError("no reason given"));
  // The 32 raw bytes become 64 lower-case digits, the length publicKeyBytes demands.
  SigningKeyPair pair{pemOf(key.get(), true), pemOf(key.get(), false),
                      byte2str(std::span<const std::uint8_t>(raw.data(), rawSize))};
  if (pair.privatePem.empty() || pair.publicPem.empty())
    return engine::Result<SigningKeyPair>::failure("Ed25519 key not writable as PEM: " +
                                                   sslError("no reason given"));
  return pair;
}

engine::Result<std::string> writeSigningKeyPair(const fs::path& out) {
  auto pair = makeSigningKeyPair();
  if (!pair.ok()) return engine::Result<std::string>::failure(pair.error());
  fs::path publicFile = out;
  // Appending to the path adds no separator: "key" gives "key.pub", where the / operator would
  // name a file inside "key".
  publicFile += ".pub";
  if (auto s = writeNewFile(out, pair->privatePem, 0600); !s.ok())
    return engine::Result<std::string>::failure(s.error());
  // At this point the private key file was created by this very call, since an existing one would
  // have failed above. Removing it therefore cannot delete an older key.
  if (auto s = writeNewFile(publicFile, pair->publicPem, 0644); !s.ok()) {
    std::error_code ignored;
    fs::remove(out, ignored);  // half a pair is no pair
    return engine::Result<std::string>::failure(s.error());
  }
  return pair->publicHex;
}

// Defined here so that the header needs no OpenSSL types.
struct ManifestSigner::Key {
  KeyPointer key;
};

ManifestSigner::ManifestSigner(std::unique_ptr<Key> key) : key_(std::move(key)) {}
// The destructor and the moves are defaulted here because unique_ptr can destroy a Key only where
// the type is complete. A moved-from signer holds no key, and sign must not be called on it.
ManifestSigner::~ManifestSigner() = default;
ManifestSigner::ManifestSigner(ManifestSigner&&) noexcept = default;
ManifestSigner& ManifestSigner::operator=(ManifestSigner&&) noexcept = default;

engine::Result<ManifestSigner> ManifestSigner::load(const fs::path& keyFile) {
  auto fail = [&](const std::string& what) {
    return engine::Result<ManifestSigner>::failure(keyFile.string() + ": " + what);
  };
  std::ifstream in(keyFile, std::ios::binary);
  if (!in) return fail(std::string("cannot be read: ") + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  // The BIO reads from pem without copying it, so pem is declared first and outlives it.
  BioPointer bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  KeyPointer key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return fail("no PEM private key (" + sslError("unreadable") + ")");
  // The PEM reader also accepts other kinds of key, such as RSA, so the kind is checked at loading
  // and not left to fail in sign.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
    return fail("not an Ed25519 private key (make one with `morvane keygen`)");
  return ManifestSigner(std::make_unique<Key>(Key{std::move(key)}));
}

engine::Result<std::string> ManifestSigner::sign(std::string_view bytes) const {
  // Each call gets a fresh context, so the signer carries no state from one message to the next.
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  std::string signature(kSignatureBytes, '\0');
  std::size_t size = signature.size();
  // Ed25519 signs the message itself, in one pass, with no separate digest.
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_->key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
      size != kSignatureBytes)
    return engine::Result<std::string>::failure("Ed25519 signing failed: " +
                                                sslError("no reason given"));
  return signature;
}

engine::Status verifySignature(std::string_view bytes, std::string_view signature,
                               std::string_view publicKeyHex) {
  // The key text is checked before the signature, so a bad setting is reported as such even when
  // the signature is bad too.
  const auto raw = publicKeyBytes(publicKeyHex);
  if (!raw)
    return engine::Status::failure(std::string("settings.") + kManifestKeySetting +
                                   " is not an Ed25519 public key (64 hexadecimal digits)");
  if (signature.size() != kSignatureBytes)
    return engine::Status::failure("signature has " + std::to_string(signature.size()) +
                                   " bytes, not " + std::to_string(kSignatureBytes));
  KeyPointer key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
  if (!key)
    return engine::Status::failure(std::string("settings.") + kManifestKeySetting +
                                   " is not an Ed25519 public key (" + sslError("refused") + ")");
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  // EVP_DigestVerify gives 1 for a match, 0 for a mismatch and may give a negative value for other
  // errors. Comparing with 1 keeps a negative result from counting as true.
  const bool verified =
      context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) == 1;
  // A failed check can leave entries in the error queue, and the message below does not use them.
  ERR_clear_error();
  if (!verified)
    return engine::Status::failure(std::string("signature does not verify against settings.") +
                                   kManifestKeySetting);
  return {};
}

}  // namespace morvane
