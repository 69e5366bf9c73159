// The temporary folder, unique temporary file names and whole-file writes: the
// stand-ins for GetTempPath, GetTempFileName and a binary file write.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// $TMPDIR, or /tmp when it is not set, with a trailing "/".
std::string GetTempPath();

// Creates a new empty file (mode 0600, never an existing one) named by the first three
// characters of the prefix, a hexadecimal number and ".TMP" in the folder, and returns
// its path; empty on failure.
std::string GetTempFileName(std::string_view folder, std::string_view prefix);

// Who a new file is for: temporary files are the user's alone (0600); files the host
// names get the usual mode, 0666 less the umask.
enum class FileAccess { Private, Shared };

// A file written piece by piece: created with the access's mode when missing, truncated
// otherwise, and removed again when it is dropped before Finish.
class FileWriter {
 public:
  explicit FileWriter(std::string path, FileAccess access = FileAccess::Private);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  const std::string& Path() const { return path_; }
  // 0, or the errno of the failed open.
  int OpenError() const { return openError_; }
  // Lays out room for a file of that many bytes, without changing its size: a hint.
  void Preallocate(off_t bytes);
  // 0, or the errno of the failing write.
  int Append(std::string_view bytes);
  // Appends the rest of an open file; 0 or the errno of the failing call.
  int AppendFrom(int source);
  // Closes the file, which stays; 0 or the errno of the close.
  int Finish();

 private:
  std::string path_;
  int fd_ = -1;
  int openError_ = 0;
  off_t size_ = 0;
  off_t preallocated_ = 0;
};

// Writes bytes as the whole content of a file (see FileWriter). Returns 0 or the errno
// of the failing call.
int WriteFileBytes(const std::string& path, std::string_view bytes, FileAccess access = FileAccess::Private);

// Copies a whole file to a new or truncated one (see FileWriter), in the kernel where
// the file systems allow (copy_file_range). Returns 0 or the errno of the failing call.
int CopyFileBytes(const std::string& from, const std::string& to, FileAccess access);

}  // namespace platform
