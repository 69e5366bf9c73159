// What clsSSL and the TLS channel share: the connection below them (their own CSocket,
// which the proxy settings and the connect time-out configure, unless their maker hands
// them a stack of layers), a handshake time-out of TimeOut seconds, records handed down
// in order without loss, exactly one SSLError for a channel that fails, and SSLClose
// once the channel is closed.
//
// A protocol supplies the handshake start, what to do with bytes that arrived, and how
// application data is protected; the channel moves bytes between it and the layer below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "netcourier/net/Connection.h"
#include "netcourier/secure/clsSSLEvents.h"
#include "netcourier/util/CTimer.h"
#include "platform/crypto/ServerCertificate.h"

namespace netcourier {

class CSocket;

class SecureChannel : public std::enable_shared_from_this<SecureChannel>,
                      private ConnectionEvents,
                      private CTimerEvents {
 public:
  virtual ~SecureChannel();
  SecureChannel(const SecureChannel&) = delete;
  SecureChannel& operator=(const SecureChannel&) = delete;

  // The listener is not owned; events go nowhere once it is gone or replaced by nothing.
  void Advise(std::weak_ptr<clsSSLEvents> listener) { listener_ = std::move(listener); }

  void ConnectSSL(const std::string& sUrl, int32_t nPort);
  // Sends application data once the handshake is done; false before, and nothing sent.
  bool SendSSL(std::string& sData);
  void CloseSSL();
  // Records handed down that have not all left yet; `sent` is called each time the last
  // of them has, so a sender can wait for that before it protects more.
  bool RecordsWaiting() const { return socketSending_ || !unsent_.empty(); }
  void WhenRecordsSent(std::function<void()> sent) { recordsSent_ = std::move(sent); }

  int32_t TimeOut() const { return timeOut_; }
  void TimeOut(int32_t value);
  // These configure the channel's own socket; a channel over a stack it was handed takes
  // the proxy from that stack and ignores them.
  void UseProxy(int32_t value);
  void ProxyRemoteDNS(bool value);
  void IPResolve(int32_t value);
  void ProxySetting(const std::string& proxyName, int32_t proxyPort, const std::string& userName,
                    const std::string& password, const std::string& domain);
  // The server's certificate is checked against this file's CAs; empty: the system's store.
  void CAFile(std::string value) { check_.caFile = std::move(value); }
  // false: the certificate is neither verified nor matched to the host.
  void CheckServer(bool value) { check_.checkServer = value; }
  // Application protocols the handshake offers (ALPN), most wanted first; a protocol that
  // cannot negotiate one ignores them.
  void OfferProtocols(std::vector<std::string> protocols) { offeredProtocols_ = std::move(protocols); }
  // The one the server chose once connected; empty: none.
  virtual std::string AgreedProtocol() const { return {}; }

 protected:
  SecureChannel() = default;
  // Binds the events of the layer below, made here as the channel's own socket when none is
  // handed over; called once the object is owned.
  void Class_Initialize(std::shared_ptr<Connection> lower);

  // The socket connected: start the handshake.
  virtual void StartHandshake() = 0;
  // Bytes the socket received.
  virtual void TakeBytes(std::string_view bytes) = 0;
  // Application data, protected and sent.
  virtual void Protect(const std::string& plaintext) = 0;

  void SendRecords(std::string bytes);
  // At the end of a receive pass: SSLConnect once the handshake is done, then SSLData.
  // False once nothing more goes to the listener: the channel failed or closed, or the
  // listener let go.
  bool EndOfPass(bool handshakeDone);
  // How much more application data may wait untaken: none once the listener was offered
  // the bound and left it, and the socket is then read no further.
  size_t RoomForData() const;
  void FailChannel(int16_t number, std::string description);
  bool Failed() const { return failed_; }

  std::string applicationData;
  std::string host_;
  int32_t port_ = 0;
  platform::crypto::ServerCheck check_;
  std::vector<std::string> offeredProtocols_;

 private:
  void OnOpened() override;
  void OnDataArrived(std::string_view bytes) override;
  void OnSendDone() override;
  void OnClosed() override;
  void OnFailed(int16_t number, const std::string& description) override;
  void Timer(int32_t pulseCount) override;
  void RaiseClose();
  // Raises an event while holding this object; false once the listener has let go.
  template <class Handler>
  bool Raise(Handler&& handler);

  std::weak_ptr<clsSSLEvents> listener_;
  std::shared_ptr<Connection> lower_;
  std::shared_ptr<CSocket> oSock;  // the channel's own socket, if it made the layer below
  int32_t timeOut_ = 0;
  std::shared_ptr<CTimer> handshakeTimer_;
  std::string unsent_;          // records the socket has not been given yet
  bool socketSending_ = false;  // the socket has not reported its last hand-over sent
  bool connected_ = false;      // SSLConnect raised
  bool failed_ = false;         // SSLError raised
  bool closeRaised_ = false;
  size_t untaken_ = 0;  // what the listener left of the last SSLData
  std::function<void()> recordsSent_;
};

template <class Handler>
bool SecureChannel::Raise(Handler&& handler) {
  const auto self = shared_from_this();
  const auto listener = listener_.lock();
  if (!listener) return false;
  handler(*listener);
  return !listener_.expired();
}

}  // namespace netcourier
