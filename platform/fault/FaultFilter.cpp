#include "platform/fault/FaultFilter.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "platform/fault/FaultStack.h"
#include "platform/fault/FaultWatchdog.h"
#include "platform/fault/SignalSafeClock.h"

namespace platform {
namespace {

constexpr std::array kFaultSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// The exception codes of the platform's exception records.
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kStackOverflow = 0xC00000FD;
constexpr uint32_t kDatatypeMisalignment = 0x80000002;
constexpr uint32_t kIllegalInstruction = 0xC000001D;
constexpr uint32_t kPrivilegedInstruction = 0xC0000096;
constexpr uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr uint32_t kIntegerOverflow = 0xC0000095;
constexpr uint32_t kFloatDivideByZero = 0xC000008E;
constexpr uint32_t kFloatOverflow = 0xC0000091;
constexpr uint32_t kFloatUnderflow = 0xC0000093;
constexpr uint32_t kFloatInexact = 0xC000008F;
constexpr uint32_t kFloatInvalid = 0xC0000090;

// The thread filtering a fault; 0 while none is.
std::atomic<pid_t> reportingThread{0};

std::atomic<FaultFilterFunction> currentFilter{nullptr};
std::array<struct sigaction, kFaultSignals.size()> previousActions{};
bool replaced = false;

uint32_t ArithmeticCode(int code) {
  switch (code) {
    case FPE_INTOVF: return kIntegerOverflow;
    case FPE_FLTDIV: return kFloatDivideByZero;
    case FPE_FLTOVF: return kFloatOverflow;
    case FPE_FLTUND: return kFloatUnderflow;
    case FPE_FLTRES: return kFloatInexact;
    case FPE_FLTINV: return kFloatInvalid;
    default: return kIntegerDivideByZero;
  }
}

// A memory fault this close to the stack pointer is the stack running into its guard.
constexpr uintptr_t kStackReach = 64 * 1024;

uintptr_t StackPointerOf(const void* context) {
  const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  return static_cast<uintptr_t>(machine->gregs[REG_RSP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(machine->sp);
#else
  (void)machine;
  return 0;  // no stack pointer known: every memory fault is an access violation
#endif
}

bool IsStackOverflow(const siginfo_t* info, const void* context) {
  const uintptr_t stackPointer = StackPointerOf(context);
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  return stackPointer != 0 && address + kStackReach >= stackPointer && address <= stackPointer + kStackReach;
}

uint32_t ExceptionCodeOf(int signal, int code) {
  switch (signal) {
    case SIGBUS: return kDatatypeMisalignment;
    case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? kPrivilegedInstruction : kIllegalInstruction;
    case SIGFPE: return ArithmeticCode(code);
    default: return kAccessViolation;
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  const pid_t self = gettid();
  pid_t reporter = 0;
  if (!reportingThread.compare_exchange_strong(reporter, self)) {
    // A fault inside the filter ends at once; one on another thread waits for the
    // first report to end the process, for the bound at most.
    if (reporter == self) EndByDefaultAction(signal);
    else EndAfterBound(signal);
    return;
  }
  WakeFaultWatchdog(signal);
  if (const FaultFilterFunction filter = currentFilter.load()) {
    const bool overflow = signal == SIGSEGV && info->si_code > 0 && IsStackOverflow(info, context);
    filter(FaultRecord{overflow ? kStackOverflow : ExceptionCodeOf(signal, info->si_code), signal});
  }
  // A fault sent by another process needs the raise; a real one ends there too, or
  // meets the default action when its instruction runs again.
  EndByDefaultAction(signal);
}

void ReplaceHandlers() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  // SA_NODEFER lets a second fault of the same kind reach the guard in OnFault.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kFaultSignals.size(); ++i) ::sigaction(kFaultSignals[i], &action, &previousActions[i]);
  replaced = true;
}

void RestoreHandlers() {
  for (size_t i = 0; i < kFaultSignals.size(); ++i) ::sigaction(kFaultSignals[i], &previousActions[i], nullptr);
  replaced = false;
}

}  // namespace

void SetFaultFilter(FaultFilterFunction filter) {
  if (filter != nullptr) {
    EnsureFaultStack();
    RefreshLocalOffset();
    StartFaultWatchdog();
  }
  currentFilter.store(filter);
  if (filter != nullptr && !replaced) ReplaceHandlers();
  if (filter == nullptr && replaced) RestoreHandlers();
}

}  // namespace platform
