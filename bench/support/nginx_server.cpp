/*
 * Runs nginx as a child process on loopback ports, as a server for benchmarks to compare against.
 * The constructor picks ports, writes a configuration into its own temporary folder, starts the
 * process and polls until the ports accept. Problems it detects are left as text in `failure_`, so
 * check that before using the ports or `base`. The destructor stops the process.
 */
#include "bench/support/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/test_http_server.h"

namespace morvane::bench {

namespace fs = std::filesystem;

namespace {

// Port and address are stored in network byte order. Port 0 asks the kernel to choose a free one
// when the address is bound.
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// nginx's workers may run as another user: the served folders must be open to them, from the
// tree up to the temporary folder that holds it.
void openToOthers(const fs::path& tree) {
  const fs::path temp = fs::temp_directory_path();
  for (fs::path p = tree; !p.empty() && p != temp && p != p.root_path(); p = p.parent_path()) {
    struct stat info {};
    // Adds read and enter rights for group and others, so 0700 becomes 0755. The walk only climbs,
    // so the files inside the tree keep their modes.
    if (::stat(p.c_str(), &info) == 0) ::chmod(p.c_str(), info.st_mode | 0055);
  }
}

}  // namespace

int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // After binding to port 0, only the socket itself knows which port the kernel chose. It is
  // closed before returning, so the number is not reserved: use it soon.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool acceptsWithin(int port, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The port is tried before the clock is checked, so even a limit of 0 seconds makes one attempt.
  while (!accepts(port)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

NginxServer::NginxServer(Options options) : options_(std::move(options)) {
  const char* binary = "/usr/sbin/nginx";
  if (::access(binary, X_OK) != 0) {
    // `process_` stays null on this path, which the destructor checks.
    failure_ = "nginx is not installed (Debian's nginx-light)";
    return;
  }
  openToOthers(options_.tree);
  const std::string d = dir_.path().string();
  std::string tlsLines;
  if (options_.tls) {
    tlsPort_ = freeLoopbackPort();
    const testing::TlsFiles tls = testing::makeSelfSignedCertificate(dir_.path());
    certificate_ = tls.certificate;
    tlsLines = "    listen 127.0.0.1:" + std::to_string(tlsPort_) + " ssl;\n" +
               "    ssl_certificate " + tls.certificate.string() + ";\n" +
               "    ssl_certificate_key " + tls.privateKey.string() + ";\n";
  }
  // The closing slash matters to `alias`, which swaps the prefix for this text: with prefix
  // "/res/", a request for /res/x reads tree/x. A prefix of "/" needs no swap, so `root` does.
  std::string where = options_.tree.string() + "/";
  std::string location = options_.prefix == "/"
                             ? "    root " + where + ";\n"
                             : "    location " + options_.prefix + " { alias " + where + "; }\n";
  // nginx's default temporary paths may not be writable by the user running the benchmark, so each
  // is moved into the private folder.
  std::string temp;
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    temp += std::string("  ") + kind + "_temp_path " + d + "/" + kind + ";\n";
  // With "daemon off" the master stays the direct child, so the destructor's signal and wait reach
  // it.
  testing::writeFile(dir_ / "nginx.conf",
                     "daemon off;\nmaster_process on;\nworker_processes " + options_.workers +
                         ";\npid " + d + "/nginx.pid;\nerror_log " + d +
                         "/error.log;\nevents { worker_connections 1024; }\nhttp {\n"
                         "  access_log off;\n  sendfile on;\n  keepalive_requests 100000;\n"
                         "  default_type application/octet-stream;\n" +
                         temp + "  server {\n    listen 127.0.0.1:" + std::to_string(plainPort_) +
                         ";\n" + tlsLines + location + "  }\n}\n");
  // The -e option covers errors raised before the configuration is read, so the failure text below
  // can include them.
  process_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
      binary, "-p", d + "/", "-c", d + "/nginx.conf", "-e", d + "/error.log"});
  if (!acceptsWithin(plainPort_, 10) || (options_.tls && !acceptsWithin(tlsPort_, 10)))
    failure_ = "nginx did not start: " + testing::readFile(dir_ / "error.log");
}

NginxServer::~NginxServer() {
  if (!process_) return;
  process_->signal(SIGTERM);
  process_->wait(std::chrono::seconds(5));
}

std::string NginxServer::base(bool secure) const {
  // The https form needs `options_.tls`, because `tlsPort_` is 0 without it.
  return std::string(secure ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(secure ? tlsPort_ : plainPort_) + options_.prefix;
}

}  // namespace morvane::bench
