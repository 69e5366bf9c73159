// Base64 text as a proxy's challenge may carry it, and the round trip of any bytes.
#include <string>

#include "fuzz/FuzzInput.h"
#include "netcourier/util/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzzing::AsText(data, size);
  const std::string decoded = netcourier::Base64Decode(input);
  fuzzing::Expect(decoded.size() <= input.size() / 4 * 3, "more bytes than the groups hold");
  fuzzing::Expect(netcourier::Base64Decode(netcourier::Base64Encode(input)) == input, "round trip");
  return 0;
}
