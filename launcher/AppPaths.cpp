#include "launcher/AppPaths.h"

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

}  // namespace qartodeck
