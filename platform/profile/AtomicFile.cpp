#include "platform/profile/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/err/ErrObject.h"
#include "platform/loop/SystemCall.h"
#include "platform/loop/UniqueFd.h"

namespace platform {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = Recorded(::write(fd, bytes.data() + done, bytes.size() - done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// The file a path names: through a link to the link's target, so that replacing the
// file keeps the link.
std::string TargetOf(const std::string& path) {
  struct stat info {};
  if (Recorded(::lstat(path.c_str(), &info)) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  SetLastDllError(resolved ? 0 : errno);
  return resolved ? std::string(resolved.get()) : path;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new, empty file beside the target; created with O_EXCL so that no other file is
// ever taken over, with the default mode (the umask applies).
int CreateSibling(const std::string& target, std::string& siblingPath) {
  static std::atomic<unsigned> sequence{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    siblingPath = target + "." + std::to_string(::getpid()) + "-" + std::to_string(sequence.fetch_add(1)) + ".tmp";
    const int fd = Recorded(::open(siblingPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void SyncFolder(const std::string& folder) {
  UniqueFd dir(Recorded(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (dir) Recorded(::fsync(dir.Get()));
}

bool FillSibling(int fd, const std::string& target, const std::string& bytes) {
  struct stat old {};
  if (Recorded(::stat(target.c_str(), &old)) == 0) {
    if (Recorded(::fchmod(fd, old.st_mode & 07777)) != 0) return false;
    // Keeping the owner needs privileges; without them the file becomes ours.
    Recorded(::fchown(fd, old.st_uid, old.st_gid));
  }
  return WriteAll(fd, bytes) && Recorded(::fsync(fd)) == 0;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Without a sibling (the folder cannot be written) an existing file that may be written
// is rewritten where it is: not crash-safe, but the only write the folder allows.
bool RewriteInPlace(const std::string& target, const std::string& bytes) {
  UniqueFd file(Recorded(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)));
  return file && WriteAll(file.Get(), bytes) && Recorded(::fsync(file.Get())) == 0;
}

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path) {
  UniqueFd file(Recorded(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
  if (!file) return std::nullopt;
  std::string bytes;
  char chunk[8192];
  for (;;) {
    const ssize_t got = Recorded(::read(file.Get(), chunk, sizeof chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

bool ReplaceFileBytes(const std::string& path, const std::string& bytes) {
  const std::string target = TargetOf(path);
  // A file that may not be written stays as it is; the rename would replace it anyway.
  const bool exists = Exists(target);
  if (exists && Recorded(::access(target.c_str(), W_OK)) != 0) return false;
  std::string siblingPath;
  UniqueFd sibling(CreateSibling(target, siblingPath));
  if (!sibling) return exists && RewriteInPlace(target, bytes);
  const bool written =
      FillSibling(sibling.Get(), target, bytes) && Recorded(::rename(siblingPath.c_str(), target.c_str())) == 0;
  if (!written) {
    const int cause = errno;
    ::unlink(siblingPath.c_str());
    SetLastDllError(cause);
    return false;
  }
  SyncFolder(FolderOf(target));
  SetLastDllError(0);
  return true;
}

}  // namespace platform
