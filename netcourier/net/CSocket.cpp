// CSocket: creation and release, properties, making and closing the socket.
#include "netcourier/net/CSocket.h"

#include "errors/HuntERR31.h"
#include "netcourier/auth/cSecSequence.h"
#include "netcourier/net/MSocketSupport.h"
#include "netcourier/util/CTimer.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/err/ErrObject.h"
#include "platform/net/HostLookup.h"
#include "platform/net/Winsock.h"

namespace netcourier {

namespace ws = platform::net;

namespace {

// The default Agent text; Class_Initialize sets it and callers may replace it through
// Agent(value).
constexpr std::string_view kDefaultAgent = "Netcourier CSocket/1.0";  // the banner naming this socket

// A name whose lookup waits for its first reading: the address's own name, else its text.
const std::string& ResolvedName(std::optional<ws::SocketAddress>& pending, std::string& name,
                                const std::string& addressText) {
  // The reverse lookup runs once, on the first read after an address was recorded; a failed lookup
  // falls back to the address text itself.
  if (pending) {
    name = ws::GetHostByAddress(*pending).value_or(addressText);
    // Clearing the pending address makes later reads return the stored name without another
    // lookup.
    pending.reset();
  }
  return name;
}

}  // namespace

// Holds the socket only weakly, so the timer keeps no released socket alive and a tick after it is
// gone does nothing.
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
  // Built with new because the constructor is private; Class_Initialize runs only once the
  // shared_ptr exists, since it needs weak_from_this for the timer listener.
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
    SecSequence = std::make_shared<cSecSequence>();
    step = 20;
    agent_ = kDefaultAgent;
    // The service start returns the largest datagram size, later used as the UDP receive buffer
    // size.
    MaxDatagramSize = MSocketSupport::InitWinsockService();
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.Class_Initialize", {}, ComponentLogFile());
  }
}

CSocket::~CSocket() {
  // Set first so every event the teardown would raise is dropped by RaiseEvent.
  terminating_ = true;  // a released object raises no more events
  try {
    platform::ErrorSteps step;
    step = 10;
    // Closes the handle directly rather than through CloseSocket, which would start a graceful
    // shutdown on a connected socket.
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
    // The error number is narrowed to 16 bits for OnError; the listener's cancelDisplay is not
    // read back.
    l.OnError(static_cast<int16_t>(number), description, 0, "CSocket", "", 0, cancelDisplay);
  });
}

// The description is the support module's text for the Winsock code.
void CSocket::RaiseSocketError(int32_t code) { RaiseError(code, MSocketSupport::GetErrorDescription(code)); }

// A number that names neither TCP nor UDP is ignored, as is any while a socket exists.
void CSocket::Protocol(int32_t value) {
  // Protocol is frozen once a handle exists, since the handle's stream or datagram kind was fixed
  // when it was made.
  if (socketHandle_ != -1) return;
  if (value == static_cast<int32_t>(SocketProtocol::Tcp) || value == static_cast<int32_t>(SocketProtocol::Udp)) {
    protocol_ = static_cast<SocketProtocol>(value);
  }
}

const std::string& CSocket::LocalHostName() { return ResolvedName(localNameToResolve_, localHostName_, localIP_); }

const std::string& CSocket::RemoteHost() { return ResolvedName(remoteNameToResolve_, remoteHost_, remoteHostIP_); }

void CSocket::RemoteHost(std::string NewValue) {
  // Keeps the object alive so a listener that releases it inside OnError does not destroy it
  // mid-call.
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    remoteHost_ = NewValue;
    remoteNameToResolve_.reset();
    // A name that is not a literal address is kept as RemoteHost only; RemoteHostIP is left
    // untouched here.
    if (NewValue.empty() || !ws::SocketAddress::Parse(NewValue)) return;
    step = 20;
    remoteHostIP_ = NewValue;
    // Broadcast matters only for UDP, and SocketExists may create the handle at this point.
    if (protocol_ != SocketProtocol::Udp || !SocketExists()) return;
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

void CSocket::UseProxy(int32_t value) {
  // Any number is stored as given; InitializePackage then selects Basic for 1, NTLM for 4, nothing
  // otherwise, and may raise for NTLM.
  useProxy_ = static_cast<ProxyKind>(value);
  SecSequence->InitializePackage(value);
}

void CSocket::ProxySetting(std::string proxyName, int32_t proxyPort, std::string userName, std::string password,
                           std::string domain) {
  ProxyHost = std::move(proxyName);
  ProxyPort = proxyPort;
  // Credentials count only when user and password are both non-empty; otherwise the authentication
  // sequence keeps what it had.
  HasProxyCredentials = !userName.empty() && !password.empty();
  ProxyUser = std::move(userName);
  ProxyPassword = std::move(password);
  if (!HasProxyCredentials) return;
  SecSequence->Domain(std::move(domain));
  SecSequence->UserName(ProxyUser);
  SecSequence->Password(ProxyPassword);
}

bool CSocket::SocketExists() {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    // Creates the handle lazily on first need and reads its buffer size; a failed creation returns
    // false after vbSocket raised the error event.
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
    ws::SocketKind kind = protocol_ == SocketProtocol::Tcp ? ws::SocketKind::Stream : ws::SocketKind::Datagram;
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
    // When registration fails, the error in Err() is captured, the handle closed, and that error
    // raised as an event.
    if (!MSocketSupport::RegisterSocket(handle, this)) {
      platform::ErrorFields failure = platform::Err();
      ws::closesocket(handle);
      RaiseError(failure.Number, failure.Description);
      return -1;
    }
    return handle;
  } catch (...) {
    // Any exception yields -1, the value callers treat as no socket.
    return -1;
  }
}

void CSocket::GetWinsockBuffers() {
  try {
    platform::ErrorSteps step;
    step = 10;
    if (protocol_ == SocketProtocol::Tcp) {
      // TCP reads the system's receive buffer size; UDP uses the largest datagram so one receive
      // holds a whole datagram.
      ws::GetReceiveBufferSize(socketHandle_, RecvBufferSize);
    } else {
      RecvBufferSize = MaxDatagramSize;
    }
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.GetWinsockBuffers", {}, ComponentLogFile());
  }
}

void CSocket::CloseSocket() {
  KeepAlive self(*this);
  try {
    platform::ErrorSteps step;
    step = 10;
    if (socketHandle_ == -1) return;
    step = 20;
    // A connected socket only shuts down its sending side and stays Closing; in any other state
    // the handle is destroyed at once.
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
    // Stops the connect time-out on every path that had a handle.
    tmrTimeout->Interval(0);
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.CloseSocket", {}, ComponentLogFile());
  }
}

void CSocket::DestroySocket() {
  try {
    platform::ErrorSteps step;
    step = 10;
    // The receive buffer and the pause flag are cleared even when there is no handle.
    RecvBuffer.clear();
    readPaused_ = false;
    if (socketHandle_ == -1) return;
    step = 20;
    MSocketSupport::UnregisterSocket(socketHandle_);
    step = 30;
    if (ws::closesocket(socketHandle_) != 0) RaiseSocketError(ws::WSAGetLastError());
    // Set to -1 even when closesocket failed, so the handle is not closed a second time.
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
      // Both directions are shut down before CloseSocket runs its own close path.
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

int32_t CSocket::GetHostByNameAlias(std::string_view hostName) {
  try {
    // A literal address needs no lookup; an unresolvable name gives 0xFFFFFFFF, which as int32_t
    // reads -1, the same value an exception returns.
    if (auto address = ws::inet_addr(hostName)) return static_cast<int32_t>(*address);
    return static_cast<int32_t>(ws::GetHostByName(hostName).value_or(0xFFFFFFFFu));
  } catch (...) {
    return -1;
  }
}

}  // namespace netcourier
