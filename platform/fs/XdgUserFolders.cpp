/*
 * Maps CSIDL identifiers to folders through a table that names one source for each. User folders
 * come from user-dirs.dirs in the config home, where the last matching line wins. Base-directory
 * variables count only when they hold absolute paths. When a source has no value, the entry's
 * fallback below the home folder is used. The home folder is $HOME, else the password entry, else
 * "/". Per-program stores for logs and settings are built on the same variables, and
 * CreateUserStoreFolder makes them private to the user.
 */
#include "platform/fs/XdgUserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/err/ErrObject.h"

namespace platform {
namespace {

enum class Source {
  UserDirs,     // a line of user-dirs.dirs
  Environment,  // an XDG base-directory variable
  Home,
};

struct SpecialFolder {
  int32_t folderType;
  Source source;
  std::string_view name;      // the user-dirs key or the variable
  // An empty fallback means the home folder itself.
  std::string_view fallback;  // below the home folder, when the source has no value
};

// It is searched linearly by identifier; 0x0000 and 0x0010 share the desktop key.
constexpr std::array kSpecialFolders{
    SpecialFolder{0x0000, Source::UserDirs, "XDG_DESKTOP_DIR", "Desktop"},
    SpecialFolder{0x0010, Source::UserDirs, "XDG_DESKTOP_DIR", "Desktop"},
    SpecialFolder{0x0005, Source::UserDirs, "XDG_DOCUMENTS_DIR", ""},
    SpecialFolder{0x000D, Source::UserDirs, "XDG_MUSIC_DIR", ""},
    SpecialFolder{0x000E, Source::UserDirs, "XDG_VIDEOS_DIR", ""},
    SpecialFolder{0x0027, Source::UserDirs, "XDG_PICTURES_DIR", ""},
    SpecialFolder{0x0015, Source::UserDirs, "XDG_TEMPLATES_DIR", ""},
    SpecialFolder{0x002E, Source::UserDirs, "XDG_PUBLICSHARE_DIR", ""},
    SpecialFolder{0x0028, Source::Home, "", ""},
    SpecialFolder{0x001A, Source::Environment, "XDG_CONFIG_HOME", ".config"},
    SpecialFolder{0x001C, Source::Environment, "XDG_DATA_HOME", ".local/share"},
    SpecialFolder{0x0020, Source::Environment, "XDG_CACHE_HOME", ".cache"},
};

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> strings{};
  // If the entry does not fit the 4096-byte buffer or there is none, found stays null and "/" is
  // returned.
  const int error = ::getpwuid_r(::getuid(), &entry, strings.data(), strings.size(), &found);
  SetLastDllError(error);
  return found != nullptr ? found->pw_dir : "/";
}

std::string BelowHome(std::string_view relative) {
  std::string path = HomeFolder();
  // With home "/home/u", ".config" gives "/home/u/.config"; with home "/", it gives "/.config".
  if (!relative.empty()) path += (path.ends_with('/') ? "" : "/") + std::string(relative);
  return path;
}

// The variable's folder; relative values are ignored, as the base-directory rules say.
std::optional<std::string> EnvironmentFolder(std::string_view variable) {
  const char* value = std::getenv(std::string(variable).c_str());
  // An unset, empty or relative value such as "rel/dir" falls through to the caller's fallback.
  if (value == nullptr || *value != '/') return std::nullopt;
  return value;
}

// The path of a line KEY="$HOME/..." or KEY="/..." for the key; backslash escapes.
std::optional<std::string> ParseUserDirLine(std::string_view line, std::string_view key) {
  // find_first_not_of gives npos on an all-blank line; clamping it to the size empties the view.
  const auto skipBlanks = [&line] { line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size())); };
  skipBlanks();
  if (!line.starts_with(key)) return std::nullopt;
  line.remove_prefix(key.size());
  skipBlanks();
  // Comment lines and longer keys such as "XDG_DESKTOP_DIRX" fail here or at the key check.
  if (!line.starts_with('=')) return std::nullopt;
  line.remove_prefix(1);
  skipBlanks();
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  std::string path;
  // XDG_MUSIC_DIR="$HOME/Music" gives the home folder plus "/Music", and "$HOME" alone gives the
  // home folder; "$HOMEx" is rejected.
  if (line.starts_with("$HOME")) {
    line.remove_prefix(5);
    path = HomeFolder();
    if (!line.starts_with('/') && !line.starts_with('"')) return std::nullopt;
  } else if (!line.starts_with('/')) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
    // A backslash makes the next character literal, so \" stays in the path; a final lone
    // backslash is copied as it is.
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    path += line[i];
  }
  return path;
}

std::optional<std::string> UserDirsFolder(std::string_view key) {
  const std::string configHome = EnvironmentFolder("XDG_CONFIG_HOME").value_or(BelowHome(".config"));
  // A missing file reads no lines, and the caller falls back.
  std::ifstream file(configHome + "/user-dirs.dirs");
  std::optional<std::string> folder;
  for (std::string line; std::getline(file, line);) {
    if (auto parsed = ParseUserDirLine(line, key)) folder = std::move(parsed);
  }
  return folder;
}

}  // namespace

std::string UserStoreFolder(UserStore store, std::string_view program) {
  const std::string base = store == UserStore::Logs
                               ? EnvironmentFolder("XDG_STATE_HOME").value_or(BelowHome(".local/state"))
                               : EnvironmentFolder("XDG_CONFIG_HOME").value_or(BelowHome(".config"));
  // For Logs with XDG_STATE_HOME unset, home "/home/u" and program "app", this gives
  // "/home/u/.local/state/app".
  return (std::filesystem::path(base) / program).string();
}

bool CreateUserStoreFolder(const std::string& folder) {
  std::error_code failed;
  // create_directories returns false for a folder that already exists, so the 0700 mode is set
  // only on a newly made last folder.
  if (std::filesystem::create_directories(folder, failed)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, failed);
  }
  SetLastDllError(failed.value());
  return !failed;
}

std::optional<std::string> GetSpecialFolderPath(int32_t folderType) {
  const auto known = std::ranges::find(kSpecialFolders, folderType, &SpecialFolder::folderType);
  if (known == kSpecialFolders.end()) {
    SetLastDllError(EINVAL);
    return std::nullopt;
  }
  std::optional<std::string> folder;
  if (known->source == Source::UserDirs) folder = UserDirsFolder(known->name);
  if (known->source == Source::Environment) folder = EnvironmentFolder(known->name);
  SetLastDllError(0);
  // Home entries leave folder empty and so get BelowHome(""), the home folder.
  return folder ? *folder : BelowHome(known->fallback);
}

}  // namespace platform
