#include "netcourier/secure/TlsChannel.h"

#include <algorithm>

#include "netcourier/secure/SecureErrors.h"

namespace netcourier {
namespace {

// Data handed to the listener at a time: a few records, enough for one file write.
constexpr size_t kDeliverySlice = 256 << 10;

}  // namespace

using platform::tls::TlsStatus;

std::shared_ptr<TlsChannel> TlsChannel::Create(std::shared_ptr<Connection> lower) {
  std::shared_ptr<TlsChannel> channel(new TlsChannel());
  channel->Class_Initialize(std::move(lower));
  return channel;
}

void TlsChannel::StartHandshake() {
  applicationData.clear();
  engine_ = std::make_unique<platform::tls::TlsEngine>(host_, check_, SessionKey());
  engine_->OfferProtocols(offeredProtocols_);
  engine_->Start();
  Flush();
}

std::string TlsChannel::AgreedProtocol() const { return engine_ ? engine_->AgreedProtocol() : std::string(); }

// A session is resumed only with the server it came from, checked as it was then and offered
// the same protocols.
std::string TlsChannel::SessionKey() const {
  std::string key =
      host_ + '\n' + std::to_string(port_) + '\n' + check_.caFile + '\n' + (check_.checkServer ? "1" : "0");
  for (const std::string& protocol : offeredProtocols_) key.append(1, '\n').append(protocol);
  return key;
}

void TlsChannel::TakeBytes(std::string_view bytes) {
  if (!engine_) return;
  engine_->Receive(bytes);
  if (!Flush()) return;
  if (engine_->Status() != TlsStatus::Handshaking) DeliverData();
}

// Decrypted a slice at a time straight into the data the listener is given, so nothing
// waits anywhere else and nothing is copied twice; what the listener leaves untaken
// beyond the bound waits, still encrypted, in the engine.
void TlsChannel::DeliverData() {
  for (;;) {
    const size_t room = std::min(kDeliverySlice, RoomForData());
    const size_t read = engine_->ReadPlaintext(applicationData, room);
    if (!Flush() || !EndOfPass(true)) return;
    // A slice short of full emptied the engine; a listener that left the bound untaken waits.
    if (read < room || RoomForData() == 0 || engine_->Status() != TlsStatus::Ready) return;
  }
}

void TlsChannel::Protect(const std::string& plaintext) {
  engine_->Send(plaintext);
  Flush();
}

bool TlsChannel::Flush() {
  SendRecords(engine_->TakeOutput());
  if (engine_->Status() != TlsStatus::Failed) return true;
  FailChannel(kSecureErrorNumber, engine_->Failure());
  return false;
}

}  // namespace netcourier
