// The state the secure-channel fixtures leave for the tests: ports and certificate files.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace securetest {

inline nlohmann::json ReadState(const std::string& path) {
  std::ifstream in(path);
  if (!in) return nlohmann::json::object();
  return nlohmann::json::parse(in);
}

}  // namespace securetest
