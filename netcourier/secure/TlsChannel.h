// The TLS channel: TLS 1.2 or later over the component's own CSocket (or the connection
// it is handed), raising the same events as clsSSL. The engine is OpenSSL without I/O;
// this class moves its bytes.
#pragma once

#include <memory>
#include <string>

#include "netcourier/secure/SecureChannel.h"
#include "platform/tls/TlsEngine.h"

namespace netcourier {

class TlsChannel final : public SecureChannel {
 public:
  // Over the connection given (not yet opened), or over its own socket.
  static std::shared_ptr<TlsChannel> Create(std::shared_ptr<Connection> lower = nullptr);
  std::string AgreedProtocol() const override;

 private:
  TlsChannel() = default;
  void StartHandshake() override;
  void TakeBytes(std::string_view bytes) override;
  void Protect(const std::string& plaintext) override;
  // What the engine has for the network goes out; a failed engine fails the channel.
  bool Flush();
  void DeliverData();
  std::string SessionKey() const;

  std::unique_ptr<platform::tls::TlsEngine> engine_;
};

}  // namespace netcourier
