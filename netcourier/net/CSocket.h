// CSocket: a non-blocking TCP or UDP endpoint of either family (IPv4, IPv6) with send and receive buffers, a
// connect time-out, a server side (Bind, Listen, Accept) and events instead of waits.
//
// Objects are made with Create() and owned through std::shared_ptr. While the object
// handles a notification or a call that raises events it holds a reference to itself,
// so a listener may release it inside any event.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netcourier/ProxyKind.h"
#include "netcourier/net/CSocketEvents.h"
#include "netcourier/net/ProxyTunnelDriver.h"
#include "platform/com/Variant.h"
#include "platform/net/HostLookup.h"
#include "platform/net/SocketAddress.h"

namespace netcourier {

class CTimer;
class cSecSequence;

// GetData's varType for the data as a String: the bytes, one character each.
inline constexpr int32_t kGetDataAsText = 8;

// The values of State.
enum class SocketState : int32_t {
  Closed = 0,
  Listening = 2,
  ResolvingHost = 4,
  HostResolved = 5,
  Connecting = 6,
  Connected = 7,
  Closing = 8,
  Error = 9,
};

// The values of Protocol.
enum class SocketProtocol : int32_t { Tcp = 0, Udp = 1 };

class CSocket : public std::enable_shared_from_this<CSocket>, private TunnelSide {
 public:
  static std::shared_ptr<CSocket> Create();
  ~CSocket();
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  // The listener is not owned; events go nowhere once it is gone.
  void Advise(std::weak_ptr<CSocketEvents> listener);

  void Accept(int32_t requestID);
  const std::string& Agent() const { return agent_; }
  void Agent(std::string value) { agent_ = std::move(value); }
  void Bind(int32_t lngLocalPort = 0, std::string_view strLocalIP = {});
  int32_t BytesReceived() const { return bytesReceived_; }
  void CloseSocket();
  void Connect(const platform::com::Variant& strRemoteHost = platform::com::Variant::Missing(),
               const platform::com::Variant& lngRemotePort = platform::com::Variant::Missing());
  void GetData(platform::com::Variant& varData, const platform::com::Variant& varType = {},
               const platform::com::Variant& maxLen = {});
  int32_t GetHostByNameAlias(std::string_view hostName);
  // The target's address for a SOCKS proxy that is given an address resolved here.
  platform::net::SocketAddress TunnelTargetAddress(const std::string& hostName);
  void Listen();
  const std::string& LocalHostName();
  const std::string& LocalIP() const { return localIP_; }
  int32_t LocalPort() const { return localPort_; }
  void LocalPort(int32_t value) { localPort_ = value; }
  void PeekData(platform::com::Variant& varData, const platform::com::Variant& varType = {},
                const platform::com::Variant& maxLen = {});
  int32_t Protocol() const { return static_cast<int32_t>(protocol_); }
  void Protocol(int32_t value);
  bool ProxyRemoteDNS() const { return proxyRemoteDNS_; }
  void ProxyRemoteDNS(bool value) { proxyRemoteDNS_ = value; }
  void ProxySetting(std::string proxyName, int32_t proxyPort, std::string userName, std::string password,
                    std::string domain);
  const std::string& RemoteHost();
  void RemoteHost(std::string NewValue);
  const std::string& RemoteHostIP() const { return remoteHostIP_; }
  // The families a name resolves to, as curl's -4 and -6: 0 both (the default), 4 IPv4
  // only, 6 IPv6 only. A literal of the other family fails with 10047.
  int32_t IPResolve() const { return ipResolve_; }
  void IPResolve(int32_t value) { ipResolve_ = value; }
  int32_t RemotePort() const { return remotePort_; }
  void RemotePort(int32_t value) { remotePort_ = value; }
  bool sendData(const platform::com::Variant& varData);
  // Sends from bytes the caller keeps, behind whatever still waits; only what the network
  // does not take at once is copied, and OnSendComplete follows once all of it has gone.
  bool SendBytes(std::string_view bytes);
  int32_t SocketHandle() const { return socketHandle_; }
  void SocketTerminate();
  int32_t State() const { return static_cast<int32_t>(state_); }
  int32_t TimeOut() const { return timeOut_; }
  void TimeOut(int32_t value) { timeOut_ = value; }
  // The number of a ProxyKind, or any other number as set (a proxy that is asked nothing).
  int32_t UseProxy() const { return static_cast<int32_t>(useProxy_); }
  // Selects the authentication package too; NTLM without the system's package raises.
  void UseProxy(int32_t value);
  int32_t vbSocket();

  // For the notification service only.
  void PostSocketEvent(int32_t lngEventID, int32_t lngError);
  void PostGetHostEvent(int32_t lngRequestID, int32_t lngHostAddress, const std::string& strHostName, int32_t lngError);
  // The same, with every address the lookup found (of both families), in the order to try them.
  void PostGetHostEvent(int32_t lngRequestID, const std::vector<platform::net::SocketAddress>& hostAddresses,
                        const std::string& strHostName, int32_t lngError);

 private:
  class TimeoutListener;

  CSocket() = default;
  void Class_Initialize();

  // Holds a reference while the object works on a call or a notification, and counts
  // itself, so the object knows when nobody else holds it any more.
  class KeepAlive {
   public:
    explicit KeepAlive(CSocket& socket) : socket_(socket), self_(socket.weak_from_this().lock()) {
      if (self_) ++socket_.selfHolds_;
    }
    ~KeepAlive() {
      if (self_) --socket_.selfHolds_;
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

   private:
    CSocket& socket_;
    std::shared_ptr<CSocket> self_;
  };
  // Released by its owner inside an event: the listener has let go, so no more events.
  bool Released() const { return selfHolds_ > 0 && weak_from_this().use_count() <= selfHolds_; }
  template <class Handler>
  void RaiseEvent(Handler&& handler);
  void RaiseError(int32_t number, std::string description);
  void RaiseSocketError(int32_t code);
  void SetState(SocketState value) { state_ = value; }

  bool SocketExists();
  void GetWinsockBuffers();
  void DestroySocket();
  // Several addresses (of one name) are raced, IPv6 first (Happy Eyeballs).
  void ConnectTo(std::vector<platform::net::SocketAddress> addresses, int32_t port);
  platform::net::LookupFamilies LookupFamilies() const;
  bool FamilyAllowed(const platform::net::SocketAddress& address) const;
  bool SendBufferedData();
  bool RaiseSendFailure();
  void AfterSend(int32_t sent, size_t remaining);
  int32_t RecvDataToBuffer();
  void RecvData(platform::com::Variant& varData, bool blnPeek, const platform::com::Variant& varType,
                const platform::com::Variant& maxLen);
  void tmrTimeout_Timer(int32_t Int_Ticks);

  void OnReadEvent();
  bool CallerBufferFull() const;
  void ResumeReading();
  void AnnounceReceived();
  void OnWriteEvent();
  void OnAcceptEvent();
  void OnConnectEvent();
  void OnCloseEvent();
  void CloseUnclaimedConnections();
  void TakeChosenPort();

  void PostProxyEvent();
  void ParseProxyEvent(int32_t dataLen);
  void JudgeCutProxyReply();
  void SendToProxy(std::string bytes) override;
  void TunnelStands() override;
  void TunnelFailed(int32_t number, std::string description) override;

  std::weak_ptr<CSocketEvents> listener_;
  bool terminating_ = false;
  long selfHolds_ = 0;

  SocketState state_ = SocketState::Closed;
  int32_t socketHandle_ = -1;
  SocketProtocol protocol_ = SocketProtocol::Tcp;
  std::string remoteHost_;
  std::string remoteHostIP_;
  int32_t remotePort_ = 0;
  std::string localHostName_;
  std::string localIP_;
  int32_t localPort_ = 0;
  int32_t bytesReceived_ = 0;
  int32_t timeOut_ = 60;
  ProxyKind useProxy_ = ProxyKind::Direct;
  bool proxyRemoteDNS_ = true;
  int32_t ipResolve_ = 0;
  // RemoteHostIP came from the lookup: the connection made names the address that won.
  bool remoteIPFromLookup_ = false;
  std::string agent_;
  // Reverse lookups wait until the name is read, so they never stall a connect or a datagram.
  std::optional<platform::net::SocketAddress> localNameToResolve_;
  std::optional<platform::net::SocketAddress> remoteNameToResolve_;
  // Accepted connections no object took over; closed when this object ends.
  std::vector<int32_t> unclaimedConnections_;

  // Byte text: each byte is one character as it is, so all 256 values survive both ways.
  std::string SendBuffer;
  size_t sendOffset_ = 0;  // the characters of SendBuffer that went out already
  std::string RecvBuffer;
  int32_t RecvBufferSize = 0;
  // A read notice was left unserved because the caller had not taken what it was handed.
  bool readPaused_ = false;
  int32_t MaxDatagramSize = 0;
  int32_t LookupTask = 0;
  // What the pending host lookup is for.
  enum class HostLookupPurpose { Connect, SendDatagram };
  HostLookupPurpose LookupPurpose = HostLookupPurpose::Connect;
  bool IsSending = false;
  bool IsBound = false;
  bool IsBroadcast = false;
  std::string ProxyHost;
  int32_t ProxyPort = 0;
  std::string ProxyUser;
  std::string ProxyPassword;
  bool HasProxyCredentials = false;
  bool TunnelReady = false;
  // The conversation with the proxy while the tunnel is being built.
  ProxyTunnelDriver proxyDriver_{*this};
  std::shared_ptr<cSecSequence> SecSequence;
  std::shared_ptr<CTimer> tmrTimeout;
  std::shared_ptr<TimeoutListener> timeoutListener_;
};

template <class Handler>
void CSocket::RaiseEvent(Handler&& handler) {
  if (terminating_ || Released()) return;
  if (auto listener = listener_.lock()) handler(*listener);
}

}  // namespace netcourier
