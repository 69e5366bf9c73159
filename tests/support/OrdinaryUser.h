// Running a piece of a test as an ordinary user, so that folder permissions hold even
// when the tests run as root (as CI does): the piece runs in a child process that drops
// to "nobody" first.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace test_support {

inline constexpr uid_t kNobody = 65534;

// True when `body` returned true in a child process running as an ordinary user.
inline bool AsOrdinaryUser(const std::function<bool()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(2);
    }
    const bool passed = body();
    std::fflush(nullptr);
    ::_exit(passed ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Lets the ordinary user of AsOrdinaryUser reach `folder` and write in it.
inline void GiveToOrdinaryUser(const std::filesystem::path& folder) {
  if (::getuid() == 0 && ::chown(folder.c_str(), kNobody, kNobody) != 0) std::perror("chown");
  ::chmod(folder.c_str(), 0755);
}

// Lets everybody reach `folder` and read in it, and nobody write in it.
inline void MakeReadOnlyFolder(const std::filesystem::path& folder) { ::chmod(folder.c_str(), 0555); }

}  // namespace test_support
