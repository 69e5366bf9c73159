// The TLS channel: TLS 1.2 or later over the component's own CSocket, raising the same
// events as clsSSL. The engine is OpenSSL without I/O; this class moves its bytes.
#pragma once

#include <memory>

#include "netcourier/secure/SecureChannel.h"
#include "platform/tls/TlsEngine.h"

namespace netcourier {

class TlsChannel final : public SecureChannel {
 public:
  static std::shared_ptr<TlsChannel> Create();

 private:
  TlsChannel() = default;
  void StartHandshake() override;
  void TakeBytes(std::string_view bytes) override;
  void Protect(const std::string& plaintext) override;
  // What the engine has for the network goes out; a failed engine fails the channel.
  bool Flush();
  void DeliverData();

  std::unique_ptr<platform::tls::TlsEngine> engine_;
};

}  // namespace netcourier
