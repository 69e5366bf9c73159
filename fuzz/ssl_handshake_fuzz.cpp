// An SSL 2.0 server's messages as the client's handshake receives them: SERVER-HELLO with
// its certificate (read as X.509, not checked against a trust store), then SERVER-VERIFY,
// SERVER-FINISHED, ERROR or data. The target seals the later messages as the server would,
// so that the fuzzer reaches past the MACs.
//
// Input: the first byte is the size of the pieces each record arrives in (0: whole), then
// records in the two-byte header form. Those before the client has its keys go as they are;
// those after it are sealed with the server's keys: with the header's top bit set the data
// gets its right MAC, without it the body is only encrypted, its first 16 bytes standing
// for the MAC.
#include <optional>
#include <string>

#include "fuzz/FuzzInput.h"
#include "netcourier/secure/SslHandshake.h"
#include "platform/crypto/Crypto.h"

namespace {

using netcourier::SslHandshake;
using netcourier::SslHandshakeState;
using netcourier::SslHandshakeStep;
using netcourier::SslRecordLayer;

// The client's random bytes (challenge, master-key seed): 0, 1, 2, ..., the same every run.
std::string CountingBytes(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

platform::crypto::CheckedCertificate ReadCertificate(std::string_view der) {
  return platform::crypto::CheckServerCertificate(der, "fuzz.test", {"", false});
}

// The server's end of the records once the client sent its master key.
class Server {
 public:
  explicit Server(const SslHandshake& client) {
    const std::string master = platform::crypto::Md5(CountingBytes(32));
    const std::string key = platform::crypto::Md5(master + "0" + client.Challenge() + client.ConnectionId());
    records_.SetKeys(key, key);
    records_.IncrementSend();  // its SERVER-HELLO
  }

  // The record as the server sends it; none for empty data without a MAC.
  std::optional<std::string> Seal(std::string_view data, bool withMac) {
    data = data.substr(0, netcourier::kSslMaxRecordData);
    if (withMac) return records_.AddRecordHeader(records_.RC4_Encrypt(records_.AddMACData(data)));
    if (data.empty()) return std::nullopt;
    return records_.AddRecordHeader(records_.RC4_Encrypt(data));
  }

 private:
  SslRecordLayer records_;
};

void CheckStep(SslHandshakeState before, const SslHandshakeStep& step, SslHandshakeState after) {
  const bool failedNow = after == SslHandshakeState::Failed && before != SslHandshakeState::Failed;
  fuzzing::Expect(step.failure.empty() != failedNow, "a failure without its reason, or a reason without it");
  fuzzing::Expect(step.applicationData.empty() || before == SslHandshakeState::Established,
                  "data before the handshake ended");
  fuzzing::Expect(step.send.empty() || static_cast<int>(after) == static_cast<int>(before) + 1,
                  "records sent without a step forward");
}

// Takes the record's bytes in pieces as the channel does: every complete record through the handshake.
void Deliver(SslRecordLayer& records, SslHandshake& handshake, std::string_view record, size_t pieceSize) {
  for (const std::string_view piece : fuzzing::Pieces(record, pieceSize)) {
    records.Feed(piece);
    while (std::optional<std::string> body = records.NextRecord()) {
      const SslHandshakeState before = handshake.State();
      const SslHandshakeStep step = handshake.OnRecord(*body);
      CheckStep(before, step, handshake.State());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t pieceSize = data[0];
  std::string_view input = fuzzing::AsText(data + 1, size - 1);
  SslRecordLayer records;
  SslHandshake handshake(records, CountingBytes, ReadCertificate);
  handshake.SendClientHello();
  std::optional<Server> server;
  while (input.size() >= 2 && handshake.State() != SslHandshakeState::Failed) {
    const bool withMac = (static_cast<unsigned char>(input[0]) & 0x80) != 0;
    const std::string_view body = input.substr(2, SslRecordLayer::BytesToLen(input));
    const std::string_view header = input.substr(0, 2);
    input.remove_prefix(header.size() + body.size());
    if (handshake.State() == SslHandshakeState::AwaitServerHello) {
      Deliver(records, handshake, std::string(header) + std::string(body), pieceSize);
      continue;
    }
    if (!server) server.emplace(handshake);
    if (const std::optional<std::string> sealed = server->Seal(body, withMac)) {
      Deliver(records, handshake, *sealed, pieceSize);
    }
  }
  return 0;
}
