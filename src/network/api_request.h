#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"
#include "engine/web/web_request.h"
#include "src/network/api_request_setting.h"

namespace morvane {

class ApiRequestQueue;

// Runs one HTTP API call as a stepwise task: up to the setting's number of attempts for network
// failures, none more for an HTTP error status, then hands itself to its queue's FinishRequest.
class APIRequest {
 public:
  APIRequest(ApiRequestQueue& queue, std::shared_ptr<APIRequestSetting> setting);
  ~APIRequest();
  APIRequest(const APIRequest&) = delete;
  APIRequest& operator=(const APIRequest&) = delete;

  engine::Task Run();

  long long UID() const { return uid; }
  // The attempt's error; else the web request's own; "unknown" without a web request.
  std::string Error() const;
  // Finished without a network or HTTP error.
  bool IsDone() const;
  std::optional<std::string> bytes() const;
  // The response text once the transfer has finished, even with an HTTP error status.
  std::string text() const;
  int responseCode() const;
  bool IsRequesting() const { return isRequesting; }
  void Dispose();

  const APIRequestSetting& setting() const { return *setting_; }
  bool finished() const { return finished_; }

  std::string url;
  long long uid = 0;
  std::string _error;
  bool isRequesting = false;

 private:
  ApiRequestQueue& queue_;
  std::shared_ptr<APIRequestSetting> setting_;
  std::unique_ptr<engine::WebRequest> request_;
  bool finished_ = false;
};

}  // namespace morvane
