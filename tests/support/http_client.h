#pragma once

// A plain blocking HTTP(S) client for tests that check a server from outside, on libcurl:
//
//   morvane::testing::HttpClient client;                  // one kept-alive connection per host
//   client.trust(caFile);                                 // HTTPS: only this CA, names checked
//   auto r = client.get(url, {{"Range", "bytes=0-9"}});   // r.status, r.body, r.header("...")
//
// A failed transfer has status 0 and the reason in error.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::testing {

struct HttpReply {
  int status = 0;  // 0: the transfer failed
  std::string error;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header of that name ignoring case, or empty.
  std::string header(std::string_view name) const;
  explicit operator bool() const { return status != 0; }
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void trust(const std::filesystem::path& caFile);

  HttpReply get(const std::string& url, const HttpHeaders& headers = {});
  HttpReply head(const std::string& url);
  HttpReply post(const std::string& url, const std::string& body, const std::string& contentType);

 private:
  HttpReply perform(const std::string& method, const std::string& url, const HttpHeaders& headers,
                    const std::string* body);
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace morvane::testing
