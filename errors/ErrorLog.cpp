#include "errors/ErrorLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "errors/HuntERR31.h"
#include "platform/com/TextForms.h"
#include "platform/fs/XdgUserFolders.h"
#include "platform/log/SystemLog.h"

namespace HuntERR31 {
namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(200);
constexpr std::time_t kRetrySeconds = 1;

// An open log file held under an exclusive lock, so that entries of other writers
// (threads or processes) never interleave with ours.
class LockedLog {
 public:
  explicit LockedLog(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0) refused_ = true;
    else if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) Close();
  }
  ~LockedLog() { Close(); }
  LockedLog(const LockedLog&) = delete;
  LockedLog& operator=(const LockedLog&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The file cannot be opened or created at all, as opposed to held by another writer.
  bool IsRefused() const { return refused_; }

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
  bool refused_ = false;
};

enum class Outcome {
  Written,
  WriteFailed,
  Held,        // another writer kept the file for the whole retry time: the entry is dropped
  Unwritable,  // the folder or the file cannot be written: another place must take it
};

// The retry is for a file that another writer holds; a file that cannot be opened at
// all fails at once.
Outcome AppendEntry(const std::string& path, std::string_view entry) {
  const std::time_t firstAttempt = std::time(nullptr);
  std::optional<LockedLog> log(std::in_place, path);
  while (!log->IsOpen()) {
    if (log->IsRefused()) return Outcome::Unwritable;
    if (std::time(nullptr) - firstAttempt > kRetrySeconds) return Outcome::Held;
    std::this_thread::sleep_for(kRetryPause);
    log.emplace(path);
  }
  return log->WriteAll(entry) ? Outcome::Written : Outcome::WriteFailed;
}

std::string LogPath(std::string_view fileName) {
  if (fileName.find('/') != std::string_view::npos) return std::string(fileName);
  return ModuleFolder() + "/" + std::string(fileName);
}

// The same file name in the user's own store for logs, named after the deliverable in
// lower case ("netcourier", "qartodeck"), as installed programs are named here.
std::optional<std::string> UserStorePath(std::string_view fileName) {
  const std::string folder = platform::UserStoreFolder(platform::UserStore::Logs, platform::com::LowerCase(AppName()));
  if (!platform::CreateUserStoreFolder(folder)) return std::nullopt;
  return (std::filesystem::path(folder) / std::filesystem::path(fileName).filename()).string();
}

// Whether a file there can be appended to (made, when it is missing).
bool CanAppend(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) return ::access(path.c_str(), W_OK) == 0;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string LogFilePath(std::string_view fileName) {
  const std::string path = LogPath(fileName);
  if (CanAppend(path)) return path;
  return UserStorePath(fileName).value_or(path);
}

bool AppendLogEntry(std::string_view fileName, std::string_view text) {
  try {
    if (text.empty()) return true;
    const std::string entry = std::string(text) + std::string(kLogEntryEnd);
    Outcome outcome = AppendEntry(LogPath(fileName), entry);
    if (outcome == Outcome::Unwritable) {
      const std::optional<std::string> fallback = UserStorePath(fileName);
      if (fallback) outcome = AppendEntry(*fallback, entry);
    }
    if (outcome == Outcome::Unwritable || outcome == Outcome::WriteFailed) {
      return platform::WriteSystemLog(AppName(), text);
    }
    return true;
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
