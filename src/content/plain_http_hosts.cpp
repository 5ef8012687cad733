/*
 * Reduces addresses to a lower-case host and port and remembers those in a set, so that learning
 * one address makes every other address on the same host and port known.
 */
#include "src/content/plain_http_hosts.h"

#include "engine/engine_log.h"
#include "engine/text_case.h"

namespace morvane {

std::string hostAndPortOf(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  // Cut before the search for "@", so one in the path is not taken for the end of credentials.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto credentials = rest.rfind('@'); credentials != std::string_view::npos)
    rest.remove_prefix(credentials + 1);
  return engine::toLowerAscii(rest);
}

bool PlainHttpHosts::knows(std::string_view url) const {
  return hosts_.count(hostAndPortOf(url)) != 0;
}

bool PlainHttpHosts::learn(std::string_view url) {
  std::string host = hostAndPortOf(url);
  // An address without a host is never stored, so knows() stays false for such addresses.
  if (host.empty() || !hosts_.insert(host).second) return false;
  engine::EngineLog::instance().warning("content server " + host +
                                        " answered HTTPS in plain HTTP: its downloads use plain "
                                        "HTTP for the rest of this check or update");
  return true;
}

}  // namespace morvane
