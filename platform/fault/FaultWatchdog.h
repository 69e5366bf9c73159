// The fault watchdog: a thread that ends the process by the fault's default action
// when the fault filter has not done so within a bound, whatever the host does with
// SIGALRM or any other signal. Between faults it keeps the local-time offset fresh.
#pragma once

namespace platform {

// How long the filter may take before the watchdog ends the process.
inline constexpr long kFaultFilterMilliseconds = 1000;

// Starts the watchdog unless this process has one (a child made by fork has none until
// its filter is registered again).
void StartFaultWatchdog();

// Tells the watchdog that the filter started on a fault of `signal`. Async-signal-safe.
// False when there is no watchdog.
bool WakeFaultWatchdog(int signal) noexcept;

// Ends the process by `signal`'s default action once the bound has passed.
// Async-signal-safe.
void EndAfterBound(int signal) noexcept;

// Ends the process by `signal`'s default action. Async-signal-safe. It returns only
// when the default action ignores the signal.
void EndByDefaultAction(int signal) noexcept;

}  // namespace platform
