// Waiting on the Qt event loop in tests, with a bound.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <chrono>

namespace launcher_test {

// Runs the event loop, deferred deletions included, until the condition holds or the
// time is up; whether it holds.
template <class Condition>
bool RunEventsUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

}  // namespace launcher_test
