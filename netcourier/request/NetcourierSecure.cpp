// The request object's side of the secure channel: "TLS" (the default) or the SSL 2.0
// channel clsSSL. Over TLS the request is composed and its reply read exactly as a plain
// one; over SSL 2.0 the request line carries no version and the whole reply is the body.
#include <utility>

#include "errors/HuntERR31.h"
#include "netcourier/net/CSocket.h"
#include "netcourier/request/NetcourierObject.h"
#include "netcourier/request/RequestErrors.h"
#include "netcourier/secure/SecureErrors.h"
#include "netcourier/secure/TlsChannel.h"
#include "netcourier/secure/clsSSL.h"
#include "netcourier/util/ComponentLog.h"
#include "netcourier/util/cStringConcat.h"
#include "platform/com/TextForms.h"

namespace netcourier {
namespace {

// The one more CRLF a request over SSL 2.0 carries after its head.
constexpr std::string_view kSsl2RequestEnd = "\r\n";

bool IsProtocol(const std::string& value, std::string_view name) { return platform::com::LowerCase(value) == name; }

}  // namespace

bool NetcourierObject::UsesSsl2Rules() const { return isSecure && IsProtocol(property.SecureProtocol, "ssl2"); }

void NetcourierObject::StartSecureRequest(const ConnectTarget& target) {
  if (UsesSsl2Rules()) {
    oSSL = clsSSL::Create();
  } else if (IsProtocol(property.SecureProtocol, "tls")) {
    oSSL = TlsChannel::Create();
  } else {
    RaiseError(kUnknownSecureProtocol, kOwnFailureNumber);
    return;
  }
  oSSL->Advise(ListenerAs<clsSSLEvents>());
  oSSL->TimeOut(connectTimeout);
  oSSL->UseProxy(property.UseProxy);
  oSSL->ProxyRemoteDNS(property.ProxyRemoteDNS);
  oSSL->ProxySetting(ProxyName, ProxyPort, proxyUser, proxyPassword, Domain);
  oSSL->CAFile(property.CAFile);
  oSSL->CheckServer(property.CheckServer);
  oSSL->ConnectSSL(target.name, target.port);
}

// A channel whose request has ended, failed or was replaced reaches this object no more.
void NetcourierObject::ReleaseSecureChannel() {
  if (!oSSL) return;
  const std::shared_ptr<SecureChannel> channel = std::move(oSSL);
  channel->Advise({});
  channel->CloseSSL();
}

bool NetcourierObject::TakeSecureData(std::string& data) {
  if (!isSecure) return false;
  data.swap(secureData);
  return true;
}

// The delivery's buffer comes back emptied, for the channel to decrypt the next one into.
void NetcourierObject::KeepSecureBuffer(std::string& data) {
  data.clear();
  if (data.capacity() > secureData.capacity()) data.swap(secureData);
}

// The whole reply is here: it is processed at once and its channel goes, unless the
// processing started a request of its own (a redirect) on a new channel.
void NetcourierObject::FinishSecureReply() {
  const std::shared_ptr<SecureChannel> channel = oSSL;
  parseClose();
  if (channel && channel == oSSL) ReleaseSecureChannel();
}

// No send time-out is armed for a secure request: the channel has no send completion.
void NetcourierObject::oSSL_SSLConnect() {
  try {
    platform::ErrorSteps step;
    step = 10;
    if (RequestEnded()) return;
    std::string request = BuildHeader();
    if (UsesSsl2Rules()) request += kSsl2RequestEnd;
    step = 20;
    oSSL->SendSSL(request);
  } catch (...) {
    const platform::ErrorFields failure = FailureInFlight();
    HuntERR31::ErrorIn("cHTTPSocket.oSSL_SSLConnect");
    HuntERR31::ErrorExit(ComponentLogFile());
    FailRequest(failure);
  }
}

// The object takes the data out of the channel (emptying the argument does that), so the
// channel holds nothing twice; a request completes when the channel closes, not on the
// first data. Over TLS the argument is swapped for the emptied buffer of the last
// delivery, so neither side allocates one for each.
void NetcourierObject::oSSL_SSLData(std::string& sData) {
  if (RequestEnded()) return;
  if (UsesSsl2Rules()) {
    receiveBuffer->ConcatMe(sData);
    sData.clear();
    return;
  }
  secureData.clear();
  secureData.swap(sData);
  ReceiveStep(static_cast<int32_t>(secureData.size()));
}

// The channel's close ends the reply as the plain connection's does.
void NetcourierObject::oSSL_SSLClose() { mySocket_OnClose(); }

void NetcourierObject::oSSL_SSLError(int16_t Number, const std::string& Description) {
  if (RequestEnded()) return;
  RaiseError(Description, Number);
}

// Over SSL 2.0 everything the channel delivered is the body, with an empty head.
void NetcourierObject::ProcessSecureReply() {
  const auto reported = outcome;
  property.Head.clear();
  property.Body = receiveBuffer->Release();
  property.isBinary = false;
  const std::string text = property.Body;
  RaiseOnCompleted(text, false, true);
  MarkReported(reported, true);
  if (outcome != reported) return;
  replyCompleted = true;
  if (queueMode) popUrl();
}

}  // namespace netcourier
