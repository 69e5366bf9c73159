#include "netcourier/request/ConnectionStack.h"

#include "netcourier/net/CSocket.h"
#include "netcourier/net/ProxyTunnelConnection.h"
#include "netcourier/net/SocketConnection.h"
#include "netcourier/request/Http2Session.h"
#include "netcourier/request/Http2Stream.h"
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

// Over TLS only: SSL 2.0 has no ALPN. With HTTP/2 offered the request gets a stream of the
// thread's shared session, whose connection is stacked only when none can be joined.
std::shared_ptr<Connection> TlsLayers(const ConnectionSettings& settings) {
  if (!settings.offerHttp2) return SecureLayer(settings, TlsChannel::Create(TransportLayers(settings)), {});
  return Http2Stream::Create(settings, Http2Start::Alpn, [settings] {
    const std::shared_ptr<TlsChannel> channel = TlsChannel::Create(TransportLayers(settings));
    channel->OfferProtocols({std::string(kHttp2Protocol), "http/1.1"});
    return SecureLayer(settings, channel, {});
  });
}

// A server known to speak HTTP/2 gets the connection preface at once, with no Upgrade: the
// request gets a stream of the thread's shared session, as over TLS.
std::shared_ptr<Connection> PlainLayers(const ConnectionSettings& settings) {
  if (!settings.http2PriorKnowledge) return TransportLayers(settings);
  return Http2Stream::Create(settings, Http2Start::PriorKnowledge, [settings] { return TransportLayers(settings); });
}

}  // namespace

std::shared_ptr<Connection> StackConnection(const ConnectionSettings& settings, bool secure) {
  if (!secure) return PlainLayers(settings);
  if (!settings.secureChannel) return nullptr;
  switch (*settings.secureChannel) {
    case SecureChannelKind::Ssl2: return SecureLayer(settings, clsSSL::Create(TransportLayers(settings)), kSsl2Framing);
    case SecureChannelKind::Tls: return TlsLayers(settings);
  }
  return nullptr;
}

}  // namespace netcourier
