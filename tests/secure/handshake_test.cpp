// The SSL 2.0 handshake state machine with byte vectors: the test plays the server with
// a key pair of its own and checks every byte the client gives to send.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "netcourier/secure/SecureErrors.h"
#include "netcourier/secure/SslHandshake.h"
#include "platform/crypto/Crypto.h"
#include "secure/ByteText.h"
#include "support/ScriptedPeer.h"

namespace {

using netcourier::SslHandshake;
using netcourier::SslHandshakeState;
using netcourier::SslHandshakeStep;
using netcourier::SslRecordLayer;
using platform::crypto::CheckedCertificate;
using platform::crypto::Md5;
using platform::crypto::PublicKey;
using platform::crypto::Rc4Stream;
using securetest::FromHex;
using testpeer::Hex;

// Sixteen bytes that the test server puts in SERVER-HELLO and also mixes into its own key
// derivation, so both sides must agree on them.
const std::string kConnectionId = FromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// Counting bytes: the challenge is 00..0f, the master-key seed the 32 bytes after it.
std::string CountingBytes(size_t length) {
  // The counter is static, so it carries on across calls and across tests in the same process,
  // wrapping after 255; the handshake draws its challenge and master-key seed from it through the
  // constructor.
  static unsigned char next = 0;
  std::string bytes;
  for (size_t i = 0; i < length; ++i) bytes += static_cast<char>(next++);
  return bytes;
}

// The four big-endian bytes of a record sequence number, appended to each MAC input; for example,
// 2 gives 00 00 00 02.
std::string SequenceBytes(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// The server's side: its key pair, the keys it derives from CLIENT-MASTER-KEY, its streams.
class TestServer {
 public:
  explicit TestServer(int bits) : pair_(EVP_RSA_gen(bits), EVP_PKEY_free) {}

  CheckedCertificate Check() const {
    // Each call takes one more reference on the pair, because PublicKey is handed the same pointer
    // that pair_ still holds.
    EVP_PKEY_up_ref(pair_.get());
    return {PublicKey(pair_.get()), {}};
  }

  static std::string Hello(const std::string& certificate, const std::string& connectionId,
                           std::string_view cipherSpecsLength = "0003") {
    // The body is built field by field: the fixed leading bytes, the certificate length as a high
    // byte then a low byte, the cipher-spec length as given, a zero byte and the connection-id
    // length as one byte, followed by the certificate, one cipher spec and the connection id. So
    // byte 5 is the certificate length's high byte and byte 10 is the connection-id length, which
    // the fault cases below rely on.
    std::string body = FromHex("04 00 01 0002");
    body += static_cast<char>(certificate.size() >> 8);
    body += static_cast<char>(certificate.size() & 0xFF);
    body += FromHex(cipherSpecsLength);
    body += static_cast<char>(0);
    body += static_cast<char>(connectionId.size());
    return body + certificate + FromHex("010080") + connectionId;
  }

  void TakeMasterKey(const std::string& record, const std::string& challenge) {
    // Skips the two-byte record header and ten bytes of message header; with the 1024-bit pair the
    // sealed part is 128 bytes, making the record 2 + 138 bytes, as a test below checks.
    const std::string sealed = record.substr(2 + 10);
    ASSERT_EQ(sealed.size(), 128u);
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(pair_.get(), nullptr),
                                                                              EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_decrypt_init(context.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING), 1);
    std::string master(128, '\0');
    size_t length = master.size();
    ASSERT_EQ(EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(master.data()), &length,
                               reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size()),
              1);
    master.resize(length);
    ASSERT_EQ(master.size(), 16u);
    // Derives the keys the way the client must: MD5 over the master key, the character "0" or "1",
    // the challenge and the connection id. The server encrypts with the client's read key and
    // decrypts with its write key, so each stream mirrors one of the client's.
    clientRead_ = Md5(master + "0" + challenge + kConnectionId);
    clientWrite_ = Md5(master + "1" + challenge + kConnectionId);
    toClient_ = std::make_unique<Rc4Stream>(clientRead_);
    fromClient_ = std::make_unique<Rc4Stream>(clientWrite_);
  }

  // A protected record body as the server sends it (its SERVER-HELLO was record 0).
  std::string Protect(const std::string& data, bool breakMac = false) {
    // The MAC covers the key, the data and the sequence number, and then MAC and data are
    // encrypted together; breakMac flips one bit of MAC byte 3, so the data still decrypts
    // unchanged and only the MAC check fails.
    std::string mac = Md5(clientRead_ + data + SequenceBytes(sent_++));
    if (breakMac) mac[3] ^= 0x40;
    return toClient_->Apply(mac + data);
  }

  // A protected record from the client (CLIENT-HELLO and CLIENT-MASTER-KEY were 0 and 1).
  std::string Open(const std::string& record) {
    // Drops the two-byte header, decrypts the rest, and checks the leading 16-byte MAC against the
    // next expected sequence number before returning the data.
    const std::string plain = fromClient_->Apply(record.substr(2));
    const std::string data = plain.substr(16);
    EXPECT_EQ(Hex(plain.substr(0, 16)), Hex(Md5(clientWrite_ + data + SequenceBytes(received_++))));
    return data;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pair_;
  std::string clientRead_, clientWrite_;
  std::unique_ptr<Rc4Stream> toClient_, fromClient_;
  uint32_t sent_ = 1;
  uint32_t received_ = 2;
};

class HandshakeTest : public testing::Test {
 protected:
  // SERVER-HELLO answered; the CLIENT-MASTER-KEY record is returned.
  std::string AnswerHello() {
    // CLIENT-HELLO goes first so that the handshake is in the state that accepts SERVER-HELLO; its
    // single reply is the CLIENT-MASTER-KEY record, which the server opens to derive the same
    // keys.
    handshake.SendClientHello();
    SslHandshakeStep step = handshake.OnRecord(TestServer::Hello("CERT", kConnectionId));
    EXPECT_TRUE(step.failure.empty()) << step.failure;
    EXPECT_EQ(step.send.size(), 1u);
    server.TakeMasterKey(step.send.at(0), handshake.Challenge());
    return step.send.at(0);
  }
  void ReachEstablished() {
    AnswerHello();
    // SERVER-VERIFY echoes the client's challenge; the client must answer with one record, which
    // holds its connection id after a leading byte.
    const SslHandshakeStep verified = handshake.OnRecord(server.Protect("\x05" + handshake.Challenge()));
    ASSERT_EQ(verified.send.size(), 1u);
    EXPECT_EQ(Hex(server.Open(verified.send[0])), "03" + Hex(kConnectionId));
    // SERVER-FINISHED carries 16 arbitrary bytes; after it the client sends nothing, and the state
    // must be Established.
    const SslHandshakeStep finished = handshake.OnRecord(server.Protect("\x06" + std::string(16, 's')));
    EXPECT_TRUE(finished.send.empty());
    ASSERT_EQ(handshake.State(), SslHandshakeState::Established);
  }

  TestServer server{1024};
  // The handshake reads check through this lambda at each certificate check, so a test can replace
  // it after construction and before SERVER-HELLO arrives.
  std::function<CheckedCertificate()> check = [this] { return server.Check(); };
  SslRecordLayer records;
  // server and check are declared before handshake, so both exist by the time it is built. records
  // is handed to the handshake; once the state is Established, the full-handshake test sends
  // protected application data through records directly.
  SslHandshake handshake{records, CountingBytes, [this](std::string_view) { return check(); }};
};

TEST_F(HandshakeTest, client_hello_offers_version_2_and_rc4_128_md5_with_a_16_byte_challenge) {
  const std::string hello = handshake.SendClientHello();
  EXPECT_EQ(Hex(hello.substr(0, 14)),
            "801c01000200030000001001008"
            "0");
  // The 16 bytes after the 14-byte head are the challenge itself, drawn from CountingBytes.
  EXPECT_EQ(hello.substr(14), handshake.Challenge());
  EXPECT_EQ(handshake.Challenge().size(), 16u);
  EXPECT_EQ(handshake.State(), SslHandshakeState::AwaitServerHello);
}

TEST_F(HandshakeTest, client_master_key_carries_the_master_key_sealed_for_the_server) {
  const std::string masterKey = AnswerHello();
  EXPECT_EQ(Hex(masterKey.substr(0, 12)), "808a02010080000000800000");
  EXPECT_EQ(masterKey.size(), 2u + 138u);
  EXPECT_EQ(handshake.State(), SslHandshakeState::AwaitServerVerify);
  EXPECT_EQ(handshake.ServerCertificate(), "CERT");
}

TEST_F(HandshakeTest, full_handshake_then_application_data_both_ways) {
  ReachEstablished();
  EXPECT_EQ(handshake.OnRecord(server.Protect("HTTP reply")).applicationData, "HTTP reply");
  EXPECT_EQ(handshake.OnRecord(server.Protect("more")).applicationData, "more");
  const std::vector<std::string> request = records.SSLSend("GET /\r\n");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(server.Open(request[0]), "GET /\r\n");
}

TEST_F(HandshakeTest, connection_id_is_the_end_of_the_body_whatever_the_cipher_list_length_says) {
  handshake.SendClientHello();
  // A cipher-spec length of zero disagrees with the one spec actually present; the connection id
  // must still be read as the last bytes of the body.
  handshake.OnRecord(TestServer::Hello("CERT", kConnectionId, "0000"));
  EXPECT_EQ(handshake.ConnectionId(), kConnectionId);
}

struct Fault {
  const char* name;
  std::function<std::string(HandshakeTest&)> record;  // the record that must fail
  std::string_view failure;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class HandshakeFaultTest : public HandshakeTest, public testing::WithParamInterface<Fault> {
 public:
  using HandshakeTest::AnswerHello;
  using HandshakeTest::ReachEstablished;
  TestServer& Server() { return server; }
  SslHandshake& Handshake() { return handshake; }
};

TEST_P(HandshakeFaultTest, fails_once_with_its_reason_and_sends_nothing) {
  // Each case builds its record on this fixture, first driving the handshake to the state in which
  // that record is expected.
  const std::string record = GetParam().record(*this);
  const SslHandshakeStep step = handshake.OnRecord(record);
  EXPECT_EQ(step.failure, GetParam().failure);
  EXPECT_TRUE(step.send.empty());
  EXPECT_TRUE(step.applicationData.empty());
  EXPECT_EQ(handshake.State(), SslHandshakeState::Failed);
  // Feeding the same record again after Failed must return an empty step: the failure is reported
  // once, and nothing is sent or delivered afterwards.
  const SslHandshakeStep after = handshake.OnRecord(record);
  EXPECT_TRUE(after.failure.empty() && after.send.empty() && after.applicationData.empty());
}

// The downcast holds because the test above calls every Fault's record with the HandshakeFaultTest
// itself.
HandshakeFaultTest& Fixture(HandshakeTest& t) { return static_cast<HandshakeFaultTest&>(t); }

std::string Hello(HandshakeTest& t) {
  Fixture(t).Handshake().SendClientHello();
  return TestServer::Hello("CERT", kConnectionId);
}

const Fault kFaults[] = {
    {"not_a_server_hello",
     [](HandshakeTest& t) {
       Fixture(t).Handshake().SendClientHello();
       // A three-byte body that is not a SERVER-HELLO.
       return FromHex("00 0001");
     },
     netcourier::kNoServerHello},
    {"certificate_longer_than_the_record",
     [](HandshakeTest& t) {
       std::string hello = Hello(t);
       // Raises the certificate length's high byte, so the length becomes 0x7F04 = 32516 bytes in
       // a record that holds four.
       hello[5] = 0x7F;
       return hello;
     },
     netcourier::kMalformedServerHello},
    {"connection_id_longer_than_the_record",
     [](HandshakeTest& t) {
       std::string hello = Hello(t);
       // The connection-id length byte becomes 240, while only 16 bytes follow it.
       hello[10] = static_cast<char>(0xF0);
       return hello;
     },
     netcourier::kMalformedServerHello},
    {"server_hello_cut_short", [](HandshakeTest& t) { return Hello(t).substr(0, 8); },
     netcourier::kMalformedServerHello},
    {"wrong_challenge",
     [](HandshakeTest& t) {
       Fixture(t).AnswerHello();
       // The MAC is right, but the verify carries sixteen 'w' bytes in place of the challenge, so
       // only the challenge comparison can fail.
       return Fixture(t).Server().Protect("\x05" + std::string(16, 'w'));
     },
     netcourier::kWrongChallenge},
    {"server_verify_with_a_wrong_mac",
     [](HandshakeTest& t) {
       Fixture(t).AnswerHello();
       return Fixture(t).Server().Protect("\x05" + Fixture(t).Handshake().Challenge(), true);
     },
     netcourier::kServerVerifyMac},
    {"server_finished_with_a_wrong_mac",
     [](HandshakeTest& t) {
       Fixture(t).AnswerHello();
       // SERVER-VERIFY is accepted first, so the client is waiting for SERVER-FINISHED and the
       // server's sequence number has advanced to match.
       Fixture(t).Handshake().OnRecord(Fixture(t).Server().Protect("\x05" + Fixture(t).Handshake().Challenge()));
       return Fixture(t).Server().Protect("\x06" + std::string(16, 's'), true);
     },
     netcourier::kServerFinishedMac},
    {"application_record_with_a_wrong_mac",
     [](HandshakeTest& t) {
       Fixture(t).ReachEstablished();
       // Only the MAC of an application record is broken, after the handshake is Established.
       return Fixture(t).Server().Protect("tampered", true);
     },
     netcourier::kRecordMac},
};

INSTANTIATE_TEST_SUITE_P(Faults, HandshakeFaultTest, testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandshakeTest, a_refused_certificate_fails_before_any_key_is_sent) {
  // The check returns no key and a reason; that reason must come back verbatim as the failure, and
  // no CLIENT-MASTER-KEY may be sent.
  check = [] { return CheckedCertificate{std::nullopt, "The server's certificate is not trusted: x"}; };
  handshake.SendClientHello();
  const SslHandshakeStep step = handshake.OnRecord(TestServer::Hello("CERT", kConnectionId));
  EXPECT_EQ(step.failure, "The server's certificate is not trusted: x");
  EXPECT_TRUE(step.send.empty());
}

// A 1024-bit RSA public key with an even modulus, as a certificate may hold one: reading
// the certificate takes it, RSA refuses to encrypt with it.
CheckedCertificate EvenModulusKey() {
  const std::unique_ptr<BIGNUM, decltype(&BN_free)> modulus(BN_new(), BN_free);
  const std::unique_ptr<BIGNUM, decltype(&BN_free)> exponent(BN_new(), BN_free);
  // Setting bits 1023 and 1 gives 2^1023 + 2, a 1024-bit modulus that is even.
  BN_set_bit(modulus.get(), 1023);
  BN_set_bit(modulus.get(), 1);
  BN_set_word(exponent.get(), 65537);
  const std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                              OSSL_PARAM_BLD_free);
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get());
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get());
  const std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                       OSSL_PARAM_free);
  const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  EXPECT_EQ(EVP_PKEY_fromdata_init(context.get()), 1);
  // EVP_PKEY_fromdata builds a public-only key from the modulus and exponent parameters, and that
  // key is handed to PublicKey.
  EXPECT_EQ(EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()), 1);
  return {PublicKey(key), {}};
}

TEST_F(HandshakeTest, a_key_the_exchange_cannot_use_is_refused_before_anything_is_sent) {
  TestServer big(2048);
  const std::vector<std::pair<const char*, std::function<CheckedCertificate()>>> keys = {
      {"a 2048-bit key", [&big] { return big.Check(); }},
      {"an even modulus", EvenModulusKey},
  };
  // Each key is tried on the same handshake object, which SendClientHello starts again on every
  // pass; each key must fail at SERVER-HELLO with kUnusableServerKey and send nothing.
  for (const auto& [name, key] : keys) {
    check = key;
    handshake.SendClientHello();
    const SslHandshakeStep step = handshake.OnRecord(TestServer::Hello("CERT", kConnectionId));
    EXPECT_EQ(step.failure, netcourier::kUnusableServerKey) << name;
    EXPECT_TRUE(step.send.empty()) << name;
    EXPECT_EQ(handshake.State(), SslHandshakeState::Failed) << name;
  }
}

}  // namespace
