/*
 * Runs HTTP API calls by key under a limit on how many go at once. Enqueue starts a call if there
 * is room or puts it in a waiting list sorted by priority; a started call comes back through
 * FinishRequest, which frees its place, starts waiting calls and hands the result to the receive
 * function. inFlight_ counts the places while requests_ owns the call objects, so an ended call
 * leaves the first at once and the second when sweep runs.
 */
#include "src/network/api_request_queue.h"

#include <algorithm>

#include "engine/engine_log.h"
#include "src/diagnostics/log_writer.h"

namespace morvane {

using luabind::Value;

ApiRequestQueue::ApiRequestQueue(ReceiveFunction& receive, TaskStarter startTask)
    : receive_(receive), startTask_(std::move(startTask)) {}

ApiRequestQueue::~ApiRequestQueue() = default;

void ApiRequestQueue::RequestAPI(const std::string& url, const std::string& key,
                                 const std::string& postData,
                                 const std::map<std::string, std::string>* suffixParams,
                                 const std::map<std::string, std::string>& headers, long long uid,
                                 int priority, int retryTimes, int timeOut,
                                 const Sections* fileSectionDic,
                                 const engine::FormSection* dataSection) {
  std::vector<engine::FormSection> sections;
  // Sections are sent only when both arguments are given; the file sections go in map order, and a
  // file without a name takes its map key.
  if (fileSectionDic != nullptr && dataSection != nullptr) {
    engine::EngineLog::instance().log("sessioncount " + std::to_string(fileSectionDic->size()));
    for (const auto& [name, section] : *fileSectionDic) {
      engine::EngineLog::instance().log("fileName:" + section.fileName);
      engine::FormSection file = section;
      if (file.name.empty()) file.name = name;
      sections.push_back(std::move(file));
    }
    sections.push_back(*dataSection);
  }
  Enqueue(std::make_shared<APIRequestSetting>(url, key, postData, suffixParams, headers, uid,
                                              priority, retryTimes, timeOut, std::move(sections)));
}

bool ApiRequestQueue::inFlight(const std::string& key) const {
  return std::any_of(inFlight_.begin(), inFlight_.end(),
                     [&](const auto& entry) { return entry.first == key; });
}

void ApiRequestQueue::Enqueue(std::shared_ptr<APIRequestSetting> setting) {
  const std::string& key = setting->APIKey();
  const bool waiting = std::any_of(waiting_.begin(), waiting_.end(),
                                   [&](const auto& s) { return s->APIKey() == key; });
  // A repeated key is dropped without a log line or a result of its own.
  if (waiting || inFlight(key)) return;
  // With the defaults 3 and 2, a call of priority -1 still starts when four are in flight, while
  // one of priority 0 waits once three are.
  const int limit =
      setting->_priority < 0 ? s_maxRequestCount + s_maxOverheatCount : s_maxRequestCount;
  if (GetRequestingCount() < limit) {
    startRequest(std::move(setting));
    return;
  }
  LogWriter::LuaPrint("_addWaitQueue " + key);
  waiting_.push_back(std::move(setting));
  // The sort is stable, so equal priorities keep their arrival order: a 1 added to a waiting 1 and
  // 2 lands between them.
  std::stable_sort(waiting_.begin(), waiting_.end(),
                   [](const auto& a, const auto& b) { return a->_priority < b->_priority; });
}

void ApiRequestQueue::startRequest(std::shared_ptr<APIRequestSetting> setting) {
  const std::string key = setting->APIKey();
  if (inFlight(key)) {
    FinishRequest(key, nullptr, true);
    return;
  }
  inFlight_.emplace_back(key, setting);
  auto request = std::make_unique<APIRequest>(*this, std::move(setting));
  APIRequest& call = *request;
  // The object is owned here before its task starts, and it sits on the heap, so call stays valid
  // when requests_ grows.
  requests_.push_back(std::move(request));
  startTask_(call.Run());
}

void ApiRequestQueue::FinishRequest(const std::string& key, APIRequest* req, bool duped) {
  auto it = std::find_if(inFlight_.begin(), inFlight_.end(),
                         [&](const auto& entry) { return entry.first == key; });
  if (it != inFlight_.end()) inFlight_.erase(it);
  // The normal limit applies even after urgent calls: from five in flight, the third to finish,
  // leaving two, is the first to let a waiting call start. This runs before delivery, so calls
  // made by the receive function find these places already taken.
  while (GetRequestingCount() < s_maxRequestCount && !waiting_.empty()) {
    auto next = waiting_.front();
    waiting_.erase(waiting_.begin());
    startRequest(std::move(next));
  }
  if (duped || req == nullptr) return;
  if (receive_.isSet()) {
    ReceiveFunction::Fields fields;
    const std::string error = req->Error();
    if (!error.empty()) fields.emplace_back("errorcode", Value(error));
    fields.emplace_back("content", Value(req->text()));
    fields.emplace_back("responseCode", Value(req->responseCode()));
    fields.emplace_back("is_http", Value(true));
    receive_.notify({Value(key), receive_.table(fields), Value(static_cast<double>(req->UID()))});
  }
  req->Dispose();
}

APIRequestSetting ApiRequestQueue::GetWaitSetting(int idx) const {
  if (idx < 0 || idx >= GetWaitCount()) return {};
  return *waiting_[static_cast<std::size_t>(idx)];
}

APIRequestSetting ApiRequestQueue::GetRequestSetting(int idx) const {
  if (idx < 0 || idx >= GetRequestingCount()) return {};
  return *inFlight_[static_cast<std::size_t>(idx)].second;
}

void ApiRequestQueue::ClearSchedule() {
  // Running calls stay in requests_ and can still deliver, since FinishRequest accepts a key it no
  // longer finds.
  inFlight_.clear();
  waiting_.clear();
}

void ApiRequestQueue::sweep() {
  // A call is dropped on the frame after it delivered, once its task has surely returned.
  std::erase_if(requests_, [](const std::unique_ptr<APIRequest>& r) { return r->finished(); });
}

}  // namespace morvane
