// Pumping the calling thread's loop in tests, always with a bound.
#pragma once

#include <chrono>
#include <functional>

#include "platform/loop/MessageLoop.h"

namespace loop_test {

using namespace std::chrono_literals;

// Waits for and dispatches messages until `done` holds or `bound` has passed.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    platform::WaitMessage(left);
    platform::PumpMessages();
  }
  return true;
}

}  // namespace loop_test
