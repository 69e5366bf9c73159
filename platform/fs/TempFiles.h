// The temporary folder, unique temporary file names and whole-file writes: the
// stand-ins for GetTempPath, GetTempFileName and a binary file write.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// $TMPDIR, or /tmp when it is not set, with a trailing "/".
std::string GetTempPath();

// Creates a new empty file (mode 0600, never an existing one) named by the first three
// characters of the prefix, a hexadecimal number and ".TMP" in the folder, and returns
// its path; empty on failure.
std::string GetTempFileName(std::string_view folder, std::string_view prefix);

// Writes bytes as the whole content of a file, created with mode 0600 when missing and
// truncated otherwise. Returns 0 or the errno of the failing call.
int WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace platform
