#include "netcourier/secure/SslHandshake.h"

#include <stdexcept>

#include "netcourier/secure/SecureErrors.h"

namespace netcourier {
namespace {

using namespace std::string_view_literals;

constexpr size_t kChallengeLength = 16;
constexpr size_t kMasterKeySeedLength = 32;
constexpr int kServerKeyBits = 1024;
constexpr size_t kServerHelloFixedPart = 11;
constexpr char kServerHelloType = 4;
// Version 2, one cipher kind, no session ID, a 16-byte challenge, RC4 128 with MD5.
constexpr std::string_view kClientHelloHead = "\x01\x00\x02\x00\x03\x00\x00\x00\x10\x01\x00\x80"sv;
// RC4 128 with MD5, no clear key, a 128-byte encrypted key, no key argument.
constexpr std::string_view kClientMasterKeyHead = "\x02\x01\x00\x80\x00\x00\x00\x80\x00\x00"sv;
constexpr char kClientFinishedType = 3;

}  // namespace

SslHandshake::SslHandshake(SslRecordLayer& records, RandomSource random, CertificateCheck check)
    : records_(records), random_(std::move(random)), check_(std::move(check)) {}

std::string SslHandshake::SendClientHello() {
  state_ = SslHandshakeState::AwaitServerHello;
  challenge_ = random_(kChallengeLength);
  records_.Reset();
  return records_.AddRecordHeader(std::string(kClientHelloHead) + challenge_);
}

SslHandshakeStep SslHandshake::OnRecord(std::string_view body) {
  switch (state_) {
    case SslHandshakeState::AwaitServerHello: return OnServerHello(body);
    case SslHandshakeState::AwaitServerVerify: return OnServerVerify(records_.RC4_Decrypt(body));
    case SslHandshakeState::AwaitServerFinished: return OnServerFinished(records_.RC4_Decrypt(body));
    case SslHandshakeState::Established: return OnApplicationData(records_.RC4_Decrypt(body));
    case SslHandshakeState::Failed: break;
  }
  return {};
}

// Lengths are read by the header rule; the connection ID is the end of the body,
// whatever the cipher-specs length says. Every length is held against the body.
SslHandshakeStep SslHandshake::OnServerHello(std::string_view body) {
  if (body.empty() || body[0] != kServerHelloType) return Fail(kNoServerHello);
  if (body.size() < kServerHelloFixedPart) return Fail(kMalformedServerHello);
  const size_t certificateLength = SslRecordLayer::BytesToLen(body.substr(5, 2));
  const size_t connectionIdLength = SslRecordLayer::BytesToLen(body.substr(9, 2));
  if (certificateLength + connectionIdLength > body.size() - kServerHelloFixedPart) {
    return Fail(kMalformedServerHello);
  }
  serverCertificate_ = body.substr(kServerHelloFixedPart, certificateLength);
  connectionId_ = body.substr(body.size() - connectionIdLength);
  records_.IncrementRecv();
  // Nothing is sent to a server whose certificate failed its checks.
  const platform::crypto::CheckedCertificate checked = check_(serverCertificate_);
  if (!checked.key) return Fail(checked.failure);
  if (!checked.key->IsRsa() || checked.key->Bits() != kServerKeyBits) return Fail(kUnusableServerKey);
  std::optional<std::string> masterKeyRecord = SendMasterKey(*checked.key);
  if (!masterKeyRecord) return Fail(kUnusableServerKey);
  state_ = SslHandshakeState::AwaitServerVerify;
  return {{std::move(*masterKeyRecord)}, {}, {}};
}

// A matching challenge with a wrong MAC fails the handshake too, rather than waiting on.
SslHandshakeStep SslHandshake::OnServerVerify(std::string_view body) {
  if (body.size() < kSslMacLength + kChallengeLength || body.substr(body.size() - kChallengeLength) != challenge_) {
    return Fail(kWrongChallenge);
  }
  if (!records_.VerifyMAC(body)) return Fail(kServerVerifyMac);
  state_ = SslHandshakeState::AwaitServerFinished;
  return {records_.SSLSend(kClientFinishedType + connectionId_), {}, {}};
}

SslHandshakeStep SslHandshake::OnServerFinished(std::string_view body) {
  if (!records_.VerifyMAC(body)) return Fail(kServerFinishedMac);
  state_ = SslHandshakeState::Established;
  return {};
}

// A record that fails its MAC is not data of this server: the channel ends, rather than
// completing with a gap in the reply.
SslHandshakeStep SslHandshake::OnApplicationData(std::string_view body) {
  if (!records_.VerifyMAC(body)) return Fail(kRecordMac);
  return {{}, std::string(body.substr(kSslMacLength)), {}};
}

SslHandshakeStep SslHandshake::Fail(std::string_view reason) {
  state_ = SslHandshakeState::Failed;
  return {{}, {}, std::string(reason)};
}

std::optional<std::string> SslHandshake::SendMasterKey(const platform::crypto::PublicKey& serverKey) {
  const std::optional<std::string> blob = ExportKeyBlob(serverKey);
  if (!blob) return std::nullopt;
  return records_.AddRecordHeader(std::string(kClientMasterKeyHead) + *blob);
}

// MASTER-KEY is the MD5 of 32 random bytes; each direction's key is the MD5 of the master
// key, "0" (read) or "1" (write), the challenge and the connection ID. None when RSA
// refuses the key: reading the certificate does not check its numbers (an even modulus).
std::optional<std::string> SslHandshake::ExportKeyBlob(const platform::crypto::PublicKey& serverKey) {
  const std::string masterKey = platform::crypto::Md5(random_(kMasterKeySeedLength));
  std::string sealed;
  try {
    sealed = serverKey.EncryptPkcs1(masterKey);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  const std::string tail = challenge_ + connectionId_;
  records_.SetKeys(platform::crypto::Md5(masterKey + "0" + tail), platform::crypto::Md5(masterKey + "1" + tail));
  return sealed;
}

}  // namespace netcourier
