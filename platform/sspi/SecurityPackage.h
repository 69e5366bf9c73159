// The security package interface the NTLM authentication sequence calls, over MIT
// GSSAPI with the gss-ntlmssp mechanism. Status numbers are those of the Windows
// interface: 0 done, kContinueNeeded for a further leg, negative values for failures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::sspi {

inline constexpr uint32_t SEC_E_OK = 0;
inline constexpr uint32_t SEC_I_CONTINUE_NEEDED = 0x00090312;
inline constexpr uint32_t SEC_E_INSUFFICIENT_MEMORY = 0x80090300;
inline constexpr uint32_t SEC_E_INTERNAL_ERROR = 0x80090304;
inline constexpr uint32_t SEC_E_SECPKG_NOT_FOUND = 0x80090305;
inline constexpr uint32_t SEC_E_INVALID_TOKEN = 0x80090308;
inline constexpr uint32_t SEC_E_LOGON_DENIED = 0x8009030C;
inline constexpr uint32_t SEC_E_NO_CREDENTIALS = 0x8009030E;
inline constexpr uint32_t SEC_E_BUFFER_TOO_SMALL = 0x80090321;

// True for the failure statuses (the sign bit set).
constexpr bool Failed(uint32_t status) { return (status & 0x80000000u) != 0; }

struct PackageInfo {
  uint32_t cbMaxToken = 0;
};

// The package "NTLM" is the NTLMSSP mechanism; any other name is not found.
uint32_t QuerySecurityPackageInfo(std::string_view packageName, PackageInfo& info);

// The account an outbound credential stands for; an empty domain names the user alone.
struct Identity {
  std::string User;
  std::string Domain;
  std::string Password;
};

// Outbound credentials and the security context built with them; released when the
// handle ends.
class Credentials;
class SecurityContext;
struct CredentialsDeleter {
  void operator()(Credentials* credentials) const;
};
struct ContextDeleter {
  void operator()(SecurityContext* context) const;
};
using CredHandle = std::unique_ptr<Credentials, CredentialsDeleter>;
using CtxtHandle = std::unique_ptr<SecurityContext, ContextDeleter>;

uint32_t AcquireCredentialsHandle(std::string_view packageName, const Identity& identity, CredHandle& credentials);

// One client leg: without input the first token, with input the answer to it. A token
// longer than maxToken fails with SEC_E_BUFFER_TOO_SMALL.
uint32_t InitializeSecurityContext(const CredHandle& credentials, CtxtHandle& context, std::string_view input,
                                   size_t maxToken, std::string& output);

}  // namespace platform::sspi
