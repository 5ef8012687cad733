/*
 * Makes a 24-hour certificate with its key and writes both as PEM files into the given folder. A
 * failure at either step becomes a std::runtime_error, so a caller that gets paths back has both
 * files.
 */
#include <random>
#include <stdexcept>

#include "tests/support/test_http_server.h"
#include "tools/tls/certificates.h"

namespace morvane::testing {

TlsFiles makeSelfSignedCertificate(const std::filesystem::path& folder,
                                   const std::string& subjectNames) {
  auto made = tools::makeCertificate({.commonName = "127.0.0.1",
                                      .subjectNames = subjectNames,
                                      .authority = true,
                                      .validFor = std::chrono::hours(24)});
  if (!made) throw std::runtime_error("test certificate: " + made.error());
  std::random_device random;
  // One number from 0 to 16777215 goes into both names, which ties certificate and key together
  // and lets several pairs share a folder.
  const std::string stem = "test-" + std::to_string(random() & 0xffffff);
  TlsFiles files{folder / (stem + "-cert.pem"), folder / (stem + "-key.pem")};
  if (auto written = tools::writeCredentials(made.value(), files.certificate, files.privateKey);
      !written) {
    throw std::runtime_error("test certificate: " + written.error());
  }
  return files;
}

}  // namespace morvane::testing
