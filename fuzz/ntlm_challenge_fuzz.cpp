// An NTLM challenge (type 2 message) as a proxy sends it, laid out again for the security
// package. Laying out the result once more must change nothing: a field of it that pointed
// past its end would come out empty the second time.
#include <optional>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/sspi/NtlmChallenge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view message = fuzzing::AsText(data, size);
  const std::optional<std::string> checked = platform::sspi::CheckedChallenge(message);
  if (!checked) return 0;
  fuzzing::Expect(checked->size() >= 56, "shorter than the fixed part the package reads");
  fuzzing::Expect(checked->size() <= 56 + 2 * message.size(), "more field data than the message holds");
  fuzzing::Expect(platform::sspi::CheckedChallenge(*checked) == checked, "a second layout differs");
  return 0;
}
