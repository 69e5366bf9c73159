/*
 * Lists the entries a Windows-style pattern matches by escaping "[", "]" and "\" so that glob(3)
 * treats only "*" and "?" as wildcards, and by passing GLOB_PERIOD so those also match leading
 * dots. Each match is described by its last path component, a link flag from lstat, and a folder
 * flag or a size from stat. The last error is ENOENT when nothing is found, whether glob failed or
 * matched nothing.
 */
#include "platform/fs/FileSearch.h"

#include <glob.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/err/ErrObject.h"

namespace platform {
namespace {

// Windows names may hold "[" and "]"; here they must not start a glob bracket.
std::string EscapeNonWildcards(const std::string& pattern) {
  std::string escaped;
  for (char c : pattern) {
    // "a[1].txt" becomes "a\[1\].txt", which glob matches literally.
    if (c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// "/tmp/x/" gives "x"; "/" stays "/".
std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

FindData Describe(const std::string& path) {
  FindData data;
  data.FileName = LastComponent(path);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    data.FileAttributes |= kFileAttributeReparsePoint;
  }
  // stat follows links, so a link to a folder carries both flags and no size.
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      data.FileAttributes |= kFileAttributeDirectory;
    } else {
      data.FileSize = static_cast<uint64_t>(info.st_size);
    }
  }
  return data;
}

struct GlobFree {
  void operator()(glob_t* matches) const { globfree(matches); }
};

}  // namespace

std::vector<FindData> FindFiles(const std::string& pattern) {
  glob_t matches{};
  // globfree runs on every return, after a failed glob too.
  std::unique_ptr<glob_t, GlobFree> owner(&matches);
  const int result = ::glob(EscapeNonWildcards(pattern).c_str(), GLOB_PERIOD, nullptr, &matches);
  std::vector<FindData> found;
  if (result == 0) {
    for (std::size_t i = 0; i < matches.gl_pathc; ++i) found.push_back(Describe(matches.gl_pathv[i]));
  }
  SetLastDllError(found.empty() ? ENOENT : 0);
  return found;
}

}  // namespace platform
