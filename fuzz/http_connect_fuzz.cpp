// A proxy's replies to HTTP CONNECT, with Basic or NTLM authentication: the verdict on
// each reply and, for NTLM, the challenge of a 407 read as the security package reads it.
#include <string>

#include "fuzz/ProxyReplies.h"
#include "netcourier/net/HttpConnectTunnel.h"
#include "netcourier/util/Base64.h"
#include "platform/sspi/NtlmChallenge.h"

namespace {

// Stands in for the security package: takes the challenge apart as it does, answers with a fixed token.
bool FixedTokens(std::string& input, std::string& output) {
  if (!input.empty()) platform::sspi::CheckedChallenge(netcourier::Base64Decode(input));
  output = "TlRMTVNTUAABAAAA";
  return true;
}

}  // namespace

// Choices: bit 0 NTLM (else Basic), bit 1 Basic credentials with the first request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using netcourier::HttpConnectTunnel;
  const fuzzing::ProxyInput input = fuzzing::SplitProxyInput(data, size);
  const auto auth = (input.choices & 1) ? HttpConnectTunnel::Auth::Ntlm : HttpConnectTunnel::Auth::Basic;
  HttpConnectTunnel tunnel(auth, {"target.test", 443, 0, true, {}}, "fuzz", (input.choices & 2) != 0, FixedTokens);
  fuzzing::FeedReplies(tunnel, input);
  return 0;
}
