#include "launcher/AppPaths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fs/XdgUserFolders.h"

namespace qartodeck {
namespace {

constexpr std::string_view kProgramName = "qartodeck";

bool CanWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

std::string& BasePath() {
  static std::string basePath;
  return basePath;
}

}  // namespace

const std::string& AppBasePath() { return BasePath(); }
void AppBasePath(std::string value) { BasePath() = std::move(value); }

std::string LauncherLogFile() { return AppBasePath() + "errors.txt"; }

std::string SettingsFilePath(std::string_view fileName) {
  const std::string userFolder = platform::UserStoreFolder(platform::UserStore::Settings, kProgramName);
  const std::string userFile = userFolder + "/" + std::string(fileName);
  if (std::filesystem::exists(userFile)) return userFile;
  const std::string baseFile = AppBasePath() + std::string(fileName);
  // A file made read-only in a writable folder stays the settings file: writes to it fail.
  if (CanWrite(baseFile) || CanWrite(AppBasePath())) return baseFile;
  platform::CreateUserStoreFolder(userFolder);
  return userFile;
}

std::string BaseFolder(std::string fromProgramFolder) {
  const char* home = std::getenv("QARTODECK_HOME");
  std::string folder = home != nullptr && *home != '\0' ? std::string(home) : std::move(fromProgramFolder);
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace qartodeck
