/*
 * Sorts an address by its scheme and returns a request for each outcome, refusals included. Web
 * addresses are handed to the service; file addresses and plain paths are first resolved to a
 * local path, then read into memory or copied to a target. The local helpers report through a
 * small outcome struct instead of throwing for a file they cannot open, and that outcome is turned
 * into an already finished request.
 */
#include "engine/web/url_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/text_case.h"
#include "engine/web/web_form.h"
#include "engine/web/web_service.h"

namespace morvane::engine {

namespace {

// "scheme:" prefix if the address has one (letters, digits, '+', '-', '.', starting with a letter).
std::string schemeOf(std::string_view address) {
  auto colon = address.find(':');
  // A colon at index 0 or 1 is no scheme, so a one-letter prefix leaves the address to be handled
  // as a plain path.
  if (colon == std::string_view::npos || colon < 2) return {};  // "C:" style or none
  for (std::size_t i = 0; i < colon; ++i) {
    char c = address[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) {
      return {};
    }
  }
  return toLowerAscii(address.substr(0, colon));
}

// Works on the path's spelling without touching the disk. Normalising first cancels inner steps:
// "a/../b" becomes "b" and stays inside, while "a/../../b" becomes "../b", takes the depth to -1
// and is refused.
bool climbsOut(const std::filesystem::path& relative) {
  int depth = 0;
  for (const auto& part : relative.lexically_normal()) {
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return false;
}

// Result of a local read or copy. The body is filled by a successful read alone; after a copy it
// is empty, since the bytes are in the target.
struct LocalOutcome {
  WebError error = WebError::None;
  std::string what;
  std::string body;
};

LocalOutcome readLocal(const std::filesystem::path& file) {
  std::error_code error;
  // Checked before opening because some systems let a folder be opened as a stream and fail only
  // on reading. A missing file is no folder, so it goes on to the open below and gets its error
  // text there.
  if (std::filesystem::is_directory(file, error))
    return {WebError::FileRead, "Cannot read file: " + file.string() + " is a folder", {}};
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return {WebError::FileRead, "Cannot read file: " + std::string(std::strerror(errno)), {}};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // An empty file sets the fail bit on the output stream, which is why the input's bad bit is
  // tested instead: no bytes is a valid result.
  if (in.bad()) return {WebError::FileRead, "Cannot read file: read error", {}};
  return {WebError::None, {}, std::move(bytes).str()};
}

// Whole or not at all, as a download: a temporary file beside the target replaces it.
LocalOutcome copyLocal(const std::filesystem::path& file, const WebRequestOptions& options) {
  // The source is read whole into memory before the target's folder is created, so a missing
  // source leaves nothing behind on disk.
  LocalOutcome read = readLocal(file);
  if (read.error != WebError::None) return read;
  const std::filesystem::path& target = options.downloadTo;
  auto failed = [&](const std::string& why) {
    return LocalOutcome{
        WebError::FileWrite, "Cannot write file: " + target.string() + ": " + why, {}};
  };
  if (!target.has_filename())
    return {
        WebError::InvalidRequest, "Download target " + target.string() + " is not a file name", {}};
  std::error_code error;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  // The temporary file sits in the target's own folder because a rename cannot cross file systems.
  // The process id keeps two processes from sharing one: target "a.txt" in process 42 uses
  // ".a.txt.copy-42".
  const std::filesystem::path temporary =
      target.parent_path() /
      ("." + target.filename().string() + ".copy-" + std::to_string(::getpid()));
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failed(std::strerror(errno));
  const std::string& bytes = read.body;
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A signal can interrupt a write before any byte is taken, which is no failure. A write may
    // also take fewer bytes than asked, so the loop continues from what was written.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const int writeErrno = errno;
  bool ok = written == bytes.size() && (!options.syncToDisk || ::fsync(fd) == 0);
  ::close(fd);
  // The target changes at this step and not before, once all bytes are written and, if asked for,
  // synced.
  if (ok) std::filesystem::rename(temporary, target, error);
  if (!ok || error) {
    std::filesystem::remove(temporary, error);
    return failed(ok ? error.message() : std::strerror(writeErrno));
  }
  return {WebError::None, {}, {}};
}

}  // namespace

std::string fileUrl(const std::filesystem::path& path) {
  // A path's separators stay as they are; everything else is escaped as in any URL component.
  return "file://" +
         escapeUrlComponent(std::filesystem::absolute(path).lexically_normal().string(), "/");
}

// The service is borrowed, so it must outlive the loader.
UrlLoader::UrlLoader(WebService& service, std::filesystem::path appFolder)
    : service_(&service), appFolder_(std::move(appFolder)) {}

std::optional<std::filesystem::path> UrlLoader::localPath(std::string_view address) const {
  std::string scheme = schemeOf(address);
  if (scheme == "file") {
    std::string_view rest = address.substr(5);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    // Ten characters are compared but nine removed, which keeps the slash that starts the path:
    // "localhost/x" leaves "/x".
    if (toLowerAscii(rest.substr(0, 10)) == "localhost/") rest.remove_prefix(9);
    if (rest.empty()) return std::nullopt;
    if (rest.front() != '/') return std::nullopt;  // a host other than localhost
    while (rest.size() > 1 && rest[1] == '/') rest.remove_prefix(1);
    return std::filesystem::path(rest).lexically_normal();
  }
  if (!scheme.empty()) return std::nullopt;
  std::filesystem::path path(address);
  if (path.empty()) return std::nullopt;
  // Absolute paths are accepted wherever they point; the application folder limits relative ones
  // only.
  if (path.is_absolute()) return path.lexically_normal();
  // Must come before the join, since normalising the joined path would absorb the ".." steps and
  // hide the climb.
  if (climbsOut(path)) return std::nullopt;
  return (appFolder_ / path).lexically_normal();
}

std::unique_ptr<WebRequest> UrlLoader::load(std::string_view address) {
  return start(address, WebRequestOptions{});
}

// The target is what tells start() to copy. For a local address an empty target therefore acts
// like load().
std::unique_ptr<WebRequest> UrlLoader::loadToFile(std::string_view address,
                                                  const std::filesystem::path& target) {
  WebRequestOptions options;
  options.downloadTo = target;
  return start(address, std::move(options));
}

std::unique_ptr<WebRequest> UrlLoader::start(std::string_view address, WebRequestOptions options) {
  std::string scheme = schemeOf(address);
  if (scheme == "http" || scheme == "https") {
    options.url = std::string(address);
    return service_->startInternal(std::move(options), false, std::string(address));
  }
  // Local files are read here, on the main thread: the request is done when returned.
  if (auto path = localPath(address)) {
    LocalOutcome outcome =
        options.downloadTo.empty() ? readLocal(*path) : copyLocal(*path, options);
    return service_->finishedAtOnce(std::string(address), outcome.error, outcome.what,
                                    std::move(outcome.body));
  }
  // Reached when localPath() refused the address: an empty or climbing path, or a file address
  // with a foreign host or without "//".
  if (scheme.empty() || scheme == "file") {
    return service_->finishedAtOnce(std::string(address), WebError::FileRead,
                                    "Cannot read file: the path is empty or leaves the "
                                    "application folder",
                                    {});
  }
  return service_->startFailed(std::string(address), WebError::UnsupportedScheme,
                               "Unsupported protocol \"" + scheme + "\"");
}

}  // namespace morvane::engine
