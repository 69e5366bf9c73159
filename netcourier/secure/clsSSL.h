// clsSSL: the component's SSL 2.0 client (RC4 with a 128-bit key and MD5) over its own
// CSocket or the connection it is handed. The handshake and the records are SslHandshake
// and SslRecordLayer; this class drives them with the bytes from below. The server's certificate is checked before any
// key goes out (see SecureChannel for the settings).
#pragma once

#include <memory>

#include "netcourier/secure/SecureChannel.h"
#include "netcourier/secure/SslHandshake.h"
#include "netcourier/secure/SslRecordLayer.h"

namespace netcourier {

class clsSSL final : public SecureChannel {
 public:
  // Over the connection given (not yet opened), or over its own socket.
  static std::shared_ptr<clsSSL> Create(std::shared_ptr<Connection> lower = nullptr);

  // Whether RC4 and MD5 could be had; says nothing about the server's certificate.
  bool isValidCert() const { return providerReady_; }

 private:
  clsSSL();
  void StartHandshake() override;
  void TakeBytes(std::string_view bytes) override;
  void Protect(const std::string& plaintext) override;
  platform::crypto::CheckedCertificate CheckCertificate(std::string_view der) const;

  SslRecordLayer records_;
  SslHandshake handshake_;
  bool providerReady_ = false;
};

}  // namespace netcourier
