/*
 * Runs one detached watchdog thread per process that sleeps on a semaphore. After
 * WakeFaultWatchdog posts it from the fault handler, the thread waits the bound and then raises
 * the fault's signal with its default action. Between faults it wakes each minute to refresh the
 * local-time offset.
 */
#include "platform/fault/FaultWatchdog.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "platform/fault/SignalSafeClock.h"

namespace platform {
namespace {

constexpr time_t kOffsetRefreshSeconds = 60;

sem_t wake;
std::atomic<int> faultSignal{0};
std::atomic<bool> running{false};
std::mutex startMutex;

// Waits for a fault, refreshing the local-time offset while there is none.
void* Watch(void*) {
  for (;;) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kOffsetRefreshSeconds;
    if (sem_timedwait(&wake, &deadline) == 0) break;
    if (errno == ETIMEDOUT) RefreshLocalOffset();
  }
  EndAfterBound(faultSignal.load());
  return nullptr;
}

void ForgetWatchdogInChild() { running.store(false); }

}  // namespace

void StartFaultWatchdog() {
  std::lock_guard lock(startMutex);
  if (running.load()) return;
  static std::once_flag atFork;
  // After fork, only the forking thread exists in the child, so running is cleared there. The next
  // StartFaultWatchdog then makes a new thread.
  std::call_once(atFork, [] { pthread_atfork(nullptr, nullptr, ForgetWatchdogInChild); });
  sem_init(&wake, 0, 0);
  // The watchdog takes no signal of the host's: it starts with all of them blocked.
  sigset_t all, previous;
  sigfillset(&all);
  // The new thread inherits this all-blocked mask, and the caller's own mask is put back right
  // after.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Watch, nullptr) == 0) {
    pthread_detach(thread);
    running.store(true);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool WakeFaultWatchdog(int signal) noexcept {
  if (!running.load()) return false;
  faultSignal.store(signal);
  return sem_post(&wake) == 0;
}

void EndAfterBound(int signal) noexcept {
  // With the bound at 1000 ms this is 1 s and 0 ns. nanosleep writes back the time left, so an
  // interrupt resumes the wait rather than restarting it.
  timespec left{kFaultFilterMilliseconds / 1000, (kFaultFilterMilliseconds % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  EndByDefaultAction(signal);
}

void EndByDefaultAction(int signal) noexcept {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // The signal may be blocked in this thread, as on the watchdog, which blocks all of them.
  // Unblocking lets raise deliver it.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

}  // namespace platform
