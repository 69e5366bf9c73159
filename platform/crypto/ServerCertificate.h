// Checks the certificate a server presents: parsed as X.509, verified against the
// system's trust store or a CA file the host names, and its names matched to the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto/Crypto.h"

namespace platform::crypto {

struct ServerCheck {
  std::string caFile;       // empty: the system's trust store
  bool checkServer = true;  // false: the certificate is only read, as curl --insecure
};

struct CheckedCertificate {
  std::optional<PublicKey> key;  // set when the certificate passed
  std::string failure;           // what was wrong, for the host to show
};

CheckedCertificate CheckServerCertificate(std::string_view der, std::string_view host, const ServerCheck& check);

// The descriptions of the failed checks, shared with the TLS engine.
std::string UntrustedText(long verifyResult);
std::string WrongNameText(std::string_view host);
std::string UnreadableCaFileText(std::string_view caFile);
bool IsIpAddress(std::string_view host);

}  // namespace platform::crypto
