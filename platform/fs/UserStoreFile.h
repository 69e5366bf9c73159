// Settings files that a program keeps in its base folder, beside its binaries. Once
// installed, that folder belongs to root: Windows then redirects an older program's
// writes to a store of the user's own, and this is the same rule over the XDG store
// for settings ($XDG_CONFIG_HOME/<program>/).
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class SettingsUse {
  Read,       // the file is only read: no copy is ever made
  ReadWrite,  // the file is written too: the path returned can take the writes
};

// The path of the settings file `fileName` of `baseFolder` (ending in "/"):
// - the user's own copy in the store of `program`, when there is one;
// - else the base folder's file, when it is only read, or when it or the folder can be written;
// - else the user's own copy, created here from the base folder's file when there is one,
//   so that the shipped values stay the defaults and keys the program never writes are kept;
//   when that copy cannot be made, the base folder's file.
std::string SettingsFile(const std::string& baseFolder, std::string_view fileName, std::string_view program,
                         SettingsUse use);

}  // namespace platform
