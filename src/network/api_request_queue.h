#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/task.h"
#include "engine/web/web_form.h"
#include "src/network/api_request.h"
#include "src/network/api_request_setting.h"
#include "src/network/receive_function.h"

namespace morvane {

// The HTTP API queue: at most a few calls in flight (a few more for urgent ones, priority below
// zero), the rest waiting by priority, one call per key at a time. Each result reaches the
// receive function as (key, {errorcode, content, responseCode, is_http = true}, uid).
class ApiRequestQueue {
 public:
  using Sections = std::map<std::string, engine::FormSection>;
  // Starts a call's task on the owner, so the task ends with it.
  using TaskStarter = std::function<void(engine::Task)>;

  // The limits the scripts may tune, shared by every queue.
  static inline int s_maxRequestCount = 3;
  static inline int s_maxOverheatCount = 2;

  ApiRequestQueue(ReceiveFunction& receive, TaskStarter startTask);
  ~ApiRequestQueue();
  ApiRequestQueue(const ApiRequestQueue&) = delete;
  ApiRequestQueue& operator=(const ApiRequestQueue&) = delete;

  void RequestAPI(const std::string& url, const std::string& key, const std::string& postData,
                  const std::map<std::string, std::string>* suffixParams,
                  const std::map<std::string, std::string>& headers, long long uid, int priority,
                  int retryTimes, int timeOut, const Sections* fileSectionDic,
                  const engine::FormSection* dataSection);
  void Enqueue(std::shared_ptr<APIRequestSetting> setting);
  // A call ended (req null or duped: nothing to deliver); starts the next waiting ones.
  void FinishRequest(const std::string& key, APIRequest* req, bool duped);
  int GetWaitCount() const { return static_cast<int>(waiting_.size()); }
  int GetRequestingCount() const { return static_cast<int>(inFlight_.size()); }
  APIRequestSetting GetWaitSetting(int idx) const;
  APIRequestSetting GetRequestSetting(int idx) const;
  void ClearSchedule();

  // Calls whose task has not ended yet.
  std::size_t runningRequestCount() const { return requests_.size(); }
  // Drops the calls that have delivered, once their tasks have surely returned.
  void sweep();
  // Drops every call; their tasks must have been stopped.
  void clear() { requests_.clear(); }

 private:
  void startRequest(std::shared_ptr<APIRequestSetting> setting);
  bool inFlight(const std::string& key) const;

  ReceiveFunction& receive_;
  TaskStarter startTask_;
  // In flight, in the order they started.
  std::vector<std::pair<std::string, std::shared_ptr<APIRequestSetting>>> inFlight_;
  std::vector<std::shared_ptr<APIRequestSetting>> waiting_;
  std::vector<std::unique_ptr<APIRequest>> requests_;
};

}  // namespace morvane
