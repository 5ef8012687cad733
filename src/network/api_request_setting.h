#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/web/web_form.h"

namespace morvane {

// One HTTP API call as the scripts describe it: where, which key, what body, how hard to try.
class APIRequestSetting {
 public:
  using Headers = std::map<std::string, std::string>;

  APIRequestSetting() = default;
  // The URL is built once: url + key, then the query parameters (see BuildUrl).
  APIRequestSetting(const std::string& url, std::string key, std::string postData,
                    const std::map<std::string, std::string>* suffixParams, Headers headers,
                    long long uid, int priority = 1, int retryTimes = 3, int outTime = 5,
                    std::vector<engine::FormSection> formSections = {});

  // url + key, then each parameter as key=escaped value joined with "&", after "&" when the base
  // already has a "?", else after "?".
  static std::string BuildUrl(const std::string& url, const std::string& key,
                              const std::map<std::string, std::string>* suffixParams);

  const std::string& SVRUrl() const { return _reqURL; }
  const std::string& APIKey() const { return _reqKey; }
  const std::string& PostData() const { return _postData; }
  bool IsPost() const { return !_postData.empty(); }
  const Headers& GetHeaders() const { return _reqHeaders; }
  long long UID() const { return _uid; }
  const std::vector<engine::FormSection>& FormSections() const { return _formSections; }

  std::string _reqURL;
  std::string _reqKey;
  std::string _postData;
  Headers _reqHeaders;
  // Lower is served first; a negative value may also run beyond the normal limit.
  int _priority = 1;
  int _retryTimes = 3;  // attempts in all
  int _outTime = 5;     // seconds per attempt
  long long _uid = 0;
  std::vector<engine::FormSection> _formSections;  // file sections, then one data section
};

}  // namespace morvane
