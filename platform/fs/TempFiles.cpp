#include "platform/fs/TempFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/err/ErrObject.h"

namespace platform {
namespace {

constexpr unsigned kUniqueNumbers = 0xFFFF;  // names carry a 16-bit number, as on Windows
constexpr mode_t kPrivateFileMode = 0600;

std::string UniqueName(std::string_view folder, std::string_view prefix, unsigned number) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", number);
  std::string name(folder);
  if (!name.empty() && name.back() != '/') name += '/';
  return name.append(prefix.substr(0, 3)).append(hex).append(".TMP");
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

int Failed(int error) {
  SetLastDllError(error);
  return error;
}

}  // namespace

std::string GetTempPath() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  std::string folder = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
  if (folder.back() != '/') folder += '/';
  SetLastDllError(0);
  return folder;
}

std::string GetTempFileName(std::string_view folder, std::string_view prefix) {
  static thread_local std::minstd_rand numbers{std::random_device{}()};
  const unsigned first = numbers() % kUniqueNumbers + 1;
  for (unsigned tried = 0; tried < kUniqueNumbers; ++tried) {
    const std::string path = UniqueName(folder, prefix, (first + tried) % kUniqueNumbers + 1);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    const int error = fd < 0 ? errno : 0;
    SetLastDllError(error);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (error != EEXIST) break;
  }
  return {};
}

int WriteFileBytes(const std::string& path, std::string_view bytes) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode));
  if (file.Get() < 0) return Failed(errno);
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.Get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Failed(errno);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  const int error = file.Close() == 0 ? 0 : errno;
  SetLastDllError(error);
  return error;
}

}  // namespace platform
