#include "netcourier/secure/TlsChannel.h"

#include "netcourier/secure/SecureErrors.h"

namespace netcourier {

using platform::tls::TlsStatus;

std::shared_ptr<TlsChannel> TlsChannel::Create() {
  std::shared_ptr<TlsChannel> channel(new TlsChannel());
  channel->Class_Initialize();
  return channel;
}

void TlsChannel::StartHandshake() {
  applicationData.clear();
  engine_ = std::make_unique<platform::tls::TlsEngine>(host_, check_);
  engine_->Start();
  Flush();
}

void TlsChannel::TakeBytes(std::string bytes) {
  if (!engine_) return;
  engine_->Receive(bytes);
  if (!Flush()) return;
  applicationData += engine_->TakePlaintext();
  if (engine_->Status() != TlsStatus::Handshaking) EndOfPass(true);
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
