// The errors the late-bound layer raises, with the runtime's numbers and texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::com {

inline constexpr int32_t kErrDllLoad = 48;            // "Error in loading DLL"
inline constexpr int32_t kErrInvalidUseOfNull = 94;   // "Invalid use of Null"
inline constexpr int32_t kErrCantCreateObject = 429;  // "ActiveX component can't create object"
inline constexpr int32_t kErrNoSuchMember = 438;      // "Object doesn't support this property or method"
inline constexpr int32_t kErrArgCount = 450;          // "Wrong number of arguments or invalid property assignment"
inline constexpr int32_t kErrArgMissing = 449;        // "Argument not optional"
inline constexpr int32_t kErrNamedArgMissing = 448;   // "Named argument not found"

// The text for one of the numbers above, or the runtime's text for any other number.
std::string ComErrorText(int32_t number);

// Raises `number` with its text; a detail, when given, follows the text after ": ".
[[noreturn]] void RaiseComError(int32_t number, std::string source = {}, std::string_view detail = {});

}  // namespace platform::com
