/*
 * Frames SSL 2.0 records: two-byte headers, MD5 MACs over a direction's key, data and sequence
 * number, and RC4 streams that SetKeys makes. Callers must use SetKeys before RC4_Encrypt or
 * RC4_Decrypt, which throw without keys. Reset clears keys, sequences and input for a fresh
 * handshake. Incoming bytes go through Feed, and NextRecord cuts them into bodies.
 */
#include "netcourier/secure/SslRecordLayer.h"

#include <stdexcept>

namespace netcourier {
namespace {

constexpr size_t kHeaderLength = 2;
constexpr unsigned char kTwoByteHeaderFlag = 0x80;

}  // namespace

std::string SslRecordLayer::AddRecordHeader(std::string_view RecordData) {
  if (RecordData.empty() || RecordData.size() > kSslMaxRecordBody) throw std::length_error("SSL record length");
  std::string record;
  record.reserve(kHeaderLength + RecordData.size());
  // The high bit marks a two-byte header and the rest holds the length: 300 bytes (0x12C) gives
  // 0x81 0x2C.
  record += static_cast<char>(kTwoByteHeaderFlag | (RecordData.size() >> 8));
  record += static_cast<char>(RecordData.size() & 0xFF);
  record += RecordData;
  IncrementSend();
  return record;
}

size_t SslRecordLayer::BytesToLen(std::string_view TwoBytes) {
  // Drops the header flag: 0x81 0x2C gives 1 * 256 + 44 = 300. The view must hold at least two
  // bytes.
  const auto first = static_cast<unsigned char>(TwoBytes[0]) & ~kTwoByteHeaderFlag;
  return static_cast<size_t>(first) * 256 + static_cast<unsigned char>(TwoBytes[1]);
}

std::string SslRecordLayer::AddMACData(std::string_view Plaintext) const {
  // The MAC uses the send count before AddRecordHeader advances it, so it names this record's own
  // sequence number.
  return Mac(writeKey_, Plaintext, sendSequence_).append(Plaintext);
}

bool SslRecordLayer::VerifyMAC(std::string_view DecryptedRecord) {
  // The count advances even for a short or failed record, so later sequence numbers stay in step
  // with the records received.
  const uint32_t sequence = recvSequence_;
  IncrementRecv();
  if (DecryptedRecord.size() < kSslMacLength) return false;
  return Mac(readKey_, DecryptedRecord.substr(kSslMacLength), sequence) == DecryptedRecord.substr(0, kSslMacLength);
}

std::string SslRecordLayer::RC4_Encrypt(std::string_view Plaintext) {
  if (!writeStream_) throw std::logic_error("SSL write key not set");
  return writeStream_->Apply(Plaintext);
}

std::string SslRecordLayer::RC4_Decrypt(std::string_view Ciphertext) {
  if (!readStream_) throw std::logic_error("SSL read key not set");
  return readStream_->Apply(Ciphertext);
}

std::vector<std::string> SslRecordLayer::SSLSend(std::string_view Plaintext) {
  std::vector<std::string> records;
  for (size_t offset = 0; offset < Plaintext.size(); offset += kSslMaxRecordData) {
    // Each slice is MACed with the send sequence, then encrypted, then headed. Empty plaintext
    // gives no records.
    const std::string body = RC4_Encrypt(AddMACData(Plaintext.substr(offset, kSslMaxRecordData)));
    records.push_back(AddRecordHeader(body));
  }
  return records;
}

void SslRecordLayer::Reset() {
  sendSequence_ = recvSequence_ = 0;
  readKey_.clear();
  writeKey_.clear();
  readStream_.reset();
  writeStream_.reset();
  input_.clear();
  consumed_ = 0;
  pendingLength_.reset();
}

void SslRecordLayer::SetKeys(std::string readKey, std::string writeKey) {
  readStream_ = std::make_unique<platform::crypto::Rc4Stream>(readKey);
  writeStream_ = std::make_unique<platform::crypto::Rc4Stream>(writeKey);
  readKey_ = std::move(readKey);
  writeKey_ = std::move(writeKey);
}

void SslRecordLayer::Feed(std::string_view bytes) {
  // What earlier records used is dropped before the buffer grows.
  if (consumed_ > 0) {
    input_.erase(0, consumed_);
    consumed_ = 0;
  }
  input_.append(bytes);
}

std::optional<std::string> SslRecordLayer::NextRecord() {
  const std::string_view waiting = std::string_view(input_).substr(consumed_);
  if (!pendingLength_) {
    if (waiting.size() < kHeaderLength) return std::nullopt;
    // The length is remembered across calls, so a body that has not fully arrived does not make
    // the header be read twice.
    pendingLength_ = BytesToLen(waiting);
    consumed_ += kHeaderLength;
  }
  if (input_.size() - consumed_ < *pendingLength_) return std::nullopt;
  std::string body = input_.substr(consumed_, *pendingLength_);
  consumed_ += *pendingLength_;
  pendingLength_.reset();
  return body;
}

std::string SslRecordLayer::SequenceBytes(uint32_t value) {
  std::string bytes(4, '\0');
  // Big-endian: 258 gives 00 00 01 02.
  for (int i = 3; i >= 0; --i, value >>= 8) bytes[static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
  return bytes;
}

std::string SslRecordLayer::Mac(std::string_view secret, std::string_view data, uint32_t sequence) {
  std::string input;
  input.reserve(secret.size() + data.size() + 4);
  input.append(secret).append(data).append(SequenceBytes(sequence));
  return platform::crypto::Md5(input);
}

}  // namespace netcourier
