/*
 * Keeps the launcher's base folder in one shared string that Main sets and the other functions
 * read, and builds the log and settings paths from it; until it is set those paths are bare file
 * names.
 */
#include "launcher/AppPaths.h"

#include <cstdlib>

#include "platform/fs/UserStoreFile.h"

namespace qartodeck {
namespace {

std::string& BasePath() {
  static std::string basePath;
  return basePath;
}

}  // namespace

const std::string& AppBasePath() { return BasePath(); }
void AppBasePath(std::string value) { BasePath() = std::move(value); }

std::string LauncherLogFile() { return AppBasePath() + "errors.txt"; }

// The launcher writes its settings at every close, so they are placed for writing.
std::string SettingsFilePath(std::string_view fileName) {
  return platform::SettingsFile(AppBasePath(), fileName, kStoreProgramName, platform::SettingsUse::ReadWrite);
}

std::string BaseFolder(std::string fromProgramFolder) {
  const char* home = std::getenv("QARTODECK_HOME");
  // An empty QARTODECK_HOME counts as unset; "/opt/q" becomes "/opt/q/", and an empty folder
  // becomes "/".
  std::string folder = home != nullptr && *home != '\0' ? std::string(home) : std::move(fromProgramFolder);
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace qartodeck
