#include "platform/fs/TempFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/err/ErrObject.h"
#include "platform/loop/SystemCall.h"

namespace platform {
namespace {

constexpr unsigned kUniqueNumbers = 0xFFFF;  // names carry a 16-bit number, as on Windows
constexpr mode_t kPrivateFileMode = 0600;
// Large bodies go out in pieces: one huge write is several times slower than pieces
// that stay in the processor's caches.
constexpr size_t kWritePiece = 1 << 20;

std::string UniqueName(std::string_view folder, std::string_view prefix, unsigned number) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", number);
  std::string name(folder);
  if (!name.empty() && name.back() != '/') name += '/';
  return name.append(prefix.substr(0, 3)).append(hex).append(".TMP");
}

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

FileWriter::FileWriter(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
  openError_ = fd_ < 0 ? errno : 0;
  SetLastDllError(openError_);
}

FileWriter::~FileWriter() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

// Blocks laid out in advance spare the file system that work on every write; a file
// system that cannot do it simply allocates as the data come.
void FileWriter::Preallocate(off_t bytes) {
  if (fd_ < 0 || bytes <= size_) return;
  if (Recorded(::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, bytes)) == 0) preallocated_ = bytes;
}

int FileWriter::Append(std::string_view bytes) {
  if (fd_ < 0) return Failed(openError_ != 0 ? openError_ : EBADF);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), std::min(bytes.size(), kWritePiece));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Failed(errno);
    bytes.remove_prefix(static_cast<size_t>(written));
    size_ += written;
  }
  SetLastDllError(0);
  return 0;
}

int FileWriter::Finish() {
  if (fd_ < 0) return Failed(openError_ != 0 ? openError_ : EBADF);
  // Blocks laid out for data that never came are given back.
  int error = preallocated_ > size_ && ::ftruncate(fd_, size_) != 0 ? errno : 0;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  SetLastDllError(error);
  return error;
}

int WriteFileBytes(const std::string& path, std::string_view bytes) {
  FileWriter file(path);
  if (file.OpenError() != 0) return file.OpenError();
  file.Preallocate(static_cast<off_t>(bytes.size()));
  if (const int error = file.Append(bytes); error != 0) return error;
  return file.Finish();
}

}  // namespace platform
