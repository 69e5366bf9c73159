/*
 * Turns SIGTERM and SIGHUP into a close of all windows: the signals, blocked beforehand by
 * BlockCloseSignals, are read from a signal descriptor whose notifier fires on the Qt event loop.
 */
#include "launcher/SystemClose.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

namespace qartodeck {
namespace {

sigset_t CloseSignals() {
  sigset_t closeSignals;
  sigemptyset(&closeSignals);
  sigaddset(&closeSignals, SIGTERM);
  sigaddset(&closeSignals, SIGHUP);
  return closeSignals;
}

}  // namespace

void BlockCloseSignals() {
  const sigset_t closeSignals = CloseSignals();
  pthread_sigmask(SIG_BLOCK, &closeSignals, nullptr);
}

SystemClose::SystemClose() : fd_(-1), notifier_(nullptr) {
  const sigset_t closeSignals = CloseSignals();
  fd_ = ::signalfd(-1, &closeSignals, SFD_NONBLOCK | SFD_CLOEXEC);
  // Without a descriptor, no notifier is made and nothing is ever read.
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SystemClose::OnSignal);
}

SystemClose::~SystemClose() {
  if (fd_ >= 0) ::close(fd_);
}

void SystemClose::OnSignal() {
  signalfd_siginfo info{};
  // Every pending signal is read off, so the notifier does not fire again for them.
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
  QApplication::closeAllWindows();
}

}  // namespace qartodeck
