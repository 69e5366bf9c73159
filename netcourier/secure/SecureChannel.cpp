#include "netcourier/secure/SecureChannel.h"

#include <utility>

#include "errors/HuntERR31.h"
#include "netcourier/net/CSocket.h"
#include "netcourier/net/SocketConnection.h"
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

void SecureChannel::Class_Initialize(std::shared_ptr<Connection> lower) {
  if (!lower) {
    oSock = CSocket::Create();
    timeOut_ = oSock->TimeOut();
    lower = SocketConnection::Create(oSock);
  }
  lower_ = std::move(lower);
  lower_->Advise(std::shared_ptr<ConnectionEvents>(shared_from_this(), static_cast<ConnectionEvents*>(this)));
  handshakeTimer_ = std::make_shared<CTimer>();
  handshakeTimer_->Advise(std::shared_ptr<CTimerEvents>(shared_from_this(), static_cast<CTimerEvents*>(this)));
}

SecureChannel::~SecureChannel() {
  try {
    if (handshakeTimer_) handshakeTimer_->Interval(0);
    if (lower_) {
      lower_->Advise({});
      lower_->Close();
    }
  } catch (...) {
    HuntERR31::ErrorInExit("clsSSL.Class_Terminate", {}, ComponentLogFile());
  }
}

void SecureChannel::ConnectSSL(const std::string& sUrl, int32_t nPort) {
  try {
    host_ = sUrl;
    port_ = nPort;
    lower_->Close();
    lower_->Open(sUrl, nPort);
    Raise([](clsSSLEvents& l) { l.SSLConnecting(); });
  } catch (...) {
    HuntERR31::ErrorInExit("clsSSL.ConnectSSL(sUrl,nPort)", {sUrl, nPort}, ComponentLogFile());
  }
}

bool SecureChannel::SendSSL(std::string& sData) {
  bool result = false;
  try {
    if (!connected_ || failed_ || !lower_->IsOpen()) return false;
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
    lower_->Close();
    RaiseClose();
  } catch (...) {
    HuntERR31::ErrorInExit("clsSSL.CloseSSL", {}, ComponentLogFile());
  }
}

void SecureChannel::TimeOut(int32_t value) {
  timeOut_ = value;
  if (oSock) oSock->TimeOut(value);
}

void SecureChannel::UseProxy(int32_t value) {
  if (oSock) oSock->UseProxy(value);
}

void SecureChannel::ProxyRemoteDNS(bool value) {
  if (oSock) oSock->ProxyRemoteDNS(value);
}

void SecureChannel::IPResolve(int32_t value) {
  if (oSock) oSock->IPResolve(value);
}

void SecureChannel::ProxySetting(const std::string& proxyName, int32_t proxyPort, const std::string& userName,
                                 const std::string& password, const std::string& domain) {
  if (oSock) oSock->ProxySetting(proxyName, proxyPort, userName, password, domain);
}

// Each hand-over to a socket replaces what it has not sent, so the next records wait
// here until the layer below reports the last ones sent.
void SecureChannel::SendRecords(std::string bytes) {
  unsent_ += bytes;
  if (socketSending_ || unsent_.empty() || failed_) return;
  socketSending_ = true;
  lower_->Send(std::exchange(unsent_, {}));
}

void SecureChannel::OnSendDone() {
  socketSending_ = false;
  SendRecords({});
  if (!RecordsWaiting() && recordsSent_) recordsSent_();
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
  lower_->Close();
  Raise([&](clsSSLEvents& l) { l.SSLError(number, description); });
}

void SecureChannel::OnOpened() {
  try {
    connected_ = closeRaised_ = false;
    untaken_ = 0;
    // A server that never completes the handshake ends it after TimeOut seconds.
    if (timeOut_ > 0) handshakeTimer_->Interval(timeOut_ * 1000);
    StartHandshake();
  } catch (...) {
    const platform::ErrorFields failure = FailureInFlight();
    HuntERR31::ErrorInExit("clsSSL.oSock_OnConnect", {}, ComponentLogFile());
    FailChannel(kSecureErrorNumber, failure.Description);
  }
}

// A listener that leaves the bound untaken gets nothing more: the layer below is held, the
// socket keeps what comes up to its own buffer, and the network's flow control holds the
// sender back.
void SecureChannel::OnDataArrived(std::string_view bytes) {
  try {
    if (!failed_) TakeBytes(bytes);
    if (!failed_ && RoomForData() == 0) lower_->HoldReading(true);
  } catch (...) {
    const platform::ErrorFields failure = FailureInFlight();
    HuntERR31::ErrorInExit("clsSSL.oSock_OnDataArrival(bytesTotal)", static_cast<int32_t>(bytes.size()),
                           ComponentLogFile());
    FailChannel(kSecureErrorNumber, failure.Description);
  }
}

// A close before the handshake is done is a failed handshake; after it, the end of the data.
void SecureChannel::OnClosed() {
  if (failed_) return;
  if (!connected_) {
    FailChannel(kSecureErrorNumber, std::string(kClosedDuringHandshake));
    return;
  }
  RaiseClose();
}

void SecureChannel::OnFailed(int16_t number, const std::string& description) { FailChannel(number, description); }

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
