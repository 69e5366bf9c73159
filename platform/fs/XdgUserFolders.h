// Special folders by their Windows identifiers (CSIDL), over the XDG user folders.
//
//   0x0000 desktop, 0x0010 desktop folder   XDG_DESKTOP_DIR (else ~/Desktop)
//   0x0005 documents                        XDG_DOCUMENTS_DIR (else ~)
//   0x000D music                            XDG_MUSIC_DIR (else ~)
//   0x000E videos                           XDG_VIDEOS_DIR (else ~)
//   0x0027 pictures                         XDG_PICTURES_DIR (else ~)
//   0x0015 templates                        XDG_TEMPLATES_DIR (else ~)
//   0x002E common documents                 XDG_PUBLICSHARE_DIR (else ~)
//   0x0028 user profile                     ~ ($HOME)
//   0x001A application data                 $XDG_CONFIG_HOME (else ~/.config)
//   0x001C local application data           $XDG_DATA_HOME (else ~/.local/share)
//   0x0020 internet cache                   $XDG_CACHE_HOME (else ~/.cache)
//
// The user folders come from $XDG_CONFIG_HOME/user-dirs.dirs, as xdg-user-dir reads
// them. Any other identifier has no folder here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The folder's path (which need not exist yet); nullopt for an unknown identifier.
std::optional<std::string> GetSpecialFolderPath(int32_t folderType);

// The per-user store for what a program would keep beside its files when that folder
// cannot be written: $XDG_STATE_HOME (else ~/.local/state) for logs, $XDG_CONFIG_HOME
// (else ~/.config) for settings, each with a folder named after the program.
enum class UserStore { Logs, Settings };

// The store's folder for `program` (which need not exist yet).
std::string UserStoreFolder(UserStore store, std::string_view program);
// Creates a store folder, for the user alone, when missing; false when it cannot be made.
bool CreateUserStoreFolder(const std::string& folder);

}  // namespace platform
