// The process's fault filter: the stand-in for the unhandled-exception filter. Memory,
// bus, instruction and arithmetic faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) reach the
// filter on an alternate stack, so a stack overflow still gets there. Carrying on after
// such a fault is unsafe: once the filter returns, the process ends by the signal's
// default action.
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

// Registers the filter in place of the present handlers of those signals; nullptr puts
// the handlers back that were there before the first registration.
void SetFaultFilter(FaultFilterFunction filter);

}  // namespace platform
