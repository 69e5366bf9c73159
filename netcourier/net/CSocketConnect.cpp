// CSocket: connecting, host lookups, the routing of notifications and the connect
// time-out.
#include <limits>

#include "errors/HuntERR31.h"
#include "netcourier/net/CSocket.h"
#include "netcourier/net/MSocketSupport.h"
#include "netcourier/util/CTimer.h"
#include "netcourier/util/ComponentLog.h"
#include "netcourier/util/UtilErrors.h"
#include "platform/err/ErrObject.h"
#include "platform/net/Winsock.h"

namespace netcourier {

using platform::com::Variant;
namespace ws = platform::net;

// Connect stores a host or port only when one is given, so a call with neither reuses the last
// ones. A literal address connects at once. A name starts a lookup whose answer arrives in
// PostGetHostEvent. The time-out timer is armed last, in both cases.
void CSocket::Connect(const Variant& strRemoteHost, const Variant& lngRemotePort) {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    if (!SocketExists()) return;
    step = 20;
    proxyDriver_.Drop();
    // Only a direct connection counts as ready here; through a proxy TunnelReady stays false until
    // TunnelStands runs after the proxy conversation.
    TunnelReady = useProxy_ == ProxyKind::Direct;
    step = 30;
    if (!strRemoteHost.IsMissing() && !strRemoteHost.ToText().empty()) {
      remoteHost_ = strRemoteHost.ToText();
      remoteNameToResolve_.reset();
    }
    if (!lngRemotePort.IsMissing() && lngRemotePort.IsNumeric()) remotePort_ = lngRemotePort.ToLong();
    step = 40;
    if (remoteHost_.empty()) {
      RaiseSocketError(ws::WSAEADDRNOTAVAIL);
      return;
    }
    step = 45;
    // The connect timer counts milliseconds in 32 bits: a longer time-out is refused.
    constexpr int32_t kLongestTimeOut = std::numeric_limits<int32_t>::max() / 1000;
    // Example: kLongestTimeOut is 2147483647 / 1000 = 2147483. A time-out of 2147484 is refused,
    // because times 1000 it would leave the 32-bit range at step 70. The same bound holds for
    // negative values.
    if (timeOut_ > kLongestTimeOut || timeOut_ < -kLongestTimeOut) {
      RaiseError(platform::kErrOverflow, platform::RuntimeErrorText(platform::kErrOverflow));
      return;
    }
    step = 50;
    // Through a proxy the socket reaches the proxy's host and port; the target's host and port go
    // to the tunnel later.
    const std::string& host = useProxy_ != ProxyKind::Direct ? ProxyHost : remoteHost_;
    int32_t port = useProxy_ != ProxyKind::Direct ? ProxyPort : remotePort_;
    LookupPurpose = HostLookupPurpose::Connect;
    step = 60;
    remoteIPFromLookup_ = false;
    // A literal address needs no lookup, so remoteIPFromLookup_ stays false and OnConnectEvent
    // keeps remoteHostIP_ as it is.
    if (auto address = ws::SocketAddress::Parse(host)) {
      ConnectTo({*address}, port);
    } else {
      SetState(SocketState::ResolvingHost);
      LookupTask = MSocketSupport::ResolveHost(host, this, LookupFamilies());
      // A task number of 0 means the lookup did not start. The error is read before DestroySocket,
      // and that error is the one raised.
      if (LookupTask == 0) {
        platform::ErrorFields failure = platform::Err();
        DestroySocket();
        RaiseError(failure.Number, failure.Description);
      }
    }
    step = 70;
    // The interval is in milliseconds: a time-out of 30 gives 30000. A time-out of 0 passes 0, the
    // value used elsewhere to stop this timer.
    tmrTimeout->Interval(timeOut_ * 1000);
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.Connect(strRemoteHost,lngRemotePort)", {strRemoteHost, lngRemotePort},
                           ComponentLogFile());
  }
}

// ipResolve_ 4 limits lookups and connects to IPv4, and 6 limits them to IPv6.
ws::LookupFamilies CSocket::LookupFamilies() const {
  switch (ipResolve_) {
    case 4: return ws::LookupFamilies::IPv4Only;
    case 6: return ws::LookupFamilies::IPv6Only;
    default: return ws::LookupFamilies::Both;  // any other number asks for both, as 0 does
  }
}

bool CSocket::FamilyAllowed(const ws::SocketAddress& address) const {
  switch (LookupFamilies()) {
    case ws::LookupFamilies::IPv4Only: return address.Family() == ws::AddressFamily::IPv4;
    case ws::LookupFamilies::IPv6Only: return address.Family() == ws::AddressFamily::IPv6;
    case ws::LookupFamilies::Both: return true;
  }
  return true;
}

// Addresses of families that were not asked for are dropped, and each remaining address gets the
// port. A non-blocking connect usually returns WSAEWOULDBLOCK, which means it is in progress, and
// the FD_CONNECT notice completes it in OnConnectEvent.
void CSocket::ConnectTo(std::vector<ws::SocketAddress> addresses, int32_t port) {
  std::erase_if(addresses, [this](const ws::SocketAddress& address) { return !FamilyAllowed(address); });
  if (addresses.empty()) {
    RaiseSocketError(ws::WSAEAFNOSUPPORT);
    return;
  }
  for (ws::SocketAddress& address : addresses) {
    address.Port(static_cast<uint16_t>(MSocketSupport::UnsignedToInteger(port)));
  }
  if (ws::connect(socketHandle_, addresses) == 0) return;  // the notification follows
  int32_t code = ws::WSAGetLastError();
  if (code == ws::WSAEWOULDBLOCK) {
    SetState(SocketState::Connecting);
  } else {
    RaiseSocketError(code);
  }
}

void CSocket::PostGetHostEvent(int32_t lngRequestID, int32_t lngHostAddress, const std::string& strHostName,
                               int32_t lngError) {
  // The IPv4-only form wraps its 32-bit address, with port 0, as a one-element list.
  PostGetHostEvent(lngRequestID, {ws::SocketAddress(static_cast<uint32_t>(lngHostAddress), 0)}, strHostName, lngError);
}

void CSocket::PostGetHostEvent(int32_t lngRequestID, const std::vector<ws::SocketAddress>& hostAddresses,
                               const std::string& strHostName, int32_t lngError) {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    // A failed lookup is reported before the request id is checked, so an error for any request is
    // raised.
    if (lngError > 0) {
      SetState(SocketState::Error);
      RaiseSocketError(lngError);
      return;
    }
    step = 20;
    // Answers to any lookup but the latest LookupTask are ignored, as is request 0.
    if (lngRequestID == 0 || lngRequestID != LookupTask) return;
    SetState(SocketState::HostResolved);
    step = 30;
    const std::vector<ws::SocketAddress> addresses =
        hostAddresses.empty() ? std::vector<ws::SocketAddress>{ws::SocketAddress()} : hostAddresses;
    const ws::SocketAddress& address = addresses.front();
    // Else the name was the proxy's; these name the target.
    if (LookupPurpose != HostLookupPurpose::Connect || useProxy_ == ProxyKind::Direct) {
      remoteHost_ = strHostName;
      remoteNameToResolve_.reset();
      remoteHostIP_ = address.Text();
      remoteIPFromLookup_ = LookupPurpose == HostLookupPurpose::Connect;
    }
    step = 40;
    // For a datagram lookup, remoteHostIP_ was just set, so SendBufferedData can now address the
    // buffered datagram.
    if (LookupPurpose == HostLookupPurpose::SendDatagram) {
      SendBufferedData();
      return;
    }
    step = 50;
    ConnectTo(addresses, useProxy_ != ProxyKind::Direct ? ProxyPort : remotePort_);
  } catch (...) {
    const std::string lngHostAddress = hostAddresses.empty() ? std::string() : hostAddresses.front().Text();
    HuntERR31::ErrorInExit("CSocket.PostGetHostEvent(lngRequestID,lngHostAddress,strHostName,lngError)",
                           {lngRequestID, lngHostAddress, strHostName, lngError}, ComponentLogFile());
  }
}

void CSocket::PostSocketEvent(int32_t lngEventID, int32_t lngError) {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    // A failed notice destroys the socket before the error is raised, so handlers see it gone.
    if (lngError > 0) {
      SetState(SocketState::Error);
      DestroySocket();
      RaiseSocketError(lngError);
      return;
    }
    step = 20;
    switch (lngEventID) {
      case ws::FD_READ: OnReadEvent(); break;
      case ws::FD_WRITE: OnWriteEvent(); break;
      case ws::FD_ACCEPT: OnAcceptEvent(); break;
      case ws::FD_CONNECT: OnConnectEvent(); break;
      case ws::FD_CLOSE: OnCloseEvent(); break;
      default: break;
    }
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.PostSocketEvent(lngEventID,lngError)", {lngEventID, lngError}, ComponentLogFile());
  }
}

void CSocket::OnConnectEvent() {
  ws::SocketAddress local;
  if (ws::getsockname(socketHandle_, local) == 0) {
    localPort_ = local.Port();
    localIP_ = local.Text();
    localNameToResolve_ = local;
  }
  ws::SocketAddress peer;
  // Connect may reach any of several looked-up addresses; the peer names the one actually used.
  if (remoteIPFromLookup_ && ws::getpeername(socketHandle_, peer) == 0) remoteHostIP_ = peer.Text();
  SetState(SocketState::Connected);
  // Through a proxy the time-out runs on until the tunnel stands: a silent proxy fails too.
  if (TunnelReady) tmrTimeout->Interval(0);
  if (TunnelReady) {
    RaiseEvent([](CSocketEvents& l) { l.OnConnect(); });
  } else {
    PostProxyEvent();
  }
}

void CSocket::OnCloseEvent() {
  // The drain stops early when a handler closed the socket meanwhile, or stopped taking
  // (what it leaves goes with the socket).
  while (socketHandle_ != -1 && !CallerBufferFull() && RecvDataToBuffer() > 0) AnnounceReceived();
  JudgeCutProxyReply();
  // SendBufferedData runs only on the first arrival at Closing.
  if (state_ != SocketState::Closing) {
    SetState(SocketState::Closing);
    if (!SendBuffer.empty()) SendBufferedData();
  }
  DestroySocket();
  SetState(SocketState::Closed);
  RaiseEvent([](CSocketEvents& l) { l.OnClose(); });
}

void CSocket::tmrTimeout_Timer(int32_t Int_Ticks) {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    tmrTimeout->Interval(0);
    // A late tick after the connection and tunnel stand is harmless. Any earlier tick drops the
    // proxy conversation, raises the time-out error and closes the socket.
    if (state_ == SocketState::Connected && TunnelReady) return;
    step = 20;
    proxyDriver_.Drop();
    RaiseError(kOwnFailureNumber, std::string(kConnectionTimeout));
    step = 30;
    CloseSocket();
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.tmrTimeout_Timer(Int_Ticks)", Int_Ticks, ComponentLogFile());
  }
}

}  // namespace netcourier
