// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The file's bytes; nullopt when it cannot be read (LastDllError tells why).
std::optional<std::string> ReadFileBytes(const std::string& path);

// Replaces the file's content, or creates the file: the bytes go to a new file in the
// same folder, which is flushed to disk and then renamed over the old one, so a crash
// leaves either the old or the new content, never a part. An existing file keeps its
// mode and, where permitted, its owner; a link keeps pointing at the replaced file.
// A file the caller may not write is left alone (false); a writable file in a folder
// the caller cannot write is rewritten in place.
bool ReplaceFileBytes(const std::string& path, const std::string& bytes);

}  // namespace platform
