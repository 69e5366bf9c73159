// The report of a fault, prepared while it is safe and written from the signal handler.
//
// Everything that needs allocation, locks or look-ups is done at preparation: the log
// file's path, the application's name and version, the computer's name, the database
// version and the whole report head but the fault's description and the time. Writing
// then formats into a static buffer and appends it with open(2) and write(2).
//
// Left out, as they cannot be had safely in a signal handler: the "API Error" line and
// whatever the faulting thread's own error state holds (released objects, COM server
// details). The time is the clock plus the time zone's offset read at most a minute ago.
#pragma once

#include <string_view>

namespace HuntERR31 {

// Prepares the report of SysExcHandler for `logFile` (named as ErrorLogFile names it).
void PrepareFaultReport(std::string_view logFile);

// Appends the prepared report with `description` to the log. Async-signal-safe.
void WriteFaultReport(std::string_view description) noexcept;

}  // namespace HuntERR31
