#include "platform/fault/FaultFilter.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>

namespace platform {
namespace {

constexpr std::array kFaultSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// The exception codes of the platform's exception records.
constexpr uint32_t kAccessViolation = 0xC0000005;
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

// A filter that hangs (a fault inside the allocator, say) must not keep a dead
// process alive: the alarm's default action ends it.
constexpr unsigned kFilterSeconds = 5;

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

uint32_t ExceptionCodeOf(int signal, int code) {
  switch (signal) {
    case SIGBUS: return kDatatypeMisalignment;
    case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? kPrivilegedInstruction : kIllegalInstruction;
    case SIGFPE: return ArithmeticCode(code);
    default: return kAccessViolation;
  }
}

void OnFault(int signal, siginfo_t* info, void*) {
  ::alarm(kFilterSeconds);
  if (const FaultFilterFunction filter = currentFilter.load()) {
    filter(FaultRecord{ExceptionCodeOf(signal, info->si_code), signal});
  }
  // The faulting instruction runs again on return and meets the default action; a
  // signal sent by another process needs the raise.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// One alternate stack for the process's life (a handler may be running on it when the
// filter is taken away); it serves the thread that registers first, the program's
// main thread.
void EnsureAlternateStack() {
  static const bool installed = [] {
    const size_t size = static_cast<size_t>(SIGSTKSZ) * 4;
    static const std::unique_ptr<char[]> memory(new char[size]);
    stack_t stack{};
    stack.ss_sp = memory.get();
    stack.ss_size = size;
    return ::sigaltstack(&stack, nullptr) == 0;
  }();
  (void)installed;
}

void ReplaceHandlers() {
  EnsureAlternateStack();
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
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
  currentFilter.store(filter);
  if (filter != nullptr && !replaced) ReplaceHandlers();
  if (filter == nullptr && replaced) RestoreHandlers();
}

}  // namespace platform
