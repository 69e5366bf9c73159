// The errors of the support utilities, numbers and texts in one table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netcourier {

// Numbers several subsystems report under.
inline constexpr int16_t kOwnFailureNumber = 99;  // the request object's and the socket's own failures
inline constexpr int32_t kTooManyNumber = 18511;  // the thread's table of timers or of sockets is full

enum class UtilError { CantCreateTimer, TimerFailure, TooManyTimers };

struct UtilErrorEntry {
  UtilError error;
  int32_t number;
  std::string_view text;
};

inline constexpr UtilErrorEntry kUtilErrors[] = {
    {UtilError::CantCreateTimer, static_cast<int32_t>(0x800447E1u), "Can't create system timer"},
    {UtilError::TimerFailure, static_cast<int32_t>(0x800447E2u), "CTimer component failure"},
    {UtilError::TooManyTimers, kTooManyNumber, "Too many timers"},
};

[[noreturn]] void RaiseUtilError(UtilError error, std::string source);

}  // namespace netcourier
