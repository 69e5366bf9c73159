// Secrets in reports: a value of type Secret (a password, a credential text, an
// authorization line) is shown by every report formatter as "***", whatever the name of
// the parameter that carries it. Texts that are not secrets as a whole are shown with
// the secret parts they may hold masked: the values of authorization header lines, and
// the password keys of connection texts.
#pragma once

#include <string>
#include <string_view>

namespace HuntERR31 {

// How a report shows a secret.
inline constexpr std::string_view kShownSecret = "***";

// A value handed to a report that the report must not show. It keeps nothing of the text
// it stands for, so no copy of a password lives on in the framework's state.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view /*withheld*/) {}
};

// The text with the value of every "Authorization:" and "Proxy-Authorization:" line
// (any letter case) shown as "***". A request text that fails to be sent keeps the rest
// of its head readable in the report.
std::string MaskedHeaderLines(std::string_view text);

// A connection text with the value of every key whose name contains "password" or "pwd"
// (any letter case) shown as "***"; a quoted value counts whole, ";" inside it included.
std::string MaskedConnectionText(std::string_view connectionText);

}  // namespace HuntERR31
