/*
 * Writes an nginx configuration into a private temporary folder, runs nginx on it as a child
 * process and waits until its ports accept connections. The constructor does this in a fixed
 * order: open the folders, pick the TLS port and make its certificate, write the file, start the
 * process, probe the ports. Problems it detects on the way are left in failure_ for the caller to
 * check. The access log is parsed back from the same folder.
 */
#include "tests/support/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/test_http_server.h"

namespace morvane::testing {

namespace fs = std::filesystem;

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Makes a real connection and drops it without sending a request, so a probe also reaches the
// server it tests.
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
  // For a tree /tmp/x/www with /tmp as the temporary folder, this opens www and x and stops before
  // /tmp.
  for (fs::path p = tree; !p.empty() && p != temp && p != p.root_path(); p = p.parent_path()) {
    struct stat info {};
    // Adds read and search rights for group and others and takes none away: 0700 becomes 0755.
    if (::stat(p.c_str(), &info) == 0) ::chmod(p.c_str(), info.st_mode | 0055);
  }
}

}  // namespace

int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Binding to port 0 makes the kernel choose a free port, which getsockname then reads back.
  sockaddr_in address = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool acceptsWithin(int port, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The port is tried at least once, even with a limit of zero; the pause keeps refused attempts
  // from spinning.
  while (!accepts(port)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

NginxServer::NginxServer(Options options) : options_(std::move(options)) {
  const char* binary = "/usr/sbin/nginx";
  if (::access(binary, X_OK) != 0) {
    failure_ = "nginx is not installed (Debian's nginx-light)";
    // process_ stays null here, which the destructor checks before it signals anything.
    return;
  }
  openToOthers(options_.tree);
  const std::string d = dir_.path().string();
  std::string tlsLines;
  if (options_.tls) {
    tlsPort_ = freeLoopbackPort();
    const TlsFiles tls = makeSelfSignedCertificate(dir_.path());
    certificate_ = tls.certificate;
    tlsLines = "    listen 127.0.0.1:" + std::to_string(tlsPort_) + " ssl;\n" +
               "    ssl_certificate " + tls.certificate.string() + ";\n" +
               "    ssl_certificate_key " + tls.privateKey.string() + ";\n";
  }
  // The closing slash matters to alias, which swaps the prefix for this text: with prefix /res/,
  // the request /res/a.brik reads a.brik directly inside the tree.
  std::string where = options_.tree.string() + "/";
  std::string location = options_.prefix == "/"
                             ? "    root " + where + ";\n"
                             : "    location " + options_.prefix + " { alias " + where + "; }\n";
  // Tab-separated, each field present (nginx writes "-" for an empty one).
  const std::string log =
      options_.accessLog
          ? "  log_format fields \"$connection\\t$connection_requests\\t$status\\t$request_uri\\t"
            "$http_accept_encoding\\t$sent_http_content_encoding\";\n  access_log " +
                d + "/access.log fields;\n"
          : "  access_log off;\n";
  // By default nginx compresses only text/html, from 20 bytes up and for HTTP/1.1 clients; these
  // lines lift those three limits.
  const std::string gzip = options_.gzip ? "  gzip on;\n  gzip_types *;\n  gzip_min_length 1;\n"
                                           "  gzip_http_version 1.0;\n"
                                         : "";
  // The built-in places for these folders may not be writable for the user running the tests.
  std::string temp;
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    temp += std::string("  ") + kind + "_temp_path " + d + "/" + kind + ";\n";
  // With "daemon off" the master stays our direct child, so the signal sent by the destructor
  // reaches it.
  writeFile(dir_ / "nginx.conf",
            "daemon off;\nmaster_process on;\nworker_processes " + options_.workers + ";\npid " +
                d + "/nginx.pid;\nerror_log " + d +
                "/error.log;\nevents { worker_connections 1024; }\nhttp {\n"
                "  sendfile on;\n  keepalive_requests 100000;\n"
                "  default_type application/octet-stream;\n" +
                log + gzip + temp + "  server {\n    listen 127.0.0.1:" +
                std::to_string(plainPort_) + ";\n" + tlsLines + location + "  }\n}\n");
  // The -e option names the error log before the configuration is read, so complaints about the
  // configuration itself also land in the file quoted below.
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      binary, "-p", d + "/", "-c", d + "/nginx.conf", "-e", d + "/error.log"});
  if (!acceptsWithin(plainPort_, 10) || (options_.tls && !acceptsWithin(tlsPort_, 10)))
    failure_ = "nginx did not start: " + readFile(dir_ / "error.log");
}

NginxServer::~NginxServer() {
  if (!process_) return;
  process_->signal(SIGTERM);
  // Gives nginx up to five seconds to end before the members, among them its folder, are
  // destroyed.
  process_->wait(std::chrono::seconds(5));
}

std::string NginxServer::base(bool secure) const {
  return std::string(secure ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(secure ? tlsPort_ : plainPort_) + options_.prefix;
}

// Needs Options::accessLog: without it nginx writes no such file, and readFile throws when it
// cannot open one.
std::vector<NginxAccess> NginxServer::accessLog() const {
  std::vector<NginxAccess> lines;
  std::istringstream in(readFile(dir_ / "access.log"));
  auto field = [](std::string text) { return text == "-" ? std::string() : text; };
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '\t');) fields.push_back(part);
    // A line without exactly six fields, such as one only partly written yet, is skipped before
    // the numbers are parsed.
    if (fields.size() != 6) continue;
    lines.push_back({std::stol(fields[0]), std::stol(fields[1]), std::stoi(fields[2]), fields[3],
                     field(fields[4]), field(fields[5])});
  }
  return lines;
}

}  // namespace morvane::testing
