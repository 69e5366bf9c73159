// The errors of the support utilities, numbers and texts in one table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netcourier {

enum class UtilError { CantCreateTimer, TimerFailure, TooManyTimers };

struct UtilErrorEntry {
  UtilError error;
  int32_t number;
  std::string_view text;
};

inline constexpr UtilErrorEntry kUtilErrors[] = {
    {UtilError::CantCreateTimer, static_cast<int32_t>(0x800447E1u), "Can't create system timer"},
    {UtilError::TimerFailure, static_cast<int32_t>(0x800447E2u), "CTimer component failure"},
    {UtilError::TooManyTimers, 18511, "Too many timers"},
};

[[noreturn]] void RaiseUtilError(UtilError error, std::string source);

}  // namespace netcourier
