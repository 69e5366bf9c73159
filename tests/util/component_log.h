// The component's log as the tests find it: beside the program that holds the error
// framework, i.e. the test program itself. Test processes may run side by side and
// append to the same log, so a test reads only what was appended after its mark.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "netcourier/util/ComponentLog.h"

namespace util_test {

inline std::filesystem::path ComponentLogPath() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / netcourier::ComponentLogFile();
}

// Where the log ends now.
inline std::streamoff ComponentLogMark() {
  std::error_code missing;
  auto size = std::filesystem::file_size(ComponentLogPath(), missing);
  return missing ? 0 : static_cast<std::streamoff>(size);
}

inline std::string ComponentLogSince(std::streamoff mark) {
  std::ifstream in(ComponentLogPath(), std::ios::binary);
  in.seekg(mark);
  std::ostringstream appended;
  appended << in.rdbuf();
  return appended.str();
}

}  // namespace util_test
