// Base64 of RFC 4648 over byte text (one character per byte): the codec behind the
// Basic credentials of a request and the proxy authentication tokens.
#pragma once

#include <string>
#include <string_view>

namespace netcourier {

// Standard alphabet, "=" padding, no line breaks; an empty input gives an empty text.
std::string Base64Encode(std::string_view bytes);

// Each complete group of four characters gives three bytes; a character outside the
// alphabet ("=" included) counts as 64 and is neither skipped nor reported. A final "="
// drops one byte, "==" two.
std::string Base64Decode(std::string_view text);

// Base64Encode for the components' own Base64_Encode: a failure is written to the
// component's log under `procedure`, the source shown as a secret (it is a credential
// text or a login token), and gives an empty text.
std::string Base64EncodeLogged(const std::string& source, const char* procedure);

}  // namespace netcourier
