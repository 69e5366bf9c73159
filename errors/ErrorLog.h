// The log file a report is appended to.
#pragma once

#include <string>
#include <string_view>

namespace HuntERR31 {

// Appends the thread's report, followed by three empty lines, to the file; a name
// without "/" lies in the folder of the deliverable's own file. When that file cannot
// be written (an installed program's folder belongs to root), the report goes at once
// to the same name in the user's store for logs ($XDG_STATE_HOME/<program>/), and when
// that fails too, to the system log. A file that another writer holds for longer than
// the retry time loses the report; that still counts as success. Returns false when
// the report could be written nowhere.
bool ErrorLogFile(std::string_view fileName);

// What ends every entry: three empty lines after the report's last line.
inline constexpr std::string_view kLogEntryEnd = "\r\n\r\n\r\n";

// Where an entry for `fileName` goes: the file beside the deliverable's (or `fileName`
// itself when it holds a "/"), or the same name in the user's store for logs when that
// folder cannot be written.
std::string LogFilePath(std::string_view fileName);

// Appends one entry of plain text (a message the library would have shown in a box)
// under the same rules.
bool AppendLogEntry(std::string_view fileName, std::string_view text);

}  // namespace HuntERR31
