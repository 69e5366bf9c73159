// The file search (FindFirstFile / FindNextFile) over glob(3).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t kFileAttributeDirectory = 16;
inline constexpr uint32_t kFileAttributeReparsePoint = 1024;  // a symbolic link

struct FindData {
  std::string FileName;  // the name alone, as the file system stores it
  uint32_t FileAttributes = 0;
  std::optional<uint64_t> FileSize;  // files only; a folder's size cannot be read
};

// Every entry the path matches, sorted by name. "*" and "?" are the only wildcards
// (any other byte matches itself); "*" also matches names that start with ".", so a
// folder's "*" lists "." and ".." as well. An existing folder matches its own name.
std::vector<FindData> FindFiles(const std::string& pattern);

}  // namespace platform
