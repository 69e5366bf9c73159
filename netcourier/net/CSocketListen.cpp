// CSocket: the server side. A listening object announces each accepted connection with
// OnConnectionRequest; another CSocket takes it over with Accept.
#include "errors/HuntERR31.h"
#include "netcourier/net/CSocket.h"
#include "netcourier/net/MSocketSupport.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/err/ErrObject.h"
#include "platform/net/Winsock.h"

namespace netcourier {

namespace ws = platform::net;

namespace {
constexpr int32_t kListenBacklog = 5;
}  // namespace

void CSocket::Bind(int32_t lngLocalPort, std::string_view strLocalIP) {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    if (!SocketExists()) return;
    step = 20;
    if (!strLocalIP.empty()) localIP_ = strLocalIP;
    if (lngLocalPort > 0) localPort_ = lngLocalPort;
    step = 30;
    std::optional<ws::SocketAddress> address =
        localIP_.empty() ? ws::SocketAddress::Any(ws::AddressFamily::IPv4) : ws::SocketAddress::Parse(localIP_);
    if (!address) {
      // No call has failed yet, so the number names what is wrong: the address.
      RaiseSocketError(ws::WSAEADDRNOTAVAIL);
      return;
    }
    step = 40;
    address->Port(static_cast<uint16_t>(MSocketSupport::UnsignedToInteger(localPort_)));
    if (ws::bind(socketHandle_, *address) == 0) {
      IsBound = true;
      if (localPort_ == 0) TakeChosenPort();
    } else {
      RaiseSocketError(ws::WSAGetLastError());
    }
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.Bind(lngLocalPort,strLocalIP)", {lngLocalPort, std::string(strLocalIP)},
                           ComponentLogFile());
  }
}

// Port 0 lets the system choose; LocalPort then names the port it chose, so the host can
// tell its peers where to connect.
void CSocket::TakeChosenPort() {
  ws::SocketAddress bound;
  if (ws::getsockname(socketHandle_, bound) == 0) localPort_ = bound.Port();
}

void CSocket::Listen() {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    if (!SocketExists()) return;
    step = 20;
    if (!IsBound) Bind(0, {});
    step = 30;
    if (ws::listen(socketHandle_, kListenBacklog) == 0) {
      SetState(SocketState::Listening);
    } else {
      SetState(SocketState::Error);
      RaiseSocketError(ws::WSAGetLastError());
    }
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.Listen", {}, ComponentLogFile());
  }
}

void CSocket::OnAcceptEvent() {
  ws::SOCKET connection = ws::accept(socketHandle_, nullptr);
  RaiseEvent([connection](CSocketEvents& l) { l.OnConnectionRequest(connection); });
  if (connection != ws::INVALID_SOCKET && !MSocketSupport::IsSocketRegistered(connection)) {
    unclaimedConnections_.push_back(connection);
  }
}

// Handles are never reused, so one that another object took over later is still
// recognised here by its registration.
void CSocket::CloseUnclaimedConnections() {
  for (int32_t connection : unclaimedConnections_) {
    if (!MSocketSupport::IsSocketRegistered(connection)) ws::closesocket(connection);
  }
  unclaimedConnections_.clear();
}

void CSocket::Accept(int32_t requestID) {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    socketHandle_ = requestID;
    step = 20;
    ws::SocketAddress address;
    if (ws::getsockname(socketHandle_, address) == 0) {
      localPort_ = address.Port();
      localIP_ = address.Text();
      localHostName_ = localIP_;
      localNameToResolve_.reset();
    }
    step = 30;
    if (ws::getpeername(socketHandle_, address) == 0) {
      remotePort_ = address.Port();
      remoteHostIP_ = address.Text();
      remoteHost_ = remoteHostIP_;
      remoteNameToResolve_.reset();
    }
    step = 40;
    ws::SocketKind kind = ws::SocketKind::Stream;
    if (ws::GetSocketKind(socketHandle_, kind) == 0) {
      protocol_ = kind == ws::SocketKind::Stream ? SocketProtocol::Tcp : SocketProtocol::Udp;
    }
    step = 50;
    GetWinsockBuffers();
    step = 60;
    if (MSocketSupport::RegisterSocket(socketHandle_, this)) SetState(SocketState::Connected);
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.Accept(requestID)", requestID, ComponentLogFile());
  }
}

}  // namespace netcourier
