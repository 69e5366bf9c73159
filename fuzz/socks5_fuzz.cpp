// A SOCKS version 5 proxy's replies: the method choice, the password verdict and the
// connect reply with its address of any type.
#include "fuzz/ProxyReplies.h"
#include "netcourier/net/Socks5Tunnel.h"

// Choices: bit 0 the target's name for the proxy to resolve, else its address; bit 1
// user name and password offered; bit 2 the address is IPv6.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzing::ProxyInput input = fuzzing::SplitProxyInput(data, size);
  const std::string ipv6Loopback = (input.choices & 4) != 0 ? std::string(15, '\0') + '\1' : std::string();
  netcourier::Socks5Tunnel tunnel({"target.test", 443, 0x0100007F, (input.choices & 1) != 0, ipv6Loopback}, "user",
                                  "secret", (input.choices & 2) != 0);
  fuzzing::FeedReplies(tunnel, input);
  return 0;
}
