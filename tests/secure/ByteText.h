// Byte vectors for the secure-channel tests, written in hexadecimal with optional blanks.
#pragma once

#include <string>
#include <string_view>

namespace securetest {

inline std::string FromHex(std::string_view hex) {
  std::string digits;
  for (const char c : hex) {
    if (c != ' ') digits += c;
  }
  std::string bytes;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace securetest
