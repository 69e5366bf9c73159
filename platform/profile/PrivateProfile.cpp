/*
 * Reads and edits INI files by loading the whole file into a ProfileText, querying or changing it,
 * and writing it back through ReplaceFileBytes. The write calls check every name, key and value
 * first and refuse with EINVAL before the file is opened; LoadForEdit then loads it, the edit is
 * applied, and Store writes only when the bytes changed. Lists come back as items each followed by
 * a NUL.
 */
#include "platform/profile/PrivateProfile.h"

#include <cerrno>
#include <vector>

#include "platform/err/ErrObject.h"
#include "platform/profile/AtomicFile.h"
#include "platform/profile/ProfileText.h"

namespace platform {
namespace {

// For example {"a", "bc"} gives "a\0bc\0", five bytes; an empty list gives empty text.
std::string NulTerminatedList(const std::vector<std::string>& items) {
  std::string list;
  for (const std::string& item : items) {
    list += item;
    list += '\0';
  }
  return list;
}

std::optional<ProfileText> LoadProfile(const std::string& fileName) {
  std::optional<std::string> bytes = ReadFileBytes(fileName);
  if (!bytes) return std::nullopt;
  return ProfileText(*bytes);
}

// The profile to edit: empty when the file does not exist yet; nullopt when it exists
// but cannot be read, so that it is never overwritten blindly.
std::optional<ProfileText> LoadForEdit(const std::string& fileName) {
  std::optional<ProfileText> profile = LoadProfile(fileName);
  // Relies on ReadFileBytes leaving the failure's errno as the last error, so only a missing file
  // counts as empty; EACCES and the like stay nullopt.
  if (!profile && LastDllError() == ENOENT) return ProfileText("");
  return profile;
}

bool HasLineBreak(std::string_view text) {
  // The length 3 keeps the NUL in the set; a view built from the literal alone would stop before
  // it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view TrimmedStart(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

bool IsWritableKey(std::string_view key) {
  // Leading spaces and tabs are skipped only to test the first character, so " ;x" is refused, as
  // is a blank key.
  const std::string_view start = TrimmedStart(key);
  return !start.empty() && !HasLineBreak(key) && key.find('=') == std::string_view::npos && start.front() != '[' &&
         start.front() != ';' && start.front() != '#';
}

bool IsWritableSection(std::string_view section) {
  return !HasLineBreak(section) && section.find(']') == std::string_view::npos;
}

bool IsWritableEntry(std::string_view entry) {
  // The key is the part before the first '=', or the whole entry when there is none; the value may
  // hold more '=', so "a=b=c" has key "a".
  const std::size_t equals = entry.find('=');
  return IsWritableKey(entry.substr(0, equals)) && !HasLineBreak(entry);
}

bool Refused() {
  SetLastDllError(EINVAL);
  return false;
}

// Writes the edited profile back, unless the edit changed nothing.
bool Store(const std::string& fileName, const std::string& before, const ProfileText& after) {
  const std::string bytes = after.Bytes();
  // Skipping an unchanged profile means, for example, that removing an absent key neither rewrites
  // nor creates the file.
  if (bytes == before) {
    SetLastDllError(0);
    return true;
  }
  return ReplaceFileBytes(fileName, bytes);
}

}  // namespace

std::string GetPrivateProfileString(ProfileName section, ProfileName key, std::string_view defaultValue,
                                    const std::string& fileName) {
  const std::optional<ProfileText> profile = LoadProfile(fileName);
  // Without a file the name lists come back as empty text, not defaultValue; only the value lookup
  // falls back to it.
  if (!section) return profile ? NulTerminatedList(profile->SectionNames()) : "";
  if (!key) {
    const auto keys = profile ? profile->KeyNames(*section) : std::nullopt;
    return keys ? NulTerminatedList(*keys) : "";
  }
  const auto value = profile ? profile->Value(*section, *key) : std::nullopt;
  return value ? *value : std::string(defaultValue);
}

std::string GetPrivateProfileSection(std::string_view section, const std::string& fileName) {
  const std::optional<ProfileText> profile = LoadProfile(fileName);
  const auto entries = profile ? profile->Entries(section) : std::nullopt;
  return entries ? NulTerminatedList(*entries) : "";
}

bool WritePrivateProfileString(ProfileName section, ProfileName key, ProfileName value, const std::string& fileName) {
  if (!section) {
    if (key || value) return Refused();
    SetLastDllError(0);  // the flush request: nothing is cached
    return true;
  }
  if (!IsWritableSection(*section) || (key && !IsWritableKey(*key)) || (value && HasLineBreak(*value))) {
    return Refused();
  }
  std::optional<ProfileText> profile = LoadForEdit(fileName);
  if (!profile) return false;
  const std::string before = profile->Bytes();
  if (!key) {
    profile->RemoveSection(*section);
  } else if (!value) {
    profile->RemoveKey(*section, *key);
  } else {
    profile->SetValue(*section, *key, *value);
  }
  return Store(fileName, before, *profile);
}

bool WritePrivateProfileSection(std::string_view section, std::string_view entries, const std::string& fileName) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < entries.size();) {
    const std::size_t nul = entries.find('\0', start);
    const std::string_view entry = entries.substr(start, nul - start);
    // For "a=1\0b=2\0\0c=3" the loop takes "a=1" and "b=2" and stops at the empty entry; one bad
    // entry refuses the whole call before the file is touched.
    if (entry.empty()) break;
    if (!IsWritableEntry(entry)) return Refused();
    lines.emplace_back(entry);
    start = nul == std::string_view::npos ? entries.size() : nul + 1;
  }
  if (!IsWritableSection(section)) return Refused();
  std::optional<ProfileText> profile = LoadForEdit(fileName);
  if (!profile) return false;
  const std::string before = profile->Bytes();
  profile->ReplaceEntries(section, lines);
  return Store(fileName, before, *profile);
}

}  // namespace platform
