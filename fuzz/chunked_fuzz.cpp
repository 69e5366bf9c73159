// A chunked body as a server may send it.
#include <string>

#include "fuzz/FuzzInput.h"
#include "netcourier/request/ReplyProcessing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = fuzzing::AsText(data, size);
  fuzzing::Tolerating([&] {
    const std::string decoded = netcourier::DecodeChunkedMessage(body);
    fuzzing::Expect(decoded.size() <= body.size(), "more data decoded than received");
  });
  return 0;
}
