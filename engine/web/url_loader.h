#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/web/web_request.h"

namespace morvane::engine {

class WebService;

// Reads an address the same way whether it names a web resource or a local file: "http://" and
// "https://" go to the web, "file://" addresses and plain paths are read from disk, so files of
// the application folder (APP/package, APP/resources) need no second code path. Results come as
// WebRequests. A local file is read (or copied) at once on the calling thread, so its request is
// done when returned, with no callback and no outside wait (the disk is no outside I/O); web
// addresses are delivered on the main thread like any other request.
class UrlLoader {
 public:
  // appFolder resolves relative paths ("package/files1.txt" is APP/package/files1.txt).
  UrlLoader(WebService& service, std::filesystem::path appFolder);

  // Reads the address into memory. Bad addresses (malformed, unknown scheme, a relative path that
  // climbs out of the application folder) and missing files fail with the address named.
  std::unique_ptr<WebRequest> load(std::string_view address);
  // Copies the address's content into a file, atomically as a download.
  std::unique_ptr<WebRequest> loadToFile(std::string_view address,
                                         const std::filesystem::path& target);

  // The local file an address names, or nothing for web addresses and refused ones. "file://"
  // addresses are taken as written (no %XX decoding; "file:////x" is /x).
  std::optional<std::filesystem::path> localPath(std::string_view address) const;

  const std::filesystem::path& appFolder() const { return appFolder_; }

 private:
  std::unique_ptr<WebRequest> start(std::string_view address, WebRequestOptions options);

  WebService* service_;
  std::filesystem::path appFolder_;
};

// A "file://" URL for a local path, with the characters URLs reserve escaped.
std::string fileUrl(const std::filesystem::path& path);

}  // namespace morvane::engine
