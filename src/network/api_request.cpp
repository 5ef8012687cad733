/*
 * Runs one API call as a coroutine: it builds a web request from the setting, waits for it, tries
 * again after a network failure and reports the end to the queue. An HTTP error status counts as
 * an answer, so it ends the loop with its text in _error. The accessors read the last request,
 * which stays until Dispose() or the next attempt drops it.
 */
#include "src/network/api_request.h"

#include "engine/web/web_service.h"
#include "src/diagnostics/log_writer.h"
#include "src/network/api_request_queue.h"

namespace morvane {

namespace {
bool networkError(engine::WebError error) {
  return error != engine::WebError::None && error != engine::WebError::HttpStatus;
}
}  // namespace

// url and uid are read from the parameter before it is moved away, which relies on setting_ being
// declared after them in the class.
APIRequest::APIRequest(ApiRequestQueue& queue, std::shared_ptr<APIRequestSetting> setting)
    : url(setting->SVRUrl()), uid(setting->UID()), queue_(queue), setting_(std::move(setting)) {}

APIRequest::~APIRequest() = default;

engine::Task APIRequest::Run() {
  isRequesting = true;
  int failures = 0;
  // _retryTimes counts attempts, not extra tries: 3 allows three requests in all, and 0 sends none
  // but still reports to the queue.
  while (failures < setting_->_retryTimes) {
    _error.clear();
    request_.reset();
    LogWriter::LuaPrint("request url " + url + " uid:" + std::to_string(uid));
    engine::WebRequestOptions options;
    options.url = url;
    // Form sections turn the call into a POST whatever IsPost() says, and take the place of
    // PostData() as the body.
    if (setting_->IsPost() || !setting_->FormSections().empty()) {
      options.method = "POST";
      if (!setting_->FormSections().empty()) {
        // The body, its terminator and the content type must carry the same boundary, or the
        // receiver cannot split the parts.
        const std::string boundary = engine::generateBoundary();
        // The closing delimiter ends with a line break too: some servers refuse a body
        // without it, and the form standard allows it.
        options.body = engine::serializeFormSections(setting_->FormSections(), boundary) +
                       engine::multipartTerminator(boundary);
        options.contentType = engine::multipartContentType(boundary);
      } else {
        options.body = setting_->PostData();
      }
      for (const auto& [name, value] : setting_->GetHeaders()) {
        options.headers.emplace_back(name, value);
      }
    }
    options.timeoutSeconds = setting_->_outTime;
    // Without a positive limit the connect timeout keeps the default of the options.
    if (setting_->_outTime > 0) options.connectTimeoutSeconds = setting_->_outTime;
    request_ = engine::WebService::instance().start(std::move(options));
    co_await engine::waitFor(*request_);
    if (networkError(request_->error())) {
      _error = request_->errorText();
      LogWriter::LuaPrint("req error " + std::to_string(uid) + " error:" + _error +
                          " werror:" + request_->errorText());
      ++failures;
      continue;
    }
    if (request_->error() == engine::WebError::HttpStatus) _error = request_->errorText();
    break;
  }
  isRequesting = false;
  LogWriter::LuaPrint("req finish " + std::to_string(uid));
  // The queue may drop this call once it is delivered; nothing here runs after that.
  finished_ = true;
  queue_.FinishRequest(setting_->APIKey(), this, false);
}

std::string APIRequest::Error() const {
  if (!_error.empty()) return _error;
  if (!request_) return "unknown";
  return request_->errorText();
}

// Means success, not merely an end: an HTTP error status leaves this false, and bytes() empty with
// it.
bool APIRequest::IsDone() const {
  return request_ && request_->isDone() && request_->error() == engine::WebError::None;
}

std::optional<std::string> APIRequest::bytes() const {
  if (!IsDone()) return std::nullopt;
  return request_->body();
}

// Unlike bytes(), this also gives the body of an answer with an HTTP error status.
std::string APIRequest::text() const {
  if (!request_ || !request_->isDone()) return {};
  return request_->body();
}

int APIRequest::responseCode() const {
  return request_ ? request_->status() : 0;
}

// Afterwards IsDone() is false, text() is empty and responseCode() is 0, so results have to be
// read before.
void APIRequest::Dispose() {
  request_.reset();
}

}  // namespace morvane
