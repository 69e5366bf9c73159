// Records the outcome of a system call as the thread's LastDllError, as every platform
// stand-in does after each call it makes.
#pragma once

#include <cerrno>

#include "platform/err/ErrObject.h"

namespace platform {

// Passes the call's result through; a negative result records errno, anything else 0.
template <class Result>
Result Recorded(Result result) {
  SetLastDllError(result < 0 ? errno : 0);
  return result;
}

}  // namespace platform
