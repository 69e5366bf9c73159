// The SSL 2.0 client handshake as a state machine without I/O. Each record body that
// arrives goes through OnRecord, the one transition function; what it gives back says
// which records to send, which application data came, and whether the channel failed.
//
//   AwaitServerHello    --SERVER-HELLO, server checked-->       AwaitServerVerify
//   AwaitServerVerify   --challenge and MAC hold-->             AwaitServerFinished
//   AwaitServerFinished --MAC holds-->                          Established
//   Established         --record, MAC holds-->                  Established (data)
//   any                 --check fails-->                        Failed
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netcourier/secure/SslRecordLayer.h"
#include "platform/crypto/ServerCertificate.h"

namespace netcourier {

enum class SslHandshakeState {
  AwaitServerHello = 0,
  AwaitServerVerify = 1,
  AwaitServerFinished = 2,
  Established = 3,
  Failed,
};

struct SslHandshakeStep {
  std::vector<std::string> send;  // records with their headers, in order
  std::string applicationData;
  std::string failure;  // not empty: the channel failed for this reason
};

class SslHandshake {
 public:
  using RandomSource = std::function<std::string(size_t)>;
  // The certificate of SERVER-HELLO as DER; gives the server's key or what was wrong.
  using CertificateCheck = std::function<platform::crypto::CheckedCertificate(std::string_view)>;

  SslHandshake(SslRecordLayer& records, RandomSource random, CertificateCheck check);

  // A fresh handshake; the CLIENT-HELLO record to send.
  std::string SendClientHello();
  SslHandshakeStep OnRecord(std::string_view body);
  SslHandshakeState State() const { return state_; }

  const std::string& Challenge() const { return challenge_; }
  const std::string& ConnectionId() const { return connectionId_; }
  const std::string& ServerCertificate() const { return serverCertificate_; }

 private:
  SslHandshakeStep OnServerHello(std::string_view body);
  SslHandshakeStep OnServerVerify(std::string_view body);
  SslHandshakeStep OnServerFinished(std::string_view body);
  SslHandshakeStep OnApplicationData(std::string_view body);
  SslHandshakeStep Fail(std::string_view reason);
  std::optional<std::string> SendMasterKey(const platform::crypto::PublicKey& serverKey);
  std::optional<std::string> ExportKeyBlob(const platform::crypto::PublicKey& serverKey);

  SslRecordLayer& records_;
  RandomSource random_;
  CertificateCheck check_;
  SslHandshakeState state_ = SslHandshakeState::AwaitServerHello;
  std::string challenge_;
  std::string connectionId_;
  std::string serverCertificate_;
};

}  // namespace netcourier
