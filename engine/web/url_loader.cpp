#include "engine/web/url_loader.h"

#include "engine/text_case.h"
#include "engine/web/web_service.h"

namespace morvane::engine {

namespace {

// "scheme:" prefix if the address has one (letters, digits, '+', '-', '.', starting with a letter).
std::string schemeOf(std::string_view address) {
  auto colon = address.find(':');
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

}  // namespace

std::string fileUrl(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = std::filesystem::absolute(path).lexically_normal().string();
  std::string out = "file://";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

UrlLoader::UrlLoader(WebService& service, std::filesystem::path appFolder)
    : service_(&service), appFolder_(std::move(appFolder)) {}

std::optional<std::filesystem::path> UrlLoader::localPath(std::string_view address) const {
  std::string scheme = schemeOf(address);
  if (scheme == "file") {
    std::string_view rest = address.substr(5);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    if (toLowerAscii(rest.substr(0, 10)) == "localhost/") rest.remove_prefix(9);
    if (rest.empty()) return std::nullopt;
    if (rest.front() != '/') return std::nullopt;  // a host other than localhost
    while (rest.size() > 1 && rest[1] == '/') rest.remove_prefix(1);
    return std::filesystem::path(rest).lexically_normal();
  }
  if (!scheme.empty()) return std::nullopt;
  std::filesystem::path path(address);
  if (path.empty()) return std::nullopt;
  if (path.is_absolute()) return path.lexically_normal();
  if (climbsOut(path)) return std::nullopt;
  return (appFolder_ / path).lexically_normal();
}

std::unique_ptr<WebRequest> UrlLoader::load(std::string_view address) {
  return start(address, WebRequestOptions{});
}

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
  if (auto path = localPath(address)) {
    options.url = fileUrl(*path);
    return service_->startInternal(std::move(options), true, std::string(address));
  }
  if (scheme.empty() || scheme == "file") {
    return service_->startFailed(std::string(address), WebError::FileRead,
                                 "Cannot read file: the path is empty or leaves the "
                                 "application folder");
  }
  return service_->startFailed(std::string(address), WebError::UnsupportedScheme,
                               "Unsupported protocol \"" + scheme + "\"");
}

}  // namespace morvane::engine
