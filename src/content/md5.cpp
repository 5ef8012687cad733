/*
 * Computes MD5 digests of bytes in memory and of files, and writes digests as lower-case
 * hexadecimal text. Both routes feed an Md5Context through update and close it with finish; a
 * failure inside it turns later updates into no-ops and comes out at finish. The in-memory
 * functions then throw, while md5File returns the failure in its result.
 */
#include "src/content/md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/result.h"
#include "engine/text_case.h"

namespace morvane {

namespace {

struct MdDeleter {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Fetched once: an implicit fetch per digest costs a provider lookup every time.
const EVP_MD* md5Algorithm() {
  // A null result is kept as well: if the first fetch fails, contexts made later fail too.
  static const std::unique_ptr<EVP_MD, MdDeleter> algorithm(EVP_MD_fetch(nullptr, "MD5", nullptr));
  return algorithm.get();
}

// One digest in progress. OpenSSL fails here only when its MD5 provider is missing or memory runs
// out; the first failure is kept and ends the digest.
class Md5Context {
 public:
  Md5Context() : context_(EVP_MD_CTX_new()) {
    if (!context_)
      fail("MD5 digest initialisation failed: out of memory");
    else if (!md5Algorithm())
      fail("the MD5 digest is not available from OpenSSL");
    else if (EVP_DigestInit_ex2(context_.get(), md5Algorithm(), nullptr) != 1)
      fail("MD5 digest initialisation failed");
  }
  void update(const void* data, std::size_t size) {
    // Empty input is skipped, since an empty view may carry a null pointer; the digest of no bytes
    // still comes out right.
    if (status_ && size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1)
      fail("MD5 digest update failed");
  }
  // Ends the digest, so it is called once, after the last update.
  engine::Result<Md5Digest> finish() {
    if (!status_) return engine::Result<Md5Digest>::failure(status_.error());
    Md5Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size())
      return engine::Result<Md5Digest>::failure("MD5 digest finalisation failed");
    return digest;
  }

 private:
  void fail(std::string why) { status_ = engine::Status::failure(std::move(why)); }
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context_;
  engine::Status status_;
};

// Owns the descriptor and closes it on every way out of md5File. Copying is ruled out because a
// second close could hit a descriptor number already in use again.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Md5Digest md5Digest(std::string_view bytes) {
  Md5Context context;
  context.update(bytes.data(), bytes.size());
  auto digest = context.finish();
  // OpenSSL without MD5 is a broken installation, not a fault of the bytes.
  if (!digest) throw std::runtime_error(digest.error());
  return digest.value();
}

std::string md5Hex(std::string_view bytes) {
  return byte2str(md5Digest(bytes));
}

bool sameDigest(std::string_view a, std::string_view b) {
  return engine::equalsIgnoreAsciiCase(a, b);
}

// The text has at least 32 digits: shorter input is padded with zeros on the left, so the bytes 01
// ab give 28 zeros and "01ab". Longer input, such as a 32-byte key, is written in full.
std::string byte2str(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(std::max<std::size_t>(bytes.size() * 2, 32));
  for (std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  if (text.size() < 32) text.insert(0, 32 - text.size(), '0');
  return text;
}

FileDigest md5File(const std::filesystem::path& file) {
  std::uint64_t bytes = 0;
  // Captures the byte count by reference, so a failure result tells how much had been read by
  // then.
  auto failWith = [&](std::string why) {
    FileDigest result;
    result.bytes = bytes;
    result.error = std::string(kMd5FileFailure) + why;
    return result;
  };
  // The error number comes in by value because building the message may change errno.
  auto fail = [&](std::string_view what, int error) {
    return failWith(std::string(what) + " " + file.string() + ": " + std::strerror(error));
  };
  FileHandle handle(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (handle.get() < 0) return fail("cannot open", errno);
  ::posix_fadvise(handle.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // Large reads keep the digest bound by the hash, not by system calls.
  constexpr std::size_t kChunk = 1 << 20;
  auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  Md5Context context;
  for (;;) {
    ssize_t got = ::read(handle.get(), buffer.get(), kChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read", errno);
    }
    // Zero means end of file; an empty file leaves the loop at once and gets the digest of no
    // bytes.
    if (got == 0) break;
    context.update(buffer.get(), static_cast<std::size_t>(got));
    bytes += static_cast<std::uint64_t>(got);
  }
  auto digest = context.finish();
  if (!digest) return failWith(digest.error() + " for " + file.string());
  FileDigest result;
  result.digest = byte2str(digest.value());
  result.bytes = bytes;
  return result;
}

}  // namespace morvane
