/*
 * Keeps a development CA on disk and uses it, through OpenSSL, to sign a fresh server certificate.
 * developmentTls locks the folder and asks storedAuthority for the saved pair; when there is none,
 * makeCertificate builds a self-signed CA and writeCredentials stores it. makeCertificate then
 * runs once more with that CA as issuer. Between these steps credentials travel as PEM text, and
 * each function parses them into OpenSSL objects owned by the unique_ptr aliases. Failures come
 * back as engine::Result or engine::Status texts, with OpenSSL's reason taken from its per-thread
 * error queue.
 */
#include "tools/tls/certificates.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

namespace morvane::tools {

namespace fs = std::filesystem;

namespace {

// The free function is a template argument, so the deleter has no state and each smart pointer
// stays the size of a raw one. Free must return void: BIO_free_all fits, while BIO_free returns
// int and would not.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

constexpr const char* kAuthorityFile = "morvane-dev-ca.pem";
constexpr const char* kAuthorityKeyFile = "morvane-dev-ca-key.pem";
// 87600 hours, or 3650 days. Once it has passed, storedAuthority reports no CA and developmentTls
// makes another, which clients must be told to trust anew.
constexpr std::chrono::hours kAuthorityLife{24 * 365 * 10};
// 720 hours, counted from the developmentTls call that makes the certificate, since it is never
// stored or reused.
constexpr std::chrono::hours kServerLife{24 * 30};

// OpenSSL's own reason for the last failure, for the error text.
std::string opensslReason() {
  // ERR_get_error takes the oldest entry of this thread's queue. The rest is then dropped, so that
  // leftovers are not reported as the reason for a later failure.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Runs one of OpenSSL's PEM writers against a memory buffer. An empty string means failure, which
// makeCertificate checks for after both calls.
std::string toPem(const std::function<int(BIO*)>& write) {
  Bio out(BIO_new(BIO_s_mem()));
  if (!out || write(out.get()) != 1) return {};
  char* data = nullptr;
  // data points into the BIO's own buffer, so the bytes are copied into the string before out is
  // freed.
  const long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// Gives a null Cert when the text holds no readable certificate. The BIO reads pem in place
// without copying it, so pem must outlive the parse.
Cert readCertificate(const std::string& pem) {
  Bio in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Cert(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

Key readKey(const std::string& pem) {
  Bio in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Builds one extension from OpenSSL's configuration syntax, such as "critical,CA:TRUE", and
// appends it to cert. For a self-signed certificate issuer and cert are the same object.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context lets values refer to the certificates: "hash" reads the subject's public key and
  // "keyid" reads the issuer's key identifier, so both must be set by the time this runs.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not it was added.
  X509_EXTENSION_free(extension);
  return added;
}

// A positive random serial: certificates from one issuer must not share one.
bool setRandomSerial(X509* cert) {
  Number serial(BN_new());
  // With 63 bits the top bit of an eight-byte integer stays clear, so the encoded serial needs no
  // extra leading zero byte to remain non-negative.
  return serial && BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
         BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

// None means the file could not be opened. An empty file gives an empty string instead, which
// storedAuthority then rejects as not being a certificate or key.
std::optional<std::string> readWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes to a ".new" file in the same folder, then renames it over the target, so the old content
// stays in place until the new is complete. The staged name is fixed, so two writers of one file
// must be kept apart; developmentTls does that with its FolderLock.
engine::Status writeWhole(const fs::path& file, const std::string& bytes, mode_t mode) {
  const fs::path staged = file.string() + ".new";
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    return engine::Status::failure(
        fmt::format("cannot write {}: {}", staged.string(), std::strerror(errno)));
  }
  // A file left from an earlier run keeps its old mode through O_CREAT.
  bool ok = ::fchmod(fd, mode) == 0;
  // write() may take only part of the bytes: if 600 of 1000 go out, done becomes 600 and the next
  // round sends the other 400. An interrupted call is retried, and a return of 0 counts as failure
  // so the loop cannot spin.
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so the final name does not come to point at content
  // that has not reached the disk. fsync stands first in the condition, so it runs even after a
  // failed write.
  ok = ::fsync(fd) == 0 && ok;
  const int writeErrno = errno;
  ::close(fd);
  // The rename is tried only when everything before it succeeded; on either failure the staged
  // file is removed and the target keeps its earlier content.
  if (!ok || ::rename(staged.c_str(), file.c_str()) != 0) {
    const int error = ok ? errno : writeErrno;
    ::unlink(staged.c_str());
    return engine::Status::failure(
        fmt::format("cannot write {}: {}", file.string(), std::strerror(error)));
  }
  return {};
}

// Holds an exclusive lock on folder/.lock while it lives.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder)
      : fd_(::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) {
      // Blocks until another process lets go; a signal only restarts the wait.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    // Closing the descriptor releases the lock, as does the end of the process. The .lock file
    // itself stays: were it deleted, a waiting process could lock the old file while a newcomer
    // locks a new one.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The CA stored in folder, or none when it is missing or has expired; an error when it is there
// but cannot be used.
engine::Result<std::optional<PemCredentials>> storedAuthority(const fs::path& folder) {
  const fs::path certFile = folder / kAuthorityFile;
  const fs::path keyFile = folder / kAuthorityKeyFile;
  auto certPem = readWhole(certFile);
  auto keyPem = readWhole(keyFile);
  if (!certPem && !keyPem) return std::optional<PemCredentials>{};
  // Exactly one of the two is there. The message names the absent one: with the certificate
  // present, it is the key file.
  if (!certPem || !keyPem) {
    return engine::Result<std::optional<PemCredentials>>::failure(
        fmt::format("development CA in {}: {} is missing (remove the folder to make a new CA)",
                    folder.string(), (certPem ? keyFile : certFile).filename().string()));
  }
  Cert cert = readCertificate(*certPem);
  Key key = readKey(*keyPem);
  // Checks that the key matches the certificate's public key, not just that both parse. A mismatch
  // is an error and not "none", so developmentTls stops here and does not overwrite the files.
  if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1) {
    // The message below does not use OpenSSL's reason, so the queue is emptied to keep it out of a
    // later opensslReason.
    ERR_clear_error();
    return engine::Result<std::optional<PemCredentials>>::failure(fmt::format(
        "development CA in {}: {} and {} are not a certificate and its key (remove the folder "
        "to make a new CA)",
        folder.string(), kAuthorityFile, kAuthorityKeyFile));
  }
  // The result is negative for a time already past and 0 for one OpenSSL cannot read; both lead to
  // a new CA.
  if (X509_cmp_current_time(X509_get0_notAfter(cert.get())) <= 0) {
    return std::optional<PemCredentials>{};
  }
  return std::optional<PemCredentials>{PemCredentials{std::move(*certPem), std::move(*keyPem)}};
}

}  // namespace

engine::Result<PemCredentials> makeCertificate(const CertificateRequest& request,
                                               const PemCredentials* issuer) {
  using Made = engine::Result<PemCredentials>;
  // Reads the OpenSSL queue when called, so it has to be called right after the step that failed.
  auto fail = [&](const char* step) {
    return Made::failure(fmt::format("certificate for {}: {} failed ({})", request.commonName, step,
                                     opensslReason()));
  };
  // Both stay null without an issuer, and that is what selects self-signing further down.
  Cert issuerCert;
  Key issuerKey;
  if (issuer != nullptr) {
    issuerCert = readCertificate(issuer->certificate);
    issuerKey = readKey(issuer->privateKey);
    if (!issuerCert || !issuerKey) return fail("reading the issuer");
  }

  Key key(EVP_EC_gen("P-256"));
  if (!key) return fail("key generation");
  Cert cert(X509_new());
  if (!cert) return fail("certificate allocation");
  // Versions are stored counting from zero, so 2 means X.509 v3, the version that allows
  // extensions.
  X509_set_version(cert.get(), 2);
  if (!setRandomSerial(cert.get())) return fail("serial number");
  const long lifetime =
      static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(request.validFor).count());
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Counted from now, not from notBefore: a 720-hour request gives a window of 721 hours.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), lifetime);
  // Must come before the extensions, because the subject key identifier is a hash of this key.
  X509_set_pubkey(cert.get(), key.get());
  // Points into cert itself, so adding the entry changes the certificate directly.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1,
                             -1, 0);
  X509* signer = issuerCert ? issuerCert.get() : cert.get();
  // Copies the signer's subject. When self-signed the signer is cert, so the common name has to be
  // in place already.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

  // Added to every certificate, the CA included: "keyid:always" below fails if the issuer has no
  // key identifier to copy. The && chain stops at the first failure, leaving its reason for
  // fail().
  bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (request.authority) {
    ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyCertSign");
  } else {
    ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  if (issuerCert) {
    ok = ok && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  if (!request.subjectNames.empty()) {
    ok = ok && addExtension(cert.get(), signer, NID_subject_alt_name, request.subjectNames);
  }
  if (!ok) return fail("certificate extensions");
  EVP_PKEY* signingKey = issuerKey ? issuerKey.get() : key.get();
  // Signing comes last because the signature covers the names, dates, key and extensions; a later
  // change to any of them would invalidate it. The return value is the signature's length, 0 on
  // failure.
  if (X509_sign(cert.get(), signingKey, EVP_sha256()) <= 0) return fail("signing");

  PemCredentials made;
  made.certificate = toPem([&](BIO* out) { return PEM_write_bio_X509(out, cert.get()); });
  // No cipher or passphrase is given, so the key text is unencrypted; on disk its protection is
  // the 0600 mode set by writeCredentials.
  made.privateKey = toPem([&](BIO* out) {
    return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  if (made.certificate.empty() || made.privateKey.empty()) return fail("PEM encoding");
  return made;
}

// If the key cannot be written, the certificate file is left as it was. Each file is replaced on
// its own, not as a pair, so code that reads both needs the folder lock, as in developmentTls.
engine::Status writeCredentials(const PemCredentials& credentials, const fs::path& certificateFile,
                                const fs::path& keyFile) {
  // The key first: a certificate on disk always has its key beside it.
  if (auto written = writeWhole(keyFile, credentials.privateKey, 0600); !written) return written;
  return writeWhole(certificateFile, credentials.certificate, 0644);
}

engine::Result<DevelopmentTls> developmentTls(const fs::path& folder) {
  using Made = engine::Result<DevelopmentTls>;
  std::error_code ec;
  // Owner-only permissions are set just on a folder made here; an existing one keeps its mode, and
  // so do any parents created on the way.
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      return Made::failure(
          fmt::format("cannot make the TLS folder {}: {}", folder.string(), ec.message()));
    }
    fs::permissions(folder, fs::perms::owner_all, ec);
  }
  // Taken before looking for a CA and kept until return, so a second process waits through the
  // making and writing, then finds the finished pair.
  FolderLock lock(folder);
  if (!lock.held()) {
    return Made::failure(
        fmt::format("cannot lock the TLS folder {}: {}", folder.string(), std::strerror(errno)));
  }

  DevelopmentTls tls;
  tls.authorityFile = folder / kAuthorityFile;
  // Three outcomes: an error ends the call, an empty optional leads to a new CA, and a value is
  // used as it is.
  auto stored = storedAuthority(folder);
  if (!stored) return Made::failure(stored.error());
  PemCredentials authority;
  if (stored.value()) {
    authority = std::move(*stored.value());
  } else {
    auto made = makeCertificate({.commonName = "Morvane development CA",
                                 .subjectNames = "",
                                 .authority = true,
                                 .validFor = kAuthorityLife});
    if (!made) return Made::failure(made.error());
    // Stored before it signs anything, so no server certificate is returned whose CA failed to
    // reach the disk.
    if (auto written =
            writeCredentials(made.value(), tls.authorityFile, folder / kAuthorityKeyFile);
        !written) {
      return Made::failure(written.error());
    }
    authority = std::move(made.value());
    tls.madeAuthority = true;
  }
  // Returned in memory only and never written to the folder. Clients may connect by address or by
  // name, so both are listed as subject names.
  auto server = makeCertificate({.commonName = "127.0.0.1",
                                 .subjectNames = "IP:127.0.0.1,DNS:localhost",
                                 .authority = false,
                                 .validFor = kServerLife},
                                &authority);
  if (!server) return Made::failure(server.error());
  tls.server = std::move(server.value());
  return tls;
}

}  // namespace morvane::tools
