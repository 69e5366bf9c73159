#include "netcourier/request/ConnectionStack.h"

#include "netcourier/net/CSocket.h"
#include "netcourier/net/SocketConnection.h"
#include "netcourier/secure/SecureConnection.h"
#include "netcourier/secure/TlsChannel.h"
#include "netcourier/secure/clsSSL.h"

namespace netcourier {
namespace {

// SSL 2.0 carries the request line without its version and one more CRLF after the head;
// the whole reply is the body.
constexpr MessageFraming kSsl2Framing{false, "\r\n", false};

std::shared_ptr<Connection> SocketLayer(const ConnectionSettings& settings) {
  const std::shared_ptr<CSocket> socket = CSocket::Create();
  socket->TimeOut(settings.connectTimeout);
  socket->UseProxy(static_cast<int32_t>(settings.useProxy));
  socket->ProxyRemoteDNS(settings.proxyRemoteDNS);
  socket->IPResolve(settings.ipResolve);
  const ProxyServer& proxy = settings.proxy;
  socket->ProxySetting(proxy.host, proxy.port, proxy.user, proxy.password, proxy.domain);
  return SocketConnection::Create(socket);
}

// The channel's own socket takes the connect time-out and the proxy settings.
std::shared_ptr<Connection> SecureLayer(const ConnectionSettings& settings, std::shared_ptr<SecureChannel> channel,
                                        MessageFraming framing) {
  channel->TimeOut(settings.connectTimeout);
  channel->UseProxy(static_cast<int32_t>(settings.useProxy));
  channel->ProxyRemoteDNS(settings.proxyRemoteDNS);
  channel->IPResolve(settings.ipResolve);
  const ProxyServer& proxy = settings.proxy;
  channel->ProxySetting(proxy.host, proxy.port, proxy.user, proxy.password, proxy.domain);
  channel->CAFile(settings.caFile);
  channel->CheckServer(settings.checkServer);
  return SecureConnection::Create(std::move(channel), framing);
}

}  // namespace

std::shared_ptr<Connection> StackConnection(const ConnectionSettings& settings, bool secure) {
  if (!secure) return SocketLayer(settings);
  if (!settings.secureChannel) return nullptr;
  switch (*settings.secureChannel) {
    case SecureChannelKind::Ssl2: return SecureLayer(settings, clsSSL::Create(), kSsl2Framing);
    case SecureChannelKind::Tls: return SecureLayer(settings, TlsChannel::Create(), {});
  }
  return nullptr;
}

}  // namespace netcourier
