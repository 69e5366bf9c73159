// Where the CTest fixtures started the real proxies and the private nginx: read from the
// state files they wrote (PROXY_STATE_FILE and NGINX_STATE_FILE, set by the build).
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace testpeer {

inline nlohmann::json ReadState(const char* path) {
  std::ifstream file(path);
  if (!file) return {};
  return nlohmann::json::parse(file, nullptr, false);
}

inline const nlohmann::json& Proxies() {
  static const nlohmann::json state = ReadState(PROXY_STATE_FILE);
  return state;
}

inline const nlohmann::json& Nginx() {
  static const nlohmann::json state = ReadState(NGINX_STATE_FILE);
  return state;
}

inline bool ServersStarted() { return Proxies().is_object() && Nginx().is_object(); }

// A text of the proxies' state; empty when absent.
inline std::string ProxyText(const std::string& key) {
  return Proxies().contains(key) ? Proxies()[key].get<std::string>() : std::string();
}

}  // namespace testpeer
