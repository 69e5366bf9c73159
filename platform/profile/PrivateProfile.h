// The private-profile functions on plain INI files (see ProfileText.h for the line
// rules). A name or value that is std::nullopt stands for the null pointer the
// original calls take. Results are whole texts: no value or list is ever cut short.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

using ProfileName = std::optional<std::string_view>;

// The key's value; defaultValue when the file, the section or the key is missing.
// Without a section: every section name, each followed by a NUL. Without a key: every
// key name of the section, each followed by a NUL.
std::string GetPrivateProfileString(ProfileName section, ProfileName key, std::string_view defaultValue,
                                    const std::string& fileName);

// The section's entries ("key=value"), each followed by a NUL; empty text when the file
// or the section is missing.
std::string GetPrivateProfileSection(std::string_view section, const std::string& fileName);

// Writes key=value, creating the file and the section when they are missing. Without a
// value the key is removed; without a key the whole section is removed. Without
// section, key and value it only flushes (nothing is cached here, so that succeeds).
// A section, key or value that could not be read back as written (a line break or NUL
// anywhere, "=" or a leading "[", ";" or "#" in a key, "]" in a section) is refused.
bool WritePrivateProfileString(ProfileName section, ProfileName key, ProfileName value, const std::string& fileName);

// Replaces the section's entries with the given ones ("key=value" texts, each ended by
// a NUL; an empty entry ends the list), creating the file and the section when missing.
bool WritePrivateProfileSection(std::string_view section, std::string_view entries, const std::string& fileName);

}  // namespace platform
