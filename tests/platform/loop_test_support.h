// Pumping the calling thread's loop in tests, always with a bound: the one helper every
// test that waits on the loop uses.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/loop/MessageLoop.h"

namespace loop_test {

using namespace std::chrono_literals;

// Dispatches what is waiting, then waits for and dispatches messages until `done` holds
// or `bound` has passed; `done` at the end.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  platform::PumpMessages();
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    platform::WaitMessage(std::min(left, 50ms));
    platform::PumpMessages();
  }
  return true;
}

// Pumps for a while, to show that nothing more arrives.
inline void PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}

}  // namespace loop_test
