#include "platform/fs/TempFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/err/ErrObject.h"
#include "platform/loop/SystemCall.h"
#include "platform/loop/UniqueFd.h"

namespace platform {
namespace {

constexpr unsigned kUniqueNumbers = 0xFFFF;  // names carry a 16-bit number, as on Windows
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kSharedFileMode = 0666;  // the umask takes away what the user does not share
// Large bodies go out in pieces: one huge write is several times slower than pieces
// that stay in the processor's caches.
constexpr size_t kWritePiece = 1 << 20;
constexpr size_t kCopyPiece = 1 << 30;

std::string UniqueName(std::string_view folder, std::string_view prefix, unsigned number) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", number);
  std::string name(folder);
  if (!name.empty() && name.back() != '/') name += '/';
  return name.append(prefix.substr(0, 3)).append(hex).append(".TMP");
}

bool CannotCopyInKernel(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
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

// Only a file that holds something is cut: ext4 takes a truncated file for one rewritten in
// place and, at its close, writes out all that was written to it while the caller waits (0.4 s
// for 1 GiB); the new empty files these usually are need none of that.
FileWriter::FileWriter(std::string path, FileAccess access) : path_(std::move(path)) {
  const mode_t mode = access == FileAccess::Private ? kPrivateFileMode : kSharedFileMode;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
  struct stat info {};
  if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || (info.st_size > 0 && ::ftruncate(fd_, 0) != 0))) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    errno = error;
  }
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

// Falls back to reading and writing where the kernel cannot copy between these files.
int FileWriter::AppendFrom(int source) {
  if (fd_ < 0) return Failed(openError_ != 0 ? openError_ : EBADF);
  std::string buffer;  // only for the fallback
  for (;;) {
    ssize_t copied = 0;
    if (buffer.empty()) {
      copied = ::copy_file_range(source, nullptr, fd_, nullptr, kCopyPiece, 0);
      if (copied < 0 && CannotCopyInKernel(errno)) {
        buffer.resize(kWritePiece);
        continue;
      }
      if (copied > 0) size_ += copied;
    } else {
      copied = ::read(source, buffer.data(), buffer.size());
      if (copied > 0) {
        if (const int error = Append({buffer.data(), static_cast<size_t>(copied)}); error != 0) return error;
      }
    }
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0) return Failed(errno);
    if (copied == 0) break;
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

int WriteFileBytes(const std::string& path, std::string_view bytes, FileAccess access) {
  FileWriter file(path, access);
  if (file.OpenError() != 0) return file.OpenError();
  file.Preallocate(static_cast<off_t>(bytes.size()));
  if (const int error = file.Append(bytes); error != 0) return error;
  return file.Finish();
}

int CopyFileBytes(const std::string& from, const std::string& to, FileAccess access) {
  const UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source) return Failed(errno);
  FileWriter file(to, access);
  if (file.OpenError() != 0) return file.OpenError();
  if (const int error = file.AppendFrom(source.Get()); error != 0) return error;
  return file.Finish();
}

}  // namespace platform
