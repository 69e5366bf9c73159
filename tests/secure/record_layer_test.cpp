// The SSL 2.0 record layer with byte vectors: headers, MACs, sequence numbers, RC4 and
// the reassembly of records from bytes in any pieces.
#include <gtest/gtest.h>

#include "netcourier/secure/SslRecordLayer.h"
#include "platform/crypto/Crypto.h"
#include "secure/ByteText.h"
#include "support/ScriptedPeer.h"

namespace {

using netcourier::SslRecordLayer;
using platform::crypto::Md5;
using platform::crypto::Rc4Stream;
using securetest::FromHex;
using testpeer::Hex;

// The layer decrypts and checks incoming records with kReadKey, and encrypts and MACs outgoing
// ones with kWriteKey, so a peer reads the client's records with kWriteKey.
const std::string kReadKey = FromHex("000102030405060708090a0b0c0d0e0f");
const std::string kWriteKey = FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

std::string HeaderOf(const std::string& record) { return Hex(record.substr(0, 2)); }

TEST(RecordLayerTest, headers_use_the_two_byte_form_and_count_sent_records) {
  SslRecordLayer layer;
  // The length goes in the low 15 bits with the top bit set: 28 is 0x1c, giving 801c, and 138 is
  // 0x8a, giving 808a.
  EXPECT_EQ(HeaderOf(layer.AddRecordHeader(std::string(28, 'x'))), "801c");
  EXPECT_EQ(HeaderOf(layer.AddRecordHeader(std::string(138, 'x'))), "808a");
  // 32767 is 0x7fff, the largest length 15 bits hold, so the header is ffff and the record is
  // 32767 + 2 bytes long.
  const std::string largest = layer.AddRecordHeader(std::string(32767, 'x'));
  EXPECT_EQ(HeaderOf(largest), "ffff");
  EXPECT_EQ(largest.size(), 32769u);
  // Each of the three successful calls counts one sent record.
  EXPECT_EQ(Hex(layer.SendSequence()), "00000003");
  EXPECT_THROW(layer.AddRecordHeader(std::string(32768, 'x')), std::length_error);
}

TEST(RecordLayerTest, lengths_are_read_with_or_without_the_top_bit) {
  // The top bit is masked off, so 801c and 001c both give 0x1c.
  EXPECT_EQ(SslRecordLayer::BytesToLen(FromHex("801c")), 28u);
  EXPECT_EQ(SslRecordLayer::BytesToLen(FromHex("001c")), 28u);
  EXPECT_EQ(SslRecordLayer::BytesToLen(FromHex("ffff")), 32767u);
}

TEST(RecordLayerTest, sequence_numbers_go_most_significant_first) {
  SslRecordLayer layer;
  // 258 is 0x102, so the low two bytes read 01 02.
  for (int i = 0; i < 258; ++i) layer.IncrementSend();
  EXPECT_EQ(Hex(layer.SendSequence()), "00000102");
  for (int i = 0; i < 2; ++i) layer.IncrementRecv();
  EXPECT_EQ(Hex(layer.RecvSequence()), "00000002");
}

// What a peer holding the other ends of both streams reads from a record.
struct Peer {
  Rc4Stream readsClient{kWriteKey};
  uint32_t sequence = 0;
  std::string Open(const std::string& record) {
    // The 2-byte header is skipped and the rest is decrypted; the cipher state carries on from
    // record to record. The first 16 plain bytes are the MD5 MAC.
    const std::string plain = readsClient.Apply(record.substr(2));
    const std::string data = plain.substr(16);
    // Only the low byte of the sequence number is built, which is enough for the few records here.
    const std::string seq = FromHex("000000") + static_cast<char>(sequence++);
    EXPECT_EQ(Hex(plain.substr(0, 16)), Hex(Md5(kWriteKey + data + seq)));
    return data;
  }
};

TEST(RecordLayerTest, data_is_sent_in_records_of_at_most_32751_bytes_with_consecutive_macs) {
  SslRecordLayer layer;
  layer.SetKeys(kReadKey, kWriteKey);
  Peer peer;
  // 32751 data bytes plus 16 MAC bytes make 32767, the largest body one header allows.
  const std::string exact(32751, 'e');
  const std::vector<std::string> one = layer.SSLSend(exact);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(HeaderOf(one[0]), "ffff");
  EXPECT_TRUE(peer.Open(one[0]) == exact);

  // 32752 bytes split into a full record of 32751 and a second record holding one byte.
  const std::string longer = std::string(32751, 'a') + "b";
  const std::vector<std::string> two = layer.SSLSend(longer);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(HeaderOf(two[1]), "8011");  // 16 MAC bytes and one data byte
  std::string opened = peer.Open(two[0]);
  opened += peer.Open(two[1]);
  EXPECT_TRUE(opened == longer);
  // The sequence number counts records, not SSLSend calls: 1 + 2 = 3.
  EXPECT_EQ(Hex(layer.SendSequence()), "00000003");
}

TEST(RecordLayerTest, a_wrong_mac_is_refused_but_still_counted) {
  SslRecordLayer layer;
  layer.SetKeys(kReadKey, kWriteKey);
  const std::string data = "payload";
  // The right MAC for sequence 0, with one bit flipped.
  std::string wrong = Md5(kReadKey + data + FromHex("00000000")) + data;
  wrong[0] ^= 1;
  EXPECT_FALSE(layer.VerifyMAC(wrong));
  // Too short to hold a 16-byte MAC.
  EXPECT_FALSE(layer.VerifyMAC("short"));
  // Both refused calls still advanced the receive sequence, so this record is checked with number
  // 2.
  EXPECT_TRUE(layer.VerifyMAC(Md5(kReadKey + data + FromHex("00000002")) + data));
  EXPECT_EQ(Hex(layer.RecvSequence()), "00000003");
}

TEST(RecordLayerTest, encrypting_two_records_in_turn_equals_encrypting_them_at_once) {
  SslRecordLayer layer;
  layer.SetKeys(kReadKey, kWriteKey);
  Rc4Stream reference(kWriteKey);
  // The keystream continues across calls, so the two records together match one stream over the
  // joined text.
  const std::string first = layer.RC4_Encrypt("first record"), second = layer.RC4_Encrypt("second");
  EXPECT_EQ(first + second, reference.Apply("first recordsecond"));
}

TEST(RecordLayerTest, records_are_reassembled_from_pieces_and_a_boundary_is_reported) {
  SslRecordLayer layer;
  // The second header lacks the top bit but still gives length 2.
  const std::string wire = FromHex("8003") + "abc" + FromHex("0002") + "de";
  layer.Feed(wire.substr(0, 1));  // one byte: not even a header
  EXPECT_FALSE(layer.NextRecord());
  EXPECT_FALSE(layer.AtRecordBoundary());
  layer.Feed(wire.substr(1, 2));  // the header and one body byte: the length stays pending
  EXPECT_FALSE(layer.NextRecord());
  layer.Feed(wire.substr(3, 4));  // the first record done, the next header and a byte
  EXPECT_EQ(layer.NextRecord(), "abc");
  EXPECT_FALSE(layer.NextRecord());
  // A complete header with no body yet is not a boundary.
  EXPECT_FALSE(layer.AtRecordBoundary());
  layer.Feed(wire.substr(7));
  EXPECT_EQ(layer.NextRecord(), "de");
  EXPECT_TRUE(layer.AtRecordBoundary());
}

TEST(RecordLayerTest, records_arriving_one_byte_at_a_time_come_out_whole) {
  SslRecordLayer layer;
  const std::string body(300, 'z');
  // 0x12c is 300, the body's length.
  const std::string wire = FromHex("812c") + body + FromHex("8001") + "!";
  std::vector<std::string> bodies;
  for (const char c : wire) {
    // Each byte may complete a record, so all ready records are taken before the next byte is fed.
    layer.Feed(std::string(1, c));
    while (auto record = layer.NextRecord()) bodies.push_back(*record);
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{body, "!"}));
  EXPECT_TRUE(layer.AtRecordBoundary());
}

}  // namespace
