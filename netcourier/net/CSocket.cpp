// CSocket: creation and release, properties, connecting, host lookups, the routing of
// notifications, closing and the connect time-out.
#include "netcourier/net/CSocket.h"

#include "errors/HuntERR31.h"
#include "netcourier/net/MSocketSupport.h"
#include "netcourier/util/CTimer.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/err/ErrObject.h"
#include "platform/net/HostLookup.h"
#include "platform/net/Winsock.h"

namespace netcourier {

using platform::com::Variant;
namespace ws = platform::net;

namespace {

constexpr std::string_view kDefaultAgent = "Netcourier CSocket/1.0";  // the banner naming this socket
constexpr int32_t kErrConnectionTimeout = 99;

}  // namespace

class CSocket::TimeoutListener : public CTimerEvents {
 public:
  explicit TimeoutListener(std::weak_ptr<CSocket> owner) : owner_(std::move(owner)) {}
  void Timer(int32_t pulseCount) override {
    if (auto socket = owner_.lock()) socket->tmrTimeout_Timer(pulseCount);
  }

 private:
  std::weak_ptr<CSocket> owner_;
};

std::shared_ptr<CSocket> CSocket::Create() {
  std::shared_ptr<CSocket> socket(new CSocket());
  socket->Class_Initialize();
  return socket;
}

void CSocket::Class_Initialize() {
  try {
    platform::ErrorSteps step;
    step = 10;
    tmrTimeout = std::make_shared<CTimer>();
    timeoutListener_ = std::make_shared<TimeoutListener>(weak_from_this());
    tmrTimeout->Advise(timeoutListener_);
    step = 20;
    agent_ = kDefaultAgent;
    MaxDatagramSize = MSocketSupport::InitWinsockService();
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.Class_Initialize", {}, ComponentLogFile());
  }
}

CSocket::~CSocket() {
  terminating_ = true;  // a released object raises no more events
  try {
    platform::ErrorSteps step;
    step = 10;
    if (socketHandle_ != -1) DestroySocket();
    step = 20;
    CloseUnclaimedConnections();
    MSocketSupport::DetachLookups(this);
    MSocketSupport::CleanupWinsock();
    step = 30;
    // Nobody could receive the tick any more; a running timer would hold its slot forever.
    if (tmrTimeout) tmrTimeout->Interval(0);
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.Class_Terminate", {}, ComponentLogFile());
  }
}

void CSocket::Advise(std::weak_ptr<CSocketEvents> listener) { listener_ = std::move(listener); }

void CSocket::RaiseError(int32_t number, std::string description) {
  RaiseEvent([&](CSocketEvents& l) {
    bool cancelDisplay = false;
    l.OnError(static_cast<int16_t>(number), description, 0, "CSocket", "", 0, cancelDisplay);
  });
}

void CSocket::RaiseSocketError(int32_t code) { RaiseError(code, MSocketSupport::GetErrorDescription(code)); }

void CSocket::Protocol(int32_t value) {
  if (socketHandle_ == -1) protocol_ = value;
}

const std::string& CSocket::LocalHostName() {
  if (localNameToResolve_) {
    localHostName_ = ws::GetHostByAddress(*localNameToResolve_).value_or(localIP_);
    localNameToResolve_.reset();
  }
  return localHostName_;
}

const std::string& CSocket::RemoteHost() {
  if (remoteNameToResolve_) {
    remoteHost_ = ws::GetHostByAddress(*remoteNameToResolve_).value_or(remoteHostIP_);
    remoteNameToResolve_.reset();
  }
  return remoteHost_;
}

void CSocket::RemoteHost(std::string NewValue) {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    remoteHost_ = NewValue;
    remoteNameToResolve_.reset();
    if (NewValue.empty() || !ws::inet_addr(NewValue)) return;
    step = 20;
    remoteHostIP_ = NewValue;
    if (protocol_ != 1 || !SocketExists()) return;
    step = 30;
    bool broadcast = NewValue.ends_with(".255");
    if (broadcast == IsBroadcast) return;
    if (ws::SetBroadcast(socketHandle_, broadcast) == 0) {
      IsBroadcast = broadcast;
    } else {
      RaiseSocketError(ws::WSAGetLastError());
    }
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.RemoteHost(NewValue)", NewValue, ComponentLogFile());
  }
}

void CSocket::ProxySetting(std::string proxyName, int32_t proxyPort, std::string userName, std::string password,
                           std::string /*domain: handed to the authentication sequence of the tunnel*/) {
  ProxyHost = std::move(proxyName);
  ProxyPort = proxyPort;
  HasProxyCredentials = !userName.empty() && !password.empty();
  ProxyUser = std::move(userName);
  ProxyPassword = std::move(password);
}

bool CSocket::SocketExists() {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    if (socketHandle_ != -1) return true;
    step = 20;
    socketHandle_ = vbSocket();
    if (socketHandle_ == -1) return false;
    step = 30;
    GetWinsockBuffers();
    result = true;
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.SocketExists", {}, ComponentLogFile());
  }
  return result;
}

int32_t CSocket::vbSocket() {
  KeepAlive self(*this);
  try {
    ws::SocketKind kind = protocol_ == 0 ? ws::SocketKind::Stream : ws::SocketKind::Datagram;
    ws::SOCKET handle = ws::socket(kind);
    if (handle == ws::INVALID_SOCKET) {
      // Another object may have stopped the library for this thread.
      MSocketSupport::InitWinsockService();
      handle = ws::socket(kind);
    }
    if (handle == ws::INVALID_SOCKET) {
      RaiseSocketError(ws::WSAGetLastError());
      return -1;
    }
    if (!MSocketSupport::RegisterSocket(handle, this)) {
      platform::ErrorFields failure = platform::Err();
      ws::closesocket(handle);
      RaiseError(failure.Number, failure.Description);
      return -1;
    }
    return handle;
  } catch (...) {
    return -1;
  }
}

void CSocket::GetWinsockBuffers() {
  try {
    platform::ErrorSteps step;
    step = 10;
    if (protocol_ == 0) {
      ws::GetReceiveBufferSize(socketHandle_, RecvBufferSize);
    } else {
      RecvBufferSize = MaxDatagramSize;
    }
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.GetWinsockBuffers", {}, ComponentLogFile());
  }
}

void CSocket::Connect(const Variant& strRemoteHost, const Variant& lngRemotePort) {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    if (!SocketExists()) return;
    step = 20;
    Socks5Step = 0;
    TunnelReady = useProxy_ == 0;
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
    step = 50;
    const std::string& host = useProxy_ != 0 ? ProxyHost : remoteHost_;
    int32_t port = useProxy_ != 0 ? ProxyPort : remotePort_;
    LookupPurpose = 0;
    step = 60;
    if (auto address = ws::inet_addr(host)) {
      ConnectTo(*address, port);
    } else {
      SetState(SocketState::ResolvingHost);
      LookupTask = 0;
      LookupTask = MSocketSupport::ResolveHost(host, this);
      if (LookupTask == 0) {
        platform::ErrorFields failure = platform::Err();
        DestroySocket();
        RaiseError(failure.Number, failure.Description);
      }
    }
    step = 70;
    tmrTimeout->Interval(timeOut_ * 1000);
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.Connect(strRemoteHost,lngRemotePort)", {strRemoteHost, lngRemotePort},
                           ComponentLogFile());
  }
}

void CSocket::ConnectTo(uint32_t address, int32_t port) {
  auto networkPort = static_cast<uint16_t>(MSocketSupport::UnsignedToInteger(port));
  if (ws::connect(socketHandle_, {address, networkPort}) == 0) return;  // the notification follows
  int32_t code = ws::WSAGetLastError();
  if (code == ws::WSAEWOULDBLOCK) {
    SetState(SocketState::Connecting);
  } else {
    RaiseSocketError(code);
  }
}

void CSocket::PostGetHostEvent(int32_t lngRequestID, int32_t lngHostAddress, const std::string& strHostName,
                               int32_t lngError) {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    if (lngError > 0) {
      SetState(SocketState::Error);
      RaiseSocketError(lngError);
      return;
    }
    step = 20;
    if (lngRequestID == 0 || lngRequestID != LookupTask) return;
    SetState(SocketState::HostResolved);
    step = 30;
    auto address = static_cast<uint32_t>(lngHostAddress);
    if (LookupPurpose != 0 || useProxy_ == 0) {  // else the name was the proxy's; these name the target
      remoteHost_ = strHostName;
      remoteNameToResolve_.reset();
      remoteHostIP_ = ws::inet_ntoa(address);
    }
    step = 40;
    if (LookupPurpose != 0) {
      if (LookupPurpose == 1) SendBufferedData();
      return;
    }
    step = 50;
    ConnectTo(address, useProxy_ != 0 ? ProxyPort : remotePort_);
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.PostGetHostEvent(lngRequestID,lngHostAddress,strHostName,lngError)",
                           {lngRequestID, lngHostAddress, strHostName, lngError}, ComponentLogFile());
  }
}

void CSocket::PostSocketEvent(int32_t lngEventID, int32_t lngError) {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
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
    HuntERR31::ErrorInExit("CSocket.PostSocketEvent(lngEventID,lngError)", {lngEventID, lngError},
                           ComponentLogFile());
  }
}

void CSocket::OnConnectEvent() {
  ws::SocketAddress local;
  if (ws::getsockname(socketHandle_, local) == 0) {
    localPort_ = local.port;
    localIP_ = ws::inet_ntoa(local.address);
    localNameToResolve_ = local.address;
  }
  SetState(SocketState::Connected);
  tmrTimeout->Interval(0);
  if (TunnelReady) {
    RaiseEvent([](CSocketEvents& l) { l.OnConnect(); });
  } else {
    PostProxyEvent();
  }
}

void CSocket::OnCloseEvent() {
  int32_t n = 0;
  // The drain stops early when a handler closed the socket meanwhile.
  do {
    n = socketHandle_ == -1 ? 0 : RecvDataToBuffer();
    if (n <= 0) break;
    auto total = static_cast<int32_t>(RecvBuffer.size());
    if (TunnelReady) {
      RaiseEvent([total](CSocketEvents& l) { l.OnDataArrival(total); });
    } else {
      ParseProxyEvent(total);
    }
  } while (n > 0);
  if (state_ != SocketState::Closing) {
    SetState(SocketState::Closing);
    if (!SendBuffer.empty()) SendBufferedData();
  }
  DestroySocket();
  SetState(SocketState::Closed);
  RaiseEvent([](CSocketEvents& l) { l.OnClose(); });
}

void CSocket::CloseSocket() {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    if (socketHandle_ == -1) return;
    step = 20;
    if (state_ == SocketState::Connected) {
      SetState(SocketState::Closing);
      if (ws::shutdown(socketHandle_, ws::ShutdownHow::Send) != 0) {
        RaiseSocketError(ws::WSAGetLastError());
        SetState(SocketState::Error);
      }
    } else {
      step = 30;
      DestroySocket();
      SetState(SocketState::Closed);
    }
    step = 40;
    tmrTimeout->Interval(0);
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.CloseSocket", {}, ComponentLogFile());
  }
}

void CSocket::DestroySocket() {
  try {
    platform::ErrorSteps step;
    step = 10;
    RecvBuffer.clear();
    if (socketHandle_ == -1) return;
    step = 20;
    MSocketSupport::UnregisterSocket(socketHandle_);
    step = 30;
    if (ws::closesocket(socketHandle_) != 0) RaiseSocketError(ws::WSAGetLastError());
    socketHandle_ = -1;
    IsBound = false;
    IsBroadcast = false;
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.DestroySocket", {}, ComponentLogFile());
  }
}

void CSocket::SocketTerminate() {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    if (state_ != SocketState::Closed) {
      if (socketHandle_ != -1) ws::shutdown(socketHandle_, ws::ShutdownHow::Both);
      CloseSocket();
    }
    step = 20;
    // Without a socket no close notification can come; waiting would never end.
    while (state_ != SocketState::Closed && state_ != SocketState::Error && socketHandle_ != -1) {
      MSocketSupport::PumpMessages();
      platform::WaitMessage(std::chrono::milliseconds(50));
    }
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.SocketTerminate", {}, ComponentLogFile());
  }
}

void CSocket::tmrTimeout_Timer(int32_t Int_Ticks) {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    tmrTimeout->Interval(0);
    if (state_ == SocketState::Connected) return;
    step = 20;
    RaiseError(kErrConnectionTimeout, "Connection Timeout");
    step = 30;
    CloseSocket();
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.tmrTimeout_Timer(Int_Ticks)", Int_Ticks, ComponentLogFile());
  }
}

int32_t CSocket::GetHostByNameAlias(std::string_view hostName) {
  try {
    if (auto address = ws::inet_addr(hostName)) return static_cast<int32_t>(*address);
    return static_cast<int32_t>(ws::GetHostByName(hostName).value_or(0xFFFFFFFFu));
  } catch (...) {
    return -1;
  }
}

}  // namespace netcourier
