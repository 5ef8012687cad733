#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/result.h"

namespace morvane::tools {

// A certificate and its private key, both PEM text.
struct PemCredentials {
  std::string certificate;
  std::string privateKey;
};

struct CertificateRequest {
  std::string commonName;
  std::string subjectNames;  // "IP:127.0.0.1,DNS:localhost"; empty: none
  bool authority = false;    // may sign other certificates
  std::chrono::hours validFor{24};
};

// A new P-256 key and a certificate for it, signed by issuer, or by itself without one. Valid
// from an hour ago, so a clock slightly behind still accepts it.
engine::Result<PemCredentials> makeCertificate(const CertificateRequest& request,
                                               const PemCredentials* issuer = nullptr);

// Writes both files whole (a reader never sees half a file); the key file is readable by its
// owner only.
engine::Status writeCredentials(const PemCredentials& credentials,
                                const std::filesystem::path& certificateFile,
                                const std::filesystem::path& keyFile);

// The development certificate authority kept in one folder, and a server certificate it signs.
struct DevelopmentTls {
  std::filesystem::path authorityFile;  // the CA certificate clients are told to trust
  PemCredentials server;                // names 127.0.0.1 and localhost
  bool madeAuthority = false;           // the CA was made by this call, not found
};

// Loads the CA from folder, making it (and folder) on first use or when the one there has
// expired; several processes starting at once agree on one CA. The server certificate is new
// on each call.
engine::Result<DevelopmentTls> developmentTls(const std::filesystem::path& folder);

}  // namespace morvane::tools
