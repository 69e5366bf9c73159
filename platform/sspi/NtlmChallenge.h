// The NTLM challenge (type 2 message) as a proxy sends it, read with every offset and
// length checked against the message, and laid out again the way the security package
// reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::sspi {

// The same challenge with the full fixed part (target-info fields and the version slot,
// zero unless the version is announced and present) followed by the target name and the
// target information. A field pointing past the message's end comes out empty: proxies' helpers
// send such fields (squid's test helper gives the target name an offset far past the
// end) and a short fixed part, and the package refuses the whole message for either.
// None when it is no challenge at all (signature, type or length).
std::optional<std::string> CheckedChallenge(std::string_view message);

}  // namespace platform::sspi
