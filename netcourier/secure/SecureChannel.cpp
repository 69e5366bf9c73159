#include "netcourier/secure/SecureChannel.h"

#include <utility>

#include "errors/HuntERR31.h"
#include "netcourier/net/CSocket.h"
#include "netcourier/secure/SecureErrors.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/err/ErrObject.h"

namespace netcourier {
namespace {

// Application data a listener may leave untaken before the channel stops reading: room
// for a listener that collects a whole reply, and a bound on what one that stopped
// taking makes the channel hold.
constexpr size_t kUntakenBound = 8 << 20;

platform::ErrorFields FailureInFlight() {
  platform::TakeCurrentException();
  return platform::Err();
}

}  // namespace

void SecureChannel::Class_Initialize() {
  oSock = CSocket::Create();
  oSock->Advise(std::shared_ptr<CSocketEvents>(shared_from_this(), static_cast<CSocketEvents*>(this)));
  handshakeTimer_ = std::make_shared<CTimer>();
  handshakeTimer_->Advise(std::shared_ptr<CTimerEvents>(shared_from_this(), static_cast<CTimerEvents*>(this)));
}

SecureChannel::~SecureChannel() {
  try {
    if (handshakeTimer_) handshakeTimer_->Interval(0);
    if (oSock) {
      oSock->Advise({});
      if (oSock->State() != static_cast<int32_t>(SocketState::Closed)) oSock->CloseSocket();
    }
  } catch (...) {
    HuntERR31::ErrorInExit("clsSSL.Class_Terminate", {}, ComponentLogFile());
  }
}

void SecureChannel::ConnectSSL(const std::string& sUrl, int32_t nPort) {
  try {
    host_ = sUrl;
    oSock->CloseSocket();
    oSock->Connect(sUrl, nPort);
    Raise([](clsSSLEvents& l) { l.SSLConnecting(); });
  } catch (...) {
    HuntERR31::ErrorInExit("clsSSL.ConnectSSL(sUrl,nPort)", {sUrl, nPort}, ComponentLogFile());
  }
}

bool SecureChannel::SendSSL(std::string& sData) {
  bool result = false;
  try {
    if (!connected_ || failed_ || oSock->State() != static_cast<int32_t>(SocketState::Connected)) return false;
    // Without a listener the data go as they are; one that lets go inside the event stops them.
    if (!listener_.expired() && !Raise([&sData](clsSSLEvents& l) { l.SSLSendingData(sData); })) return false;
    Protect(sData);
    result = true;
  } catch (...) {
    HuntERR31::ErrorInExit("clsSSL.SendSSL(sData)", sData, ComponentLogFile());
  }
  return result;
}

void SecureChannel::CloseSSL() {
  try {
    handshakeTimer_->Interval(0);
    oSock->CloseSocket();
    RaiseClose();
  } catch (...) {
    HuntERR31::ErrorInExit("clsSSL.CloseSSL", {}, ComponentLogFile());
  }
}

int32_t SecureChannel::TimeOut() const { return oSock->TimeOut(); }
void SecureChannel::TimeOut(int32_t value) { oSock->TimeOut(value); }
void SecureChannel::UseProxy(int32_t value) { oSock->UseProxy(value); }
void SecureChannel::ProxyRemoteDNS(bool value) { oSock->ProxyRemoteDNS(value); }
void SecureChannel::IPResolve(int32_t value) { oSock->IPResolve(value); }

void SecureChannel::ProxySetting(const std::string& proxyName, int32_t proxyPort, const std::string& userName,
                                 const std::string& password, const std::string& domain) {
  oSock->ProxySetting(proxyName, proxyPort, userName, password, domain);
}

// Each hand-over to the socket replaces what it has not sent, so the next records wait
// here until the socket reports the last ones sent.
void SecureChannel::SendRecords(std::string bytes) {
  unsent_ += bytes;
  if (socketSending_ || unsent_.empty() || failed_) return;
  socketSending_ = true;
  oSock->sendData(std::exchange(unsent_, {}));
}

void SecureChannel::OnSendComplete() {
  socketSending_ = false;
  SendRecords({});
}

bool SecureChannel::EndOfPass(bool handshakeDone) {
  if (handshakeDone && !connected_) {
    connected_ = true;
    handshakeTimer_->Interval(0);
    if (!Raise([](clsSSLEvents& l) { l.SSLConnect(); })) return false;
  }
  if (!applicationData.empty() && !failed_) {
    const bool listening = Raise([this](clsSSLEvents& l) { l.SSLData(applicationData); });
    untaken_ = applicationData.size();
    if (!listening) return false;
  }
  return !failed_ && !closeRaised_;
}

size_t SecureChannel::RoomForData() const { return untaken_ < kUntakenBound ? kUntakenBound - untaken_ : 0; }

void SecureChannel::FailChannel(int16_t number, std::string description) {
  if (failed_) return;
  failed_ = true;
  handshakeTimer_->Interval(0);
  unsent_.clear();
  oSock->CloseSocket();
  Raise([&](clsSSLEvents& l) { l.SSLError(number, description); });
}

void SecureChannel::OnConnect() {
  try {
    connected_ = closeRaised_ = false;
    untaken_ = 0;
    // A server that never completes the handshake ends it after TimeOut seconds.
    if (oSock->TimeOut() > 0) handshakeTimer_->Interval(oSock->TimeOut() * 1000);
    StartHandshake();
  } catch (...) {
    const platform::ErrorFields failure = FailureInFlight();
    HuntERR31::ErrorInExit("clsSSL.oSock_OnConnect", {}, ComponentLogFile());
    FailChannel(kSecureErrorNumber, failure.Description);
  }
}

// A listener that leaves the bound untaken gets nothing more: the socket keeps what came,
// up to its own buffer, and the network's flow control holds the sender back.
void SecureChannel::OnDataArrival(int32_t bytesTotal) {
  try {
    if (RoomForData() == 0) return;
    platform::com::Variant data;
    oSock->GetData(data, kGetDataAsText, bytesTotal);
    const std::string* bytes = data.Get<std::string>();
    if (bytes && !failed_) TakeBytes(*bytes);
  } catch (...) {
    const platform::ErrorFields failure = FailureInFlight();
    HuntERR31::ErrorInExit("clsSSL.oSock_OnDataArrival(bytesTotal)", bytesTotal, ComponentLogFile());
    FailChannel(kSecureErrorNumber, failure.Description);
  }
}

// A close before the handshake is done is a failed handshake; after it, the end of the data.
void SecureChannel::OnClose() {
  if (failed_) return;
  if (!connected_) {
    FailChannel(kSecureErrorNumber, std::string(kClosedDuringHandshake));
    return;
  }
  RaiseClose();
}

void SecureChannel::OnError(int16_t Number, std::string& Description, int32_t, const std::string&, const std::string&,
                            int32_t, bool&) {
  FailChannel(Number, Description);
}

void SecureChannel::Timer(int32_t) {
  handshakeTimer_->Interval(0);
  if (!connected_) FailChannel(kSecureErrorNumber, std::string(kHandshakeTimedOut));
}

void SecureChannel::RaiseClose() {
  if (closeRaised_ || failed_) return;
  closeRaised_ = true;
  Raise([](clsSSLEvents& l) { l.SSLClose(); });
}

}  // namespace netcourier
