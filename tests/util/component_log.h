// The component's log as the tests find it: beside the program that holds the error
// framework, i.e. the test program itself.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "netcourier/util/ComponentLog.h"

namespace util_test {

inline std::filesystem::path ComponentLogPath() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / netcourier::ComponentLogFile();
}

inline void ClearComponentLog() { std::filesystem::remove(ComponentLogPath()); }

inline std::string ReadComponentLog() {
  std::ifstream in(ComponentLogPath(), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace util_test
