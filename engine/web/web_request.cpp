/*
 * Builds the options for common kinds of request and keeps the state of a running or finished one.
 * The POST variants encode their body and then share one builder. A request points back to its
 * service, and both destroying and cancelling it tell the service to drop the transfer. Failure
 * records its reason before the request is marked done, so code that sees it done can read why.
 */
#include "engine/web/web_request.h"

#include "engine/text_case.h"
#include "engine/web/web_service.h"
#include "engine/web/web_transfer.h"

namespace morvane::engine {

// Short fixed names, used by errorReason(). The switch has no default, which lets compilers warn
// when a new error is left out; the last return covers values outside the enumeration.
std::string_view webErrorName(WebError error) {
  switch (error) {
    case WebError::None:
      return "none";
    case WebError::MalformedUrl:
      return "malformed URL";
    case WebError::UnsupportedScheme:
      return "unsupported scheme";
    case WebError::Resolve:
      return "resolve";
    case WebError::Connect:
      return "connect";
    case WebError::Timeout:
      return "time-out";
    case WebError::Stalled:
      return "stalled";
    case WebError::Tls:
      return "TLS";
    case WebError::PlainHttpAnswer:
      return "plain HTTP answer to TLS";
    case WebError::ConnectionLost:
      return "connection lost";
    case WebError::HttpStatus:
      return "HTTP status";
    case WebError::Cancelled:
      return "cancelled";
    case WebError::FileRead:
      return "file read";
    case WebError::FileWrite:
      return "file write";
    case WebError::SizeMismatch:
      return "size mismatch";
    case WebError::InvalidRequest:
      return "invalid request";
    case WebError::UnconfiguredHost:
      return "unconfigured host";
    case WebError::Other:
      return "other";
  }
  return "other";
}

WebRequestOptions WebRequestOptions::get(std::string url) {
  WebRequestOptions options;
  options.url = std::move(url);
  return options;
}

// The content type is optional and passed on as given, so a caller can leave it unset.
WebRequestOptions WebRequestOptions::post(std::string url, std::string body,
                                          std::optional<std::string> contentType) {
  WebRequestOptions options;
  options.url = std::move(url);
  options.method = "POST";
  options.body = std::move(body);
  options.contentType = std::move(contentType);
  return options;
}

WebRequestOptions WebRequestOptions::postForm(
    std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
  return post(std::move(url), encodeForm(fields), "application/x-www-form-urlencoded");
}

WebRequestOptions WebRequestOptions::postMultipart(std::string url,
                                                   const std::vector<FormSection>& sections) {
  // Generated once and used three times below: a receiver splits the body by the boundary named in
  // the content type, so the two must match.
  std::string boundary = generateBoundary();
  return post(std::move(url),
              serializeFormSections(sections, boundary) + multipartTerminator(boundary),
              multipartContentType(boundary));
}

WebRequestOptions WebRequestOptions::download(std::string url, std::filesystem::path target) {
  WebRequestOptions options;
  options.url = std::move(url);
  options.downloadTo = std::move(target);
  return options;
}

WebRequest::WebRequest(WebService& service, std::string url)
    : service_(&service), url_(std::move(url)) {}

// The service is told before the object goes away, so that its transfer does not outlive the
// request it serves.
WebRequest::~WebRequest() {
  if (service_) service_->cancelTransfer(*this);
}

std::optional<std::string> WebRequest::responseHeader(std::string_view name) const {
  // Header names are compared without regard to case. With repeated headers the first match is
  // returned, as a copy.
  std::string wanted = toLowerAscii(name);
  for (const auto& [key, value] : headers_) {
    if (toLowerAscii(key) == wanted) return value;
  }
  return std::nullopt;
}

std::string WebRequest::errorReason() const {
  if (error_ == WebError::None) return {};
  // For an HTTP error the server's own status line says more than the general error name.
  if (error_ == WebError::HttpStatus) return statusLine_;
  return std::string(webErrorName(error_));
}

bool WebRequest::waitingForConnection() const {
  // Relaxed order is enough because the flag is read alone, as a snapshot, and no other data is
  // taken on the strength of it. Without a transfer the answer is false.
  return transfer_ && !transfer_->connectionGiven.load(std::memory_order_relaxed);
}

void WebRequest::cancel() {
  // A finished request keeps its result; cancelling it changes nothing.
  if (isDone()) return;
  // Both callbacks are dropped before the request is marked done, so the steps below find none to
  // call.
  onProgress_ = nullptr;
  onComplete_ = nullptr;
  if (service_) service_->cancelTransfer(*this);
  fail(WebError::Cancelled, "Request aborted (" + url_ + ")");
}

void WebRequest::fail(WebError error, std::string text) {
  error_ = error;
  errorText_ = std::move(text);
  // A failed request is done, but its progress stays where the bytes left it.
  float reached = progress();
  markDone();
  setProgress(reached);
}

void WebRequest::updateProgress(std::uint64_t received, std::optional<std::uint64_t> total) {
  received_ = received;
  total_ = total;
  // Without a known total, or with a total of 0, the byte counts are updated but the fraction
  // stays as it was, which also avoids dividing by zero. 50 of 200 bytes gives 0.25.
  if (total && *total > 0) {
    setProgress(static_cast<float>(static_cast<double>(received) / static_cast<double>(*total)));
  }
}

}  // namespace morvane::engine
