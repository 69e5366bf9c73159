#include "platform/fs/UserStoreFile.h"

#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/fs/XdgUserFolders.h"
#include "platform/profile/AtomicFile.h"

namespace platform {
namespace {

bool CanWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

}  // namespace

std::string SettingsFile(const std::string& baseFolder, std::string_view fileName, std::string_view program,
                         SettingsUse use) {
  const std::string userFolder = UserStoreFolder(UserStore::Settings, program);
  const std::string userFile = userFolder + "/" + std::string(fileName);
  std::error_code unknown;  // a store that cannot be looked into holds no copy
  if (std::filesystem::exists(userFile, unknown)) return userFile;
  const std::string baseFile = baseFolder + std::string(fileName);
  // A file made read-only in a writable folder stays the settings file: writes to it fail.
  if (use == SettingsUse::Read || CanWrite(baseFile) || CanWrite(baseFolder)) return baseFile;
  CreateUserStoreFolder(userFolder);
  // The copy is made when the path is chosen, not at the first write: a program that
  // writes its settings asks for them once, before it reads them.
  const std::optional<std::string> shipped = ReadFileBytes(baseFile);
  // Without a copy the shipped values are still read; the writes then fail.
  if (shipped && !ReplaceFileBytes(userFile, *shipped)) return baseFile;
  return userFile;
}

}  // namespace platform
