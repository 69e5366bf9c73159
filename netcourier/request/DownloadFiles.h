// Files of downloads: naming them in the temporary folder or a chosen folder, and
// writing a reply body to a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fs/TempFiles.h"

namespace netcourier {

// A new file name: "akd", a hexadecimal number and ".TMP" in the temporary folder, or the
// same kind of name in startFrom when it is set (startFrom then gets its trailing "/").
// Empty when no name could be made.
std::string GetTempFile(std::string_view strPrefix, std::string& startFrom);

// True when path names an existing file (not a folder).
bool FileAlreadyExists(const std::string& path);

// Deletes an existing file; false when there is none or it cannot be deleted.
bool RemoveFile(const std::string& path);

// A download written while it arrives; raises when the file cannot be made or written.
// Dropped before FinishDownload, the file goes again. expectedSize, when known (above
// 0), lets the file system lay the file out at once.
std::unique_ptr<platform::FileWriter> OpenDownload(const std::string& path, int64_t expectedSize = 0);
void AppendDownload(platform::FileWriter& file, std::string_view bytes);
void FinishDownload(platform::FileWriter& file);

// The host's own copy of a body, made with the usual file mode: the text given, or the
// content of bodyFile when that is set (a download). False with errorMessage set when
// the file exists and overwrite is false, when it cannot be replaced, or when writing fails.
bool SaveBodyAs(const std::string& strFileName, bool overwrite, std::string_view body, const std::string& bodyFile,
                std::string& errorMessage);

}  // namespace netcourier
