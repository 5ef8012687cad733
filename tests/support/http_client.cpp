/*
 * Runs one blocking libcurl transfer per call and gathers the answer in an HttpReply. The public
 * request methods go through perform, which resets the shared easy handle, sets the request up
 * anew and lets two callbacks append body and headers to the reply while curl_easy_perform runs.
 * The handle and the CA path last as long as the client, so one client must not be used by two
 * threads at once.
 */
#include "tests/support/http_client.h"

#include <curl/curl.h>

#include "engine/text_case.h"

namespace morvane::testing {

std::string HttpReply::header(std::string_view name) const {
  const std::string wanted = engine::toLowerAscii(name);
  for (const auto& [key, value] : headers) {
    if (engine::toLowerAscii(key) == wanted) return value;
  }
  return {};
}

// The CA path is kept beside the curl handle because perform resets the handle's options before
// each request.
struct HttpClient::Handle {
  CURL* curl = curl_easy_init();
  std::string caFile;
  ~Handle() { curl_easy_cleanup(curl); }
};

namespace {

// libcurl aborts the transfer when this returns anything but the number of bytes it was given.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* reply) {
  static_cast<HttpReply*>(reply)->body.append(data, size * count);
  return size * count;
}

// Keeps the headers of the last response only: a redirect or a 100 starts them anew.
std::size_t appendHeader(char* data, std::size_t size, std::size_t count, void* reply) {
  auto& r = *static_cast<HttpReply*>(reply);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) r.headers.clear();
  const std::size_t colon = line.find(':');
  // The blank line that ends the headers has no colon and adds nothing; "Content-Type:
  // text/html\r\n" is stored as "Content-Type" and "text/html".
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

}  // namespace

HttpClient::HttpClient() : handle_(std::make_unique<Handle>()) {}
HttpClient::~HttpClient() = default;

void HttpClient::trust(const std::filesystem::path& caFile) {
  handle_->caFile = caFile.string();
}

HttpReply HttpClient::get(const std::string& url, const HttpHeaders& headers) {
  return perform("GET", url, headers, nullptr);
}

HttpReply HttpClient::head(const std::string& url) {
  return perform("HEAD", url, {}, nullptr);
}

HttpReply HttpClient::post(const std::string& url, const std::string& body,
                           const std::string& contentType) {
  return perform("POST", url, {{"Content-Type", contentType}}, &body);
}

HttpReply HttpClient::perform(const std::string& method, const std::string& url,
                              const HttpHeaders& headers, const std::string* body) {
  CURL* curl = handle_->curl;
  // Drops the options of the last request, such as NOBODY after head, but keeps live connections
  // for reuse.
  curl_easy_reset(curl);
  HttpReply reply;
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers)
    list = curl_slist_append(list, (name + ": " + value).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy also overrides the proxy variables of the environment.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // Sent as written: servers are tested with paths a client would tidy ("/a/../b").
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  if (!handle_->caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, handle_->caFile.c_str());
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (body) {
    // libcurl does not copy these bytes, so body must outlive the transfer; the explicit size lets
    // it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(list);
  // A status such as 404 still counts as CURLE_OK; after a real failure, body and headers may be
  // partly filled.
  if (code != CURLE_OK) {
    reply.status = 0;
    reply.error = curl_easy_strerror(code);
    return reply;
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  reply.status = static_cast<int>(status);
  return reply;
}

}  // namespace morvane::testing
