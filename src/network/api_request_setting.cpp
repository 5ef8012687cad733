/*
 * Turns the parts of one API call into a finished URL and stored fields.
 */
#include "src/network/api_request_setting.h"

namespace morvane {

// _reqURL is declared before _reqKey, so it is built from key before key is moved away; swapping
// the two members would build it from a moved-from string.
APIRequestSetting::APIRequestSetting(const std::string& url, std::string key, std::string postData,
                                     const std::map<std::string, std::string>* suffixParams,
                                     Headers headers, long long uid, int priority, int retryTimes,
                                     int outTime, std::vector<engine::FormSection> formSections)
    : _reqURL(BuildUrl(url, key, suffixParams)),
      _reqKey(std::move(key)),
      _postData(std::move(postData)),
      _reqHeaders(std::move(headers)),
      _priority(priority),
      _retryTimes(retryTimes),
      _outTime(outTime),
      _uid(uid),
      _formSections(std::move(formSections)) {}

std::string APIRequestSetting::BuildUrl(const std::string& url, const std::string& key,
                                        const std::map<std::string, std::string>* suffixParams) {
  std::string result = url + key;
  if (suffixParams == nullptr) return result;
  std::string query;
  for (const auto& [name, value] : *suffixParams) {
    if (!query.empty()) query += "&";
    query += name + "=" + engine::escapeUrlComponent(value);
  }
  // A base of "a/b" with x=1 and y=2 gives "a/b?x=1&y=2"; names go in unescaped, and an empty map
  // still adds the separator.
  result += result.find('?') != std::string::npos ? "&" : "?";
  return result + query;
}

}  // namespace morvane
