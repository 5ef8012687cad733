// nginx (Debian's nginx-light) as its own process on free loopback ports, configured by a file
// written into its own temporary folder and stopped by its PID: the real content server of the
// integration tests and the anchor of the benchmarks.
//
//   morvane::testing::NginxServer nginx({.tree = dir / "www", .prefix = "/res/"});
//   ASSERT_EQ(nginx.failure(), "");
//   client.get(nginx.base(false) + "a.brik");
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace morvane::testing {

// A loopback port nothing listens on right now.
int freeLoopbackPort();
// Whether something accepts connections on the loopback port, waiting up to `seconds` for it.
bool acceptsWithin(int port, double seconds);

// One line of the access log: which connection served the request, and the how-manieth on it.
struct NginxAccess {
  long connection = 0;
  long connectionRequests = 0;
  int status = 0;
  std::string uri;              // with its query
  std::string acceptEncoding;   // what the client asked for ("" when it did not)
  std::string contentEncoding;  // what nginx sent ("" for the bytes as stored)
};

class NginxServer {
 public:
  struct Options {
    std::filesystem::path tree;    // the folder served
    std::string prefix = "/";      // the URL path it is served under ("/res/": tree/x at /res/x)
    bool tls = false;              // also a TLS port, with a self-signed certificate
    std::string workers = "auto";  // worker_processes
    bool accessLog = false;        // keep an access log (accessLog() reads it)
    bool gzip = false;             // compress every answer whose client asks for gzip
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
  // The requests logged so far, in the order they ended (with Options::accessLog).
  std::vector<NginxAccess> accessLog() const;

 private:
  Options options_;
  TempDir dir_{"morvane-nginx"};
  int plainPort_ = freeLoopbackPort();
  int tlsPort_ = 0;
  std::filesystem::path certificate_;
  std::unique_ptr<ChildProcess> process_;
  std::string failure_;
};

}  // namespace morvane::testing
