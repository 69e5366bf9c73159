// A SOCKS version 4 proxy's reply to the connect request.
#include "fuzz/ProxyReplies.h"
#include "netcourier/net/Socks4Tunnel.h"

// Choices: bit 0 the target's name for the proxy to resolve (4a), else its address.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzing::ProxyInput input = fuzzing::SplitProxyInput(data, size);
  netcourier::Socks4Tunnel tunnel({"target.test", 443, 0x0100007F, (input.choices & 1) != 0, {}}, "user");
  fuzzing::FeedReplies(tunnel, input);
  return 0;
}
