// The loopback servers benchmarks compare against: nginx (Debian's nginx-light) as its own process
// on free loopback ports, configured by a file written into its own temporary folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace morvane::bench {

// A loopback port nothing listens on right now.
int freeLoopbackPort();
// Whether something accepts connections on the loopback port, waiting up to `seconds` for it.
bool acceptsWithin(int port, double seconds);

class NginxServer {
 public:
  struct Options {
    std::filesystem::path tree;    // the folder served
    std::string prefix = "/";      // the URL path it is served under ("/res/": tree/x at /res/x)
    bool tls = false;              // also a TLS port, with a self-signed certificate
    std::string workers = "auto";  // worker_processes
  };

  // Starts nginx and waits until it accepts on every port; failure() says why when it did not.
  explicit NginxServer(Options options);
  // A fast shutdown through the master, which ends its workers too (a killed master leaves them).
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  const std::string& failure() const { return failure_; }
  int plainPort() const { return plainPort_; }
  int tlsPort() const { return tlsPort_; }
  // The self-signed certificate of the TLS port, for clients to trust.
  const std::filesystem::path& certificate() const { return certificate_; }
  // "http://127.0.0.1:P/prefix/" or its https form.
  std::string base(bool secure) const;

 private:
  Options options_;
  testing::TempDir dir_{"morvane-bench-nginx"};
  int plainPort_ = freeLoopbackPort();
  int tlsPort_ = 0;
  std::filesystem::path certificate_;
  std::unique_ptr<testing::ChildProcess> process_;
  std::string failure_;
};

}  // namespace morvane::bench
