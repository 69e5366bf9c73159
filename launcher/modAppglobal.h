// modAppglobal: the launcher's entry and its program-wide values.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace modAppglobal {

// Program-wide values, set once by Main; AppBasePath (the base folder, ending in "/")
// is kept in AppPaths.h for the modules without a window.
const std::string& AppVersionText();  // major.minor.revision
const std::string& AppIniPath();      // "Qartodeck.ini" in AppBasePath or the user's own store

// Sets AppVersionText, AppBasePath and AppIniPath for a program stored in programFolder.
void SetAppValues(std::string_view programFolder);

// The setup switch: the trimmed command line without any blank equals "-setup",
// letter case aside.
bool IsSetupCommandLine(std::string_view commandLine);

// The base folder of a program stored in programFolder: the folder with a trailing
// "/", less every folder named Launcher on the way.
std::string BasePathFromFolder(std::string_view programFolder);

// Shows the system-modal information box with an OK button. Replaceable, so that a
// test can capture the box instead of waiting for a click.
using MessageBoxHandler = std::function<void(const std::string& text, const std::string& title)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// The program's entry: refuses a second instance, sets the values, shows frmMain.
// True when the window was shown; the program then lives until it is unloaded.
bool Main();

}  // namespace modAppglobal
