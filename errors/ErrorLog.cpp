#include "errors/ErrorLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "errors/HuntERR31.h"

namespace HuntERR31 {
namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(200);
constexpr std::time_t kRetrySeconds = 1;
constexpr std::string_view kEntryEnd = "\r\n\r\n\r\n";

// An open log file held under an exclusive lock, so that entries of other writers
// (threads or processes) never interleave with ours.
class LockedLog {
 public:
  explicit LockedLog(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) Close();
  }
  ~LockedLog() { Close(); }
  LockedLog(const LockedLog&) = delete;
  LockedLog& operator=(const LockedLog&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_;
};

std::string LogPath(std::string_view fileName) {
  if (fileName.find('/') != std::string_view::npos) return std::string(fileName);
  return ModuleFolder() + "/" + std::string(fileName);
}

}  // namespace

bool AppendLogEntry(std::string_view fileName, std::string_view text) {
  try {
    if (text.empty()) return true;
    const std::string path = LogPath(fileName);
    const std::time_t firstAttempt = std::time(nullptr);
    std::optional<LockedLog> log(std::in_place, path);
    while (!log->IsOpen()) {
      if (std::time(nullptr) - firstAttempt > kRetrySeconds) return true;
      std::this_thread::sleep_for(kRetryPause);
      log.emplace(path);
    }
    return log->WriteAll(std::string(text) + std::string(kEntryEnd));
  } catch (...) {
    return false;
  }
}

bool ErrorLogFile(std::string_view fileName) {
  try {
    return AppendLogEntry(fileName, ErrorReportText());
  } catch (...) {
    return false;
  }
}

}  // namespace HuntERR31
