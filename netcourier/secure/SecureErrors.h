// The secure channel's own failure numbers and texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace netcourier {

// The channel's own failures carry the component's failure number, as "Connection Timeout" does.
inline constexpr int16_t kSecureErrorNumber = 99;

// Where the RC4 of the secure channel comes from when the legacy provider is missing.
inline constexpr std::string_view kProviderMissing =
    "Required High Encryption Pack installed - download this pack from Microsoft's website - "
    "https://www.openssl.org/docs/man3.0/man7/OSSL_PROVIDER-legacy.html";

inline constexpr std::string_view kHandshakeTimedOut = "SSL handshake timed out";
inline constexpr std::string_view kClosedDuringHandshake = "The server closed the connection during the SSL handshake";
inline constexpr std::string_view kNoServerHello = "The server did not answer with SERVER-HELLO";
inline constexpr std::string_view kMalformedServerHello = "SERVER-HELLO is malformed";
inline constexpr std::string_view kUnusableServerKey =
    "The server's key cannot be used: the SSL 2.0 key exchange needs a 1024-bit RSA key";
inline constexpr std::string_view kWrongChallenge = "SERVER-VERIFY did not return the challenge";
inline constexpr std::string_view kServerVerifyMac = "SERVER-VERIFY failed its MAC check";
inline constexpr std::string_view kServerFinishedMac = "SERVER-FINISHED failed its MAC check";
inline constexpr std::string_view kRecordMac = "A record from the server failed its MAC check";
inline constexpr std::string_view kUnknownSecureProtocol = "SecureProtocol must be \"TLS\" or \"SSL2\"";

}  // namespace netcourier
