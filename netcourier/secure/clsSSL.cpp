#include "netcourier/secure/clsSSL.h"

#include "errors/HuntERR31.h"
#include "netcourier/secure/SecureErrors.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/crypto/Crypto.h"

namespace netcourier {

std::shared_ptr<clsSSL> clsSSL::Create(std::shared_ptr<Connection> lower) {
  std::shared_ptr<clsSSL> channel(new clsSSL());
  channel->Class_Initialize(std::move(lower));
  return channel;
}

clsSSL::clsSSL()
    : handshake_(records_, platform::crypto::RandomBytes,
                 [this](std::string_view der) { return CheckCertificate(der); }) {
  try {
    // The legacy provider holds RC4: without it no record can be protected.
    platform::crypto::Rc4Stream probe(std::string(16, '\0'));
    providerReady_ = true;
  } catch (...) {
    HuntERR31::ErrorInExit("clsSSL.Class_Initialize", {}, ComponentLogFile());
  }
}

void clsSSL::StartHandshake() {
  if (!providerReady_) {
    FailChannel(0, std::string(kProviderMissing));
    return;
  }
  applicationData.clear();
  SendRecords(handshake_.SendClientHello());
}

// Every complete record goes through the handshake; a pass that ends inside a record
// raises nothing, what it brought goes with the next pass that ends on a boundary.
void clsSSL::TakeBytes(std::string_view bytes) {
  records_.Feed(bytes);
  while (std::optional<std::string> body = records_.NextRecord()) {
    SslHandshakeStep step = handshake_.OnRecord(*body);
    for (std::string& record : step.send) SendRecords(std::move(record));
    applicationData += step.applicationData;
    if (!step.failure.empty()) {
      FailChannel(kSecureErrorNumber, std::move(step.failure));
      return;
    }
  }
  if (records_.AtRecordBoundary()) EndOfPass(handshake_.State() == SslHandshakeState::Established);
}

void clsSSL::Protect(const std::string& plaintext) {
  for (std::string& record : records_.SSLSend(plaintext)) SendRecords(std::move(record));
}

platform::crypto::CheckedCertificate clsSSL::CheckCertificate(std::string_view der) const {
  return platform::crypto::CheckServerCertificate(der, host_, check_);
}

}  // namespace netcourier
