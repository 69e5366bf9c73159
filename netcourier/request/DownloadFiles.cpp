/*
 * Names temporary and chosen-folder files for downloads, checks and removes existing files, and
 * writes reply bodies to disk. A streamed download goes through OpenDownload, AppendDownload and
 * FinishDownload in that order, each turning a nonzero system error into a raised error 75
 * carrying the system's message. SaveBodyAs writes a whole body in one call and reports failure
 * through its return value and message instead of raising.
 */
#include "netcourier/request/DownloadFiles.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "errors/HuntERR31.h"
#include "netcourier/request/RequestErrors.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/err/ErrObject.h"

namespace netcourier {
namespace {

constexpr size_t kTempPathBuffer = 512;  // the answer must fit the system's path buffer
constexpr int32_t kErrPathFileAccess = 75;

// The number is read as an errno-style code through the system category.
std::string SystemMessage(int error) { return std::system_category().message(error); }

[[noreturn]] void RaiseFileError(int error) {
  platform::Raise(kErrPathFileAccess, "Netcourier.parseClose", SystemMessage(error));
}

}  // namespace

std::string GetTempFile(std::string_view strPrefix, std::string& startFrom) {
  std::string name;
  try {
    // The step numbers mark how far the function got for the error report in the catch.
    platform::ErrorSteps step;
    step = 10;
    // The caller's startFrom is changed in place: "/data" becomes "/data/".
    if (!startFrom.empty() && startFrom.back() != '/') startFrom += '/';
    step = 20;
    const std::string tempFolder = platform::GetTempPath();
    // A temporary folder that is empty or as long as the path buffer or longer yields an empty
    // name.
    if (tempFolder.empty() || tempFolder.size() >= kTempPathBuffer) return name;
    step = 30;
    while (true) {
      std::string candidate = platform::GetTempFileName(tempFolder, strPrefix);
      if (candidate.empty()) break;
      if (startFrom.empty()) return candidate;
      // The name only serves as an idea for the chosen folder: its empty file goes.
      std::filesystem::remove(candidate);
      // Only the last path component is kept: a candidate "/tmp/abc12.tmp" with startFrom "/data/"
      // gives "/data/abc12.tmp"; the loop asks again while that file exists.
      name = startFrom + candidate.substr(candidate.rfind('/') + 1);
      if (!FileAlreadyExists(name)) break;
    }
  } catch (...) {
    // The failure goes to HuntERR31 with this call's arguments, then to ErrorExit with the
    // component's log file.
    HuntERR31::ErrorIn("Netcourier.GetTempFile(strPrefix,startFrom)", {std::string(strPrefix), startFrom});
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return name;
}

// There are no hidden or system files here: every existing file counts.
bool FileAlreadyExists(const std::string& path) {
  std::error_code error;
  // The error_code overload returns false instead of throwing when the path cannot be examined.
  return std::filesystem::is_regular_file(path, error);
}

bool RemoveFile(const std::string& path) {
  std::error_code error;
  return FileAlreadyExists(path) && std::filesystem::remove(path, error);
}

std::unique_ptr<platform::FileWriter> OpenDownload(const std::string& path, int64_t expectedSize) {
  // An empty path is raised as ENOENT before any file is made.
  if (path.empty()) RaiseFileError(ENOENT);
  auto file = std::make_unique<platform::FileWriter>(path);
  if (file->OpenError() != 0) RaiseFileError(file->OpenError());
  // Only a known size above zero is laid out in advance.
  if (expectedSize > 0) file->Preallocate(static_cast<off_t>(expectedSize));
  return file;
}

void AppendDownload(platform::FileWriter& file, std::string_view bytes) {
  if (const int error = file.Append(bytes); error != 0) RaiseFileError(error);
}

void FinishDownload(platform::FileWriter& file) {
  if (const int error = file.Finish(); error != 0) RaiseFileError(error);
}

bool SaveBodyAs(const std::string& strFileName, bool overwrite, std::string_view body, const std::string& bodyFile,
                std::string& errorMessage) {
  if (FileAlreadyExists(strFileName)) {
    if (!overwrite) {
      errorMessage = kFileAlreadyExists;
      return false;
    }
    // With overwrite set, the existing file is deleted first; a failed delete stops before
    // anything is written.
    if (!RemoveFile(strFileName)) {
      errorMessage = kUnableToOverwrite;
      return false;
    }
  }
  const int error = bodyFile.empty() ? platform::WriteFileBytes(strFileName, body, platform::FileAccess::Shared)
                                     : platform::CopyFileBytes(bodyFile, strFileName, platform::FileAccess::Shared);
  if (error != 0) {
    errorMessage = SystemMessage(error);
    return false;
  }
  return true;
}

}  // namespace netcourier
