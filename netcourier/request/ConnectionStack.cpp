#include "netcourier/request/ConnectionStack.h"

#include "netcourier/net/CSocket.h"
#include "netcourier/net/ProxyTunnelConnection.h"
#include "netcourier/net/SocketConnection.h"
#include "netcourier/request/Http2Session.h"
#include "netcourier/secure/SecureConnection.h"
#include "netcourier/secure/TlsChannel.h"
#include "netcourier/secure/clsSSL.h"

namespace netcourier {
namespace {

// SSL 2.0 carries the request line without its version and one more CRLF after the head;
// the whole reply is the body.
constexpr MessageFraming kSsl2Framing{false, "\r\n", false};

// The socket, and above it the proxy tunnel when the settings name a proxy; the socket
// itself goes straight to where it is opened.
std::shared_ptr<Connection> TransportLayers(const ConnectionSettings& settings) {
  const std::shared_ptr<CSocket> socket = CSocket::Create();
  socket->TimeOut(settings.connectTimeout);
  socket->IPResolve(settings.ipResolve);
  std::shared_ptr<Connection> transport = SocketConnection::Create(socket);
  if (settings.useProxy == ProxyKind::Direct) return transport;
  const ProxyRoute route{settings.useProxy, settings.proxy, settings.proxyRemoteDNS};
  auto lookup = [socket](const std::string& host) { return socket->TunnelTargetAddress(host); };
  return ProxyTunnelConnection::Create(std::move(transport), route, socket->Agent(), settings.connectTimeout, lookup);
}

std::shared_ptr<Connection> SecureLayer(const ConnectionSettings& settings, std::shared_ptr<SecureChannel> channel,
                                        MessageFraming framing) {
  channel->TimeOut(settings.connectTimeout);
  channel->CAFile(settings.caFile);
  channel->CheckServer(settings.checkServer);
  return SecureConnection::Create(std::move(channel), framing);
}

// Over TLS only: SSL 2.0 has no ALPN. Left to the implementer: an HTTP/2 connection carries one
// request and is not pooled (a reply keeps its connection only on HTTP/1.1).
std::shared_ptr<Connection> TlsLayers(const ConnectionSettings& settings) {
  const std::shared_ptr<TlsChannel> channel = TlsChannel::Create(TransportLayers(settings));
  if (!settings.offerHttp2) return SecureLayer(settings, channel, {});
  channel->OfferProtocols({std::string(kHttp2Protocol), "http/1.1"});
  return Http2Session::Create(SecureLayer(settings, channel, {}));
}

}  // namespace

std::shared_ptr<Connection> StackConnection(const ConnectionSettings& settings, bool secure) {
  if (!secure) return TransportLayers(settings);
  if (!settings.secureChannel) return nullptr;
  switch (*settings.secureChannel) {
    case SecureChannelKind::Ssl2: return SecureLayer(settings, clsSSL::Create(TransportLayers(settings)), kSsl2Framing);
    case SecureChannelKind::Tls: return TlsLayers(settings);
  }
  return nullptr;
}

}  // namespace netcourier
