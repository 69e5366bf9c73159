// The fault filter: a memory, bus, instruction or arithmetic fault anywhere in the
// process is logged as error 0x80041001 "(&H<code>) <name>" before the process ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fault/FaultFilter.h"

namespace HuntERR31 {

// Registers SysExcHandler as the process's fault filter, logging to `logFile` (a name
// without "/" lies beside the deliverable's file); an installed filter is removed first.
void InstallSysExcHandler(std::string_view logFile);
// Puts back the handlers that were there before; failures are ignored.
void RemoveSysExcHandler();
bool IsSysExcHandlerInstalled();

// Appends the fault's report, as ErrorIn and ErrorExit would write it, to the log; it
// runs in the signal handler and is async-signal-safe. The process then ends by the
// fault's default action: carrying on after a memory fault is unsafe.
void SysExcHandler(const platform::FaultRecord& record);

// The name of an exception code; empty text for a code not in the table.
std::string ExceptionName(uint32_t code);

}  // namespace HuntERR31
