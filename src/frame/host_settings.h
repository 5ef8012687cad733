#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Deployment settings: server hosts, outside-service ids and keys. They come from the "settings"
// object of the packaged configuration template; what it leaves out keeps these defaults, which
// point nowhere real (".invalid" hosts, placeholder ids), so a build never talks to a server by
// accident: the web requests and the game-server client refuse such hosts without a look-up,
// naming the setting to set. Process-wide, main thread.
class HostSettings {
 public:
  static HostSettings& Instance();

  // Every known key with its default value.
  static const std::vector<std::pair<std::string, std::string>>& defaults();

  const std::string& get(const std::string& key) const;  // throws for an unknown key
  void set(const std::string& key, std::string value);   // throws for an unknown key
  bool known(const std::string& key) const;
  void reset();  // back to the defaults

  // Host names ("host" or "host:port") of the servers.
  const std::string& traceHost() const { return get("traceHost"); }
  const std::string& configHost() const { return get("configHost"); }
  const std::string& contentHost() const { return get("contentHost"); }
  const std::string& gameServerHost() const { return get("gameServerHost"); }

  // "settings.traceHost is not configured" for a host that a setting names (as "host",
  // "host:port" or an address); empty when none does.
  std::string adviceForHost(std::string_view host) const;
  // Makes the web layer name the setting a refused host came from: settings feed web requests
  // only through the addresses made of them. Called once by whoever starts a run.
  static void AdviseWebRequests();

 private:
  HostSettings();
  std::map<std::string, std::string> values_;
};

}  // namespace morvane
