// Comparing the replies of one request over HTTP/2 and HTTP/1.1, or from two servers: their
// events, whose number of progress reports depends on how the reply arrives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testpeer {

// The events but the progress reports, which must rise to at most 100 before any other; each
// cut to `keep` characters, so that a completion whose body is compared apart is its start.
inline std::vector<std::string> WithoutProgress(const std::vector<std::string>& events,
                                                size_t keep = std::string::npos) {
  std::vector<std::string> others;
  int last = 0;
  for (const std::string& event : events) {
    if (event.starts_with("Percent ")) {
      const int percent = std::stoi(event.substr(8));
      EXPECT_TRUE(others.empty() && percent >= last && percent <= 100) << event;
      last = percent;
    } else {
      others.push_back(event.substr(0, keep));
    }
  }
  return others;
}

}  // namespace testpeer
