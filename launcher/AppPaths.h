// Where the launcher keeps its files, readable by the modules that have no window.
// Main sets the base folder once it has worked it out; the error handlers of the
// launcher's modules log to the file beside it.
#pragma once

#include <string>

namespace qartodeck {

// The base folder, ending in "/"; empty until Main sets it.
const std::string& AppBasePath();
void AppBasePath(std::string value);

// The launcher's error log: AppBasePath() followed by "errors.txt".
std::string LauncherLogFile();

}  // namespace qartodeck
