/*
 * Reads the SecureProtocol text, in any letter case, as the TLS or SSL2 channel once at
 * construction, keeping the text unchanged beside it.
 */
#include "netcourier/secure/SecureProtocol.h"

#include <utility>

#include "platform/com/TextForms.h"

namespace netcourier {
namespace {

std::optional<SecureChannelKind> ChannelNamed(std::string_view text) {
  if (platform::com::SameNoCase(text, "TLS")) return SecureChannelKind::Tls;
  if (platform::com::SameNoCase(text, "SSL2")) return SecureChannelKind::Ssl2;
  return std::nullopt;
}

}  // namespace

SecureProtocolSetting::SecureProtocolSetting(std::string text)
    : text_(std::move(text)), channel_(ChannelNamed(text_)) {}

}  // namespace netcourier
