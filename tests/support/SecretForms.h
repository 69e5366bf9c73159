// The forms a password can take in an output: the text itself, the Basic token of the
// user and password, and the password's own Base64 at each of the three alignments it
// can take inside a longer encoded text (the groups it shares with its neighbours left out).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "netcourier/util/Base64.h"

namespace testpeer {

inline constexpr const char* kSecretUser = "alice";
inline constexpr const char* kSecretPassword = "s3cret-Pa55word!";

inline std::string BasicToken() { return netcourier::Base64Encode(std::string(kSecretUser) + ":" + kSecretPassword); }

inline std::vector<std::string> SecretForms() {
  const std::string password = kSecretPassword;
  std::vector<std::string> forms = {password, BasicToken()};
  for (size_t lead = 0; lead < 3; ++lead) {
    const std::string encoded = netcourier::Base64Encode(std::string(lead, '\0') + password);
    const size_t from = lead == 0 ? 0 : 4;
    forms.push_back(encoded.substr(from, encoded.size() - from - 4));
  }
  return forms;
}

// The first form of the password that `text` holds.
inline std::optional<std::string> FoundSecretForm(const std::string& text) {
  for (const std::string& form : SecretForms()) {
    if (text.find(form) != std::string::npos) return form;
  }
  return std::nullopt;
}

// A request head with Basic credentials, as the request object sends it.
inline std::string BasicRequest() {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + BasicToken() + "\r\n\r\n";
}

}  // namespace testpeer
