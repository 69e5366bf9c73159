// The SSL 2.0 record layer for RC4 with a 128-bit key and MD5, without I/O: two-byte
// record headers, the 16-byte MAC, RC4 streams that run on from record to record, one
// 32-bit sequence number per direction, and the reassembly of incoming records from
// bytes as they arrive. The three-byte header form is neither made nor recognised.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/Crypto.h"

namespace netcourier {

inline constexpr size_t kSslMaxRecordBody = 32767;
inline constexpr size_t kSslMacLength = 16;
inline constexpr size_t kSslMaxRecordData = kSslMaxRecordBody - kSslMacLength;

class SslRecordLayer {
 public:
  // Header for the body, then the body; counts one sent record.
  std::string AddRecordHeader(std::string_view RecordData);
  // The two-byte rule: the top bit of the first byte is not part of the length.
  static size_t BytesToLen(std::string_view TwoBytes);
  // MAC (with the send sequence number) followed by the data.
  std::string AddMACData(std::string_view Plaintext) const;
  // Checks a decrypted body's MAC; counts one received record whatever the result.
  bool VerifyMAC(std::string_view DecryptedRecord);
  std::string RC4_Encrypt(std::string_view Plaintext);
  std::string RC4_Decrypt(std::string_view Ciphertext);
  void IncrementSend() { ++sendSequence_; }
  void IncrementRecv() { ++recvSequence_; }
  std::string SendSequence() const { return SequenceBytes(sendSequence_); }
  std::string RecvSequence() const { return SequenceBytes(recvSequence_); }
  // The data as protected records with their headers, in the order they must go out.
  std::vector<std::string> SSLSend(std::string_view Plaintext);

  // A new handshake: both counters from 0, no keys, nothing held.
  void Reset();
  // The key bytes of each direction are the MAC secret and the RC4 key.
  void SetKeys(std::string readKey, std::string writeKey);

  // Reassembly: bytes as they came; each complete record body in turn.
  void Feed(std::string_view bytes);
  std::optional<std::string> NextRecord();
  // Nothing of a record is held: the last pass ended on a record boundary.
  bool AtRecordBoundary() const { return !pendingLength_ && input_.size() == consumed_; }

 private:
  static std::string SequenceBytes(uint32_t value);
  static std::string Mac(std::string_view secret, std::string_view data, uint32_t sequence);

  uint32_t sendSequence_ = 0;  // wraps from 4294967295 to 0
  uint32_t recvSequence_ = 0;
  std::string readKey_;
  std::string writeKey_;
  std::unique_ptr<platform::crypto::Rc4Stream> readStream_;
  std::unique_ptr<platform::crypto::Rc4Stream> writeStream_;
  std::string input_;
  size_t consumed_ = 0;
  std::optional<size_t> pendingLength_;  // header read, body not yet complete
};

}  // namespace netcourier
