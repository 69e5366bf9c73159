/*
 * Maps error numbers to their texts and raises them: the seven numbers the late-bound layer uses
 * are looked up in a fixed table, and every other number takes RuntimeErrorText.
 */
#include "platform/com/ComErrors.h"

#include <array>
#include <utility>

#include "platform/err/ErrObject.h"

namespace platform::com {
namespace {

constexpr std::array<std::pair<int32_t, const char*>, 7> kTexts{{
    {kErrDllLoad, "Error in loading DLL"},
    {kErrInvalidUseOfNull, "Invalid use of Null"},
    {kErrCantCreateObject, "ActiveX component can't create object"},
    {kErrNoSuchMember, "Object doesn't support this property or method"},
    {kErrArgCount, "Wrong number of arguments or invalid property assignment"},
    {kErrArgMissing, "Argument not optional"},
    {kErrNamedArgMissing, "Named argument not found"},
}};

}  // namespace

std::string ComErrorText(int32_t number) {
  for (const auto& [known, text] : kTexts) {
    if (known == number) return text;
  }
  return RuntimeErrorText(number);
}

void RaiseComError(int32_t number, std::string source, std::string_view detail) {
  std::string description = ComErrorText(number);
  // Example: 48 with detail "libx.so: no such file" gives "Error in loading DLL: libx.so: no such
  // file"; an empty detail leaves the text as it is.
  if (!detail.empty()) description.append(": ").append(detail);
  Raise(number, std::move(source), std::move(description));
}

}  // namespace platform::com
