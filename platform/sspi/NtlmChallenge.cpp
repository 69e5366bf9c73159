#include "platform/sspi/NtlmChallenge.h"

#include <cstdint>

namespace platform::sspi {

namespace {

constexpr std::string_view kSignature{"NTLMSSP\0", 8};
constexpr uint32_t kChallengeType = 2;
constexpr size_t kTypeAt = 8;
constexpr size_t kTargetNameAt = 12;
constexpr size_t kFlagsAt = 20;
constexpr size_t kTargetInfoAt = 40;
constexpr size_t kVersionAt = 48;
constexpr size_t kShortestChallenge = 32;  // up to and with the server challenge
constexpr size_t kVersionLength = 8;
// With the target-info fields and the version slot: the package reads no shorter message.
constexpr size_t kFixedPart = kVersionAt + kVersionLength;
constexpr uint32_t kTargetInfoFlag = 0x00800000;
constexpr uint32_t kVersionFlag = 0x02000000;

uint32_t Little(std::string_view bytes, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

void PutLittle(std::string& bytes, size_t at, size_t size, uint32_t value) {
  for (size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// What a field descriptor at `at` describes; empty when it does not lie in the message.
std::string_view FieldData(std::string_view message, size_t at) {
  if (at + 8 > message.size()) return {};
  const uint64_t length = Little(message, at, 2);
  const uint64_t offset = Little(message, at + 4, 4);
  if (offset + length > message.size()) return {};
  return message.substr(offset, length);
}

// Appends the data and points the descriptor at `at` to it.
void PutField(std::string& out, size_t at, std::string_view data) {
  PutLittle(out, at, 2, static_cast<uint32_t>(data.size()));
  PutLittle(out, at + 2, 2, static_cast<uint32_t>(data.size()));
  PutLittle(out, at + 4, 4, static_cast<uint32_t>(out.size()));
  out.append(data);
}

}  // namespace

std::optional<std::string> CheckedChallenge(std::string_view message) {
  if (message.size() < kShortestChallenge || !message.starts_with(kSignature) ||
      Little(message, kTypeAt, 4) != kChallengeType) {
    return std::nullopt;
  }
  uint32_t flags = Little(message, kFlagsAt, 4);
  const std::string_view name = FieldData(message, kTargetNameAt);
  const std::string_view info = (flags & kTargetInfoFlag) ? FieldData(message, kTargetInfoAt) : std::string_view();
  const bool hasVersion = (flags & kVersionFlag) && message.size() >= kVersionAt + kVersionLength;
  if (!hasVersion) flags &= ~kVersionFlag;

  std::string out(message.substr(0, kShortestChallenge));
  out.resize(kFixedPart, '\0');  // reserved bytes, target-info fields and version slot, set below
  PutLittle(out, kFlagsAt, 4, flags);
  if (hasVersion) out.replace(kVersionAt, kVersionLength, message.substr(kVersionAt, kVersionLength));
  PutField(out, kTargetNameAt, name);
  PutField(out, kTargetInfoAt, info);
  return out;
}

}  // namespace platform::sspi
