// Where the launcher keeps its files, readable by the modules that have no window.
// Main sets the base folder once it has worked it out; the error handlers of the
// launcher's modules log to the file beside it.
#pragma once

#include <string>
#include <string_view>

namespace qartodeck {

// The base folder, ending in "/"; empty until Main sets it.
const std::string& AppBasePath();
void AppBasePath(std::string value);

// The launcher's error log: AppBasePath() followed by "errors.txt" (the error framework
// takes it to the user's store for logs when the base folder cannot be written).
std::string LauncherLogFile();

// Where the launcher keeps a settings file of its base folder: the user's own copy
// ($XDG_CONFIG_HOME/qartodeck/) when there is one; else the base folder's file when
// it, or the base folder, can be written; else the user's own copy, made here from the
// base folder's file when there is one (see platform::SettingsFile).
std::string SettingsFilePath(std::string_view fileName);

// The program name of the launcher's stores, for the control's settings as well.
inline constexpr std::string_view kStoreProgramName = "qartodeck";

// The base folder for a program stored in `programFolder`: QARTODECK_HOME when set,
// else `fromProgramFolder`; either way ending in "/".
std::string BaseFolder(std::string fromProgramFolder);

}  // namespace qartodeck
