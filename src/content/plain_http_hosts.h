#pragma once

#include <set>
#include <string>
#include <string_view>

namespace morvane {

// The hosts that answered an HTTPS attempt in plain HTTP during one content check or update.
// With the fall-back to plain HTTP on, the batch's later downloads from such a host go to plain
// HTTP at once, instead of each paying for a failed handshake and the pause before its retry.
// Main thread only.
class PlainHttpHosts {
 public:
  bool knows(std::string_view url) const;
  // Records the address's host and port; logs the first time only. True when it was new.
  bool learn(std::string_view url);

 private:
  std::set<std::string> hosts_;
};

// The host and port of an address ("https://Example.org:8080/a" -> "example.org:8080"), empty
// when it has none.
std::string hostAndPortOf(std::string_view url);

}  // namespace morvane
