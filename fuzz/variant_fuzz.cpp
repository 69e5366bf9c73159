// Text converted by the runtime's conversions, as values read from a reply, an INI file
// or a caller arrive; each conversion either gives a value or raises its error.
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/com/Variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::com::Variant;
  const Variant text(std::string(fuzzing::AsText(data, size)));
  fuzzing::Tolerating([&] { Variant(text.ToInteger()).ToText(); });
  fuzzing::Tolerating([&] { Variant(text.ToLong()).ToText(); });
  fuzzing::Tolerating([&] { Variant(text.ToSingle()).ToText(); });
  fuzzing::Tolerating([&] { Variant(text.ToDouble()).ToText(); });
  fuzzing::Tolerating([&] { Variant(text.ToCurrency()).ToText(); });
  fuzzing::Tolerating([&] { Variant(text.ToDate()).ToText(); });
  fuzzing::Tolerating([&] { Variant(text.ToBoolean()).ToText(); });
  fuzzing::Tolerating([&] { Variant(text.ToByte()).ToText(); });
  fuzzing::Tolerating([&] { text.IsNumeric(); });
  return 0;
}
