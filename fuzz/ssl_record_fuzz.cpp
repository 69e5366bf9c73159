// SSL 2.0 records as a server's bytes arrive: the reassembly, however the bytes are cut,
// gives the same records as from one piece, and each record opens (RC4, MAC) without
// fault. Data sent through the layer opens again at the other end unchanged.
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "netcourier/secure/SslRecordLayer.h"

namespace {

using netcourier::SslRecordLayer;

const std::string kClientRead(16, 'r');
const std::string kClientWrite(16, 'w');

// Every complete record body the layer gives for the stream cut into pieces, each opened
// as the handshake opens it.
std::vector<std::string> Reassemble(std::string_view stream, size_t pieceSize) {
  SslRecordLayer layer;
  layer.SetKeys(kClientRead, kClientWrite);
  std::vector<std::string> bodies;
  for (const std::string_view piece : fuzzing::Pieces(stream, pieceSize)) {
    layer.Feed(piece);
    while (std::optional<std::string> body = layer.NextRecord()) {
      fuzzing::Expect(body->size() <= netcourier::kSslMaxRecordBody, "a record longer than its header allows");
      layer.VerifyMAC(layer.RC4_Decrypt(*body));
      bodies.push_back(std::move(*body));
    }
  }
  size_t framed = 0;
  for (const std::string& body : bodies) framed += 2 + body.size();
  fuzzing::Expect(framed <= stream.size(), "records made of more bytes than arrived");
  fuzzing::Expect(!layer.AtRecordBoundary() || framed == stream.size(), "bytes lost at a record boundary");
  return bodies;
}

void ExpectRoundTrip(std::string_view data) {
  SslRecordLayer client;
  client.SetKeys(kClientRead, kClientWrite);
  SslRecordLayer server;
  server.SetKeys(kClientWrite, kClientRead);
  std::string opened;
  for (const std::string& record : client.SSLSend(data)) {
    server.Feed(record);
    const std::optional<std::string> body = server.NextRecord();
    fuzzing::Expect(body.has_value(), "a sent record that does not reassemble");
    const std::string plain = server.RC4_Decrypt(*body);
    fuzzing::Expect(server.VerifyMAC(plain), "a sent record whose MAC fails");
    opened += plain.substr(netcourier::kSslMacLength);
  }
  fuzzing::Expect(opened == data, "data changed on its way through the records");
}

}  // namespace

// The first byte is the size of the pieces the rest arrives in (0: all at once).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view stream = fuzzing::AsText(data + 1, size - 1);
  fuzzing::Expect(Reassemble(stream, data[0]) == Reassemble(stream, 0),
                  "records that depend on how the bytes were cut");
  ExpectRoundTrip(stream);
  return 0;
}
