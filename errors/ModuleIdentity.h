// Which deliverable this copy of the framework belongs to: its name and version for
// the report head, and its folder for log files named without a folder.
#pragma once

#include <string>
#include <string_view>

namespace HuntERR31 {

// Called once at start-up by the deliverable; without it the name is the file stem of
// the module that holds the framework and the version is the project's major.minor.
void SetAppIdentity(std::string_view appName, std::string_view versionText);

std::string AppName();
std::string AppVersion();

// The folder of the library or program file that holds this copy of the framework.
std::string ModuleFolder();

}  // namespace HuntERR31
