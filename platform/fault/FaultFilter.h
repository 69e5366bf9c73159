// The process's fault filter: the stand-in for the unhandled-exception filter. Memory,
// bus, instruction and arithmetic faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) reach the
// filter on the thread's alternate stack (FaultStack.h), so a stack overflow still gets
// there. Carrying on after such a fault is unsafe: once the filter returns, the process
// ends by the signal's default action, and in every case within a bound:
// - the filter runs inside the signal handler, so it must be async-signal-safe: no
//   allocation, no lock, no exception, no call into a toolkit;
// - a fault inside the filter goes straight to its own default action;
// - a fault on a second thread while one is being filtered waits for the first to end
//   the process, for the bound at most;
// - the watchdog (FaultWatchdog.h) ends the process when the filter hangs.
#pragma once

#include <cstdint>

namespace platform {

// What the filter is told: the exception code that stands for the fault, as the
// platform's exception record carries it.
struct FaultRecord {
  uint32_t ExceptionCode = 0;
  int Signal = 0;
};

using FaultFilterFunction = void (*)(const FaultRecord& record);

// Registers the filter in place of the present handlers of those signals and starts
// the watchdog; nullptr puts the handlers back that were there before the first
// registration.
void SetFaultFilter(FaultFilterFunction filter);

}  // namespace platform
