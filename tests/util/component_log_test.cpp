// NETCOURIER_ERROR_LOG names the component's log file outright.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "netcourier/util/cStringConcat.h"
#include "util/component_log.h"

namespace {

TEST(ComponentLog, variable_names_the_log_file) {
  const std::filesystem::path log = std::filesystem::path(testing::TempDir()) / "netcourier-named-log.txt";
  // Removing it first means only this run's entry can satisfy the search below.
  std::filesystem::remove(log);
  // Taken before the variable is set, so the last check sees only what this test appended to the
  // usual log beside the program.
  const std::streamoff besideMark = util_test::ComponentLogMark();
  ::setenv("NETCOURIER_ERROR_LOG", log.c_str(), 1);
  netcourier::cStringConcat text;
  EXPECT_FALSE(text.Insert(-1, "x"));
  ::unsetenv("NETCOURIER_ERROR_LOG");
  std::ifstream in(log, std::ios::binary);
  std::ostringstream logged;
  logged << in.rdbuf();
  EXPECT_NE(logged.str().find("cStringConcat.Insert(iIndex=-1, sThis='x')"), std::string::npos) << logged.str();
  // The entry must go only to the named file, not also to the log beside the program.
  EXPECT_EQ(util_test::ComponentLogSince(besideMark).find("cStringConcat.Insert(iIndex=-1"), std::string::npos);
  std::filesystem::remove(log);
}

}  // namespace
