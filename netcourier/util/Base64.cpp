/*
 * Encodes bytes to Base64 text and decodes it back with the standard alphabet. Decoding looks each
 * character up in a 256-entry table built at compile time from that same alphabet. Encoding turns
 * three bytes at a time into four characters and pads a final one or two bytes with "=". Decoding
 * turns each four characters into three bytes, then trims one or two of them according to the
 * trailing padding. The logged variant wraps the encoder, so a thrown failure goes to the
 * component log and the result is empty.
 */
#include "netcourier/util/Base64.h"

#include <array>
#include <cstdint>

#include "errors/HuntERR31.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/err/ErrObject.h"

namespace netcourier {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Every byte outside the alphabet keeps this value in the table; it is one past the largest
// six-bit value.
constexpr uint8_t kOutsideAlphabet = 64;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  // The fill comes before the loop, so only the 64 alphabet characters are overwritten with their
  // positions.
  table.fill(kOutsideAlphabet);
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

uint8_t ByteAt(std::string_view text, size_t index) { return static_cast<uint8_t>(text[index]); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  // The input length rounded down to a multiple of three: 8 bytes give 6, leaving 2 for the padded
  // tail.
  const size_t whole = bytes.size() - bytes.size() % 3;
  for (size_t i = 0; i < whole; i += 3) {
    const uint8_t b1 = ByteAt(bytes, i), b2 = ByteAt(bytes, i + 1), b3 = ByteAt(bytes, i + 2);
    out += kAlphabet[b1 >> 2];
    out += kAlphabet[((b1 & 3) << 4) | (b2 >> 4)];
    out += kAlphabet[((b2 & 15) << 2) | (b3 >> 6)];
    out += kAlphabet[b3 & 63];
  }
  // Two leftover bytes make sixteen bits: two full characters, then four bits with two zero bits
  // below, then one "=". For example, "Ma" gives "TWE=".
  if (bytes.size() - whole == 2) {
    const uint8_t b1 = ByteAt(bytes, whole), b2 = ByteAt(bytes, whole + 1);
    out += kAlphabet[b1 >> 2];
    out += kAlphabet[((b1 & 3) << 4) | (b2 >> 4)];
    out += kAlphabet[(b2 & 15) << 2];
    out += '=';
  } else if (bytes.size() - whole == 1) {
    const uint8_t b1 = ByteAt(bytes, whole);
    out += kAlphabet[b1 >> 2];
    out += kAlphabet[(b1 & 3) << 4];
    out += "==";
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  // A trailing partial group has no defined meaning; only complete groups are decoded.
  const size_t groups = text.size() / 4;
  std::string out;
  out.reserve(groups * 3);
  for (size_t g = 0; g < groups; ++g) {
    const unsigned w = kDecodeTable[ByteAt(text, g * 4)], x = kDecodeTable[ByteAt(text, g * 4 + 1)];
    const unsigned y = kDecodeTable[ByteAt(text, g * 4 + 2)], z = kDecodeTable[ByteAt(text, g * 4 + 3)];
    // w*4 + x/16 puts the six bits of w above the top two bits of x; the mask keeps a single byte
    // when an outside character's 64 pushes past it.
    out += static_cast<char>((w * 4 + x / 16) & 0xFF);
    out += static_cast<char>(((x % 16) * 16 + y / 4) & 0xFF);
    out += static_cast<char>(((y % 4) * 64 + z) & 0xFF);
  }
  // Padding is judged on the last two characters of the whole text. "TWE=" decodes to three bytes,
  // and dropping one leaves "Ma".
  const size_t drop = text.size() >= 2 && text[text.size() - 2] == '=' ? 2
                      : !text.empty() && text.back() == '='            ? 1
                                                                       : 0;
  // Never shrinks below empty: "==" alone decodes no group yet asks for two bytes to be dropped.
  out.resize(out.size() > drop ? out.size() - drop : 0);
  return out;
}

std::string Base64EncodeLogged(const std::string& source, const char* procedure) {
  std::string result;
  try {
    platform::ErrorSteps step;
    step = 10;
    result = Base64Encode(source);
  } catch (...) {
    // The error is recorded under the caller's procedure name before ErrorExit writes it to the
    // log, and result stays empty.
    HuntERR31::ErrorIn(procedure, HuntERR31::Secret(source));
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return result;
}

}  // namespace netcourier
