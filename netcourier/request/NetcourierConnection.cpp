// The request object's side of the connection: sending the request, the send time-out,
// and the connection's events.
#include <algorithm>

#include "errors/HuntERR31.h"
#include "netcourier/request/ConnectionPool.h"
#include "netcourier/request/Http2Session.h"
#include "netcourier/request/NetcourierObject.h"
#include "netcourier/request/ReplyProcessing.h"
#include "netcourier/request/RequestComposition.h"
#include "netcourier/request/RequestErrors.h"
#include "netcourier/secure/SecureErrors.h"
#include "netcourier/util/Base64.h"
#include "netcourier/util/ComponentLog.h"
#include "netcourier/util/cStringConcat.h"
#include "platform/com/TextForms.h"

namespace netcourier {
namespace {

constexpr std::string_view kTagClosed = "C";
constexpr int32_t kCloseRetryMilliseconds = 50;
// A request a server refused, or whose kept connection it found closed, goes again once, where
// the thread's requests to that server go next; refused again there, it fails.
constexpr int32_t kMaxSendsAgain = 1;

// The head of a general request: its method, the body's framing, the host's fields.
GeneralRequestHead GeneralHead(const GeneralRequest& general, const RequestHeadFields& fields, bool expectContinue) {
  GeneralRequestHead head{general.method, fields, std::nullopt, false, expectContinue, general.edits};
  if (const RequestBody* body = general.body.get()) {
    head.bodyLength = body->Length();
    head.chunked = body->Chunked();
  }
  return head;
}

}  // namespace

void NetcourierObject::OnOpened() {
  try {
    platform::ErrorSteps step;
    step = 10;
    if (RequestEnded()) return;
    tmrTimeoutRequest->Interval(0);
    if (connection->Reused()) exchange.reusedConnection = true;
    step = 20;
    // Over HTTP/2 the body goes at once: servers seldom answer 100-continue there (nginx never
    // does), and a stream the server refuses is reset without losing the connection.
    if (connection->AgreedProtocol() == kHttp2Protocol) exchange.awaitingContinue = false;
    std::string request = BuildHeader().append(connection->Framing().requestEnd);
    const std::optional<std::string_view> firstSlice = BodyBesideHead();
    if (!firstSlice) return;
    request += *firstSlice;
    step = 30;
    if (!connection->IsOpen()) {
      RaiseError(kSendFailed, kOwnFailureNumber);
      return;
    }
    step = 40;
    exchange.sendComplete = false;  // a proxy tunnel's own request may have completed already
    exchange.phase = RequestPhase::AwaitingReply;
    // A send done already, within Send, needs no time-out; one held back gets it when it goes.
    if (connection->Send(request) && !exchange.sendComplete && !connection->SendHeldBack()) ArmSendTimeout();
  } catch (...) {
    const platform::ErrorFields failure = FailureInFlight();
    HuntERR31::ErrorIn("cHTTPSocket.mySocket_OnConnect");
    HuntERR31::ErrorExit(ComponentLogFile());
    FailRequest(failure);
  }
}

void NetcourierObject::ArmSendTimeout() {
  tmrTimeoutRequest->Tag(std::string(kTagSendTimeout));
  tmrTimeoutRequest->Interval(static_cast<int32_t>(requestTimeout) * 1000);
}

// The send time-out of a request that waited for a free HTTP/2 stream counts from here.
void NetcourierObject::OnSendStarted() {
  if (RequestEnded() || exchange.sendComplete) return;
  ArmSendTimeout();
}

void NetcourierObject::OnSendDone() {
  if (RequestEnded()) return;
  if (MoreBodyToSend()) {
    SendBody();
  } else {
    exchange.sendComplete = true;
  }
}

// A connection that carries bare replies hands in the body alone; it ends with the close.
void NetcourierObject::OnDataArrived(std::string_view bytes) {
  if (RequestEnded()) return;
  exchange.replyStarted = true;
  if (connection->Framing().replyHasHead) {
    ReceiveStep(bytes);
  } else {
    exchange.received.ConcatMe(bytes);
  }
}

void NetcourierObject::OnClosed() {
  if (RequestEnded() || ReplacedStaleConnection()) return;
  tmrTimeoutRequest->Tag(std::string(kTagClosed));
  tmrTimeoutRequest->PulseTimer();
}

// A connection whose request has ended has nothing more to say: one failure, one report.
void NetcourierObject::OnFailed(int16_t Number, const std::string& Description) {
  if (RequestEnded() || ReplacedStaleConnection()) return;
  RaiseError(Description, Number);
}

void NetcourierObject::tmrTimeoutRequest_Timer(int32_t Int_Ticks) {
  try {
    platform::ErrorSteps step;
    step = 10;
    tmrTimeoutRequest->Interval(0);
    if (RequestEnded()) return;
    step = 20;
    if (tmrTimeoutRequest->Tag().ToText() == kTagClosed) {
      if (exchange.inDataArrival) {
        tmrTimeoutRequest->Interval(kCloseRetryMilliseconds);
      } else {
        parseClose();
      }
      return;
    }
    if (tmrTimeoutRequest->Tag().ToText() == kTagContinue) {
      StartBodyAfterContinue();
      return;
    }
    step = 30;
    if (exchange.sendComplete) return;
    RaiseError(kRequestTimedOut, kOwnFailureNumber);
  } catch (...) {
    HuntERR31::ErrorIn("Netcourier.tmrTimeoutRequest_Timer(Int_Ticks)", Int_Ticks, HuntERR31::kReRaiseOptions);
  }
}

// A kept request goes over an idle connection to the same place when the pool has one, and
// is sent at once; otherwise a new stack is opened. Left to the implementer: SSL 2.0, whose
// replies end only at the close, never keeps its connection.
void NetcourierObject::OpenConnection(bool fromPool) {
  if (fromPool) {
    if (std::shared_ptr<Connection> idle = ConnectionPool::ThisThread().Take(exchange.poolKey)) {
      connection = std::move(idle);
      exchange.keepsConnection = exchange.reusedConnection = true;
      connection->Advise(ListenerAs<ConnectionEvents>());
      OnOpened();
      return;
    }
  }
  std::shared_ptr<Connection> stacked = StackConnection(SettingsForRequest(), exchange.secure);
  if (!stacked) {
    RaiseError(kUnknownSecureProtocol, kOwnFailureNumber);
    return;
  }
  connection = std::move(stacked);
  const MessageFraming& framing = connection->Framing();
  exchange.keepsConnection = property.KeepAlive && framing.replyHasHead && framing.requestLineVersion;
  connection->Advise(ListenerAs<ConnectionEvents>());
  connection->Open(exchange.target.name, exchange.target.port);
}

// After a reply that ended at its length or last chunk, with the request wholly sent, nothing
// more arrived and neither side asking to close, the connection can carry the next request.
bool NetcourierObject::ConnectionStaysOpen() const {
  if (!exchange.keepsConnection || exchange.bytesPastReply || HostAsksToClose()) return false;
  if (!exchange.sendComplete || MoreBodyToSend()) return false;
  if (!exchange.chunks && exchange.bodyReceived != exchange.contentLength) return false;
  return ReplyKeepsConnection(exchange.replyHead);
}

bool NetcourierObject::HostAsksToClose() const {
  if (!hostRequest.general) return false;
  return std::any_of(hostRequest.general->edits.begin(), hostRequest.general->edits.end(), [](const FieldEdit& e) {
    return platform::com::LowerCase(e.name) == "connection" && NamesToken(e.value, "close");
  });
}

// The server closed a pooled connection while it was idle, and the close or reset came only
// now, before any byte of the reply, or it refused the request on a connection it shares: a GET
// or HEAD without a body goes again over another connection; any other request may have had its
// effect (or, refused, is not one a client repeats unasked) and fails.
bool NetcourierObject::ReplacedStaleConnection() {
  if (exchange.replyStarted || exchange.sentAgain >= kMaxSendsAgain) return false;
  const std::optional<bool> refused = connection->PeerRefused();
  if (!refused.value_or(exchange.reusedConnection)) return false;
  ReleaseConnection();
  connection.reset();
  exchange.reusedConnection = false;
  ++exchange.sentAgain;
  const std::string_view method = hostRequest.general         ? std::string_view(hostRequest.general->method)
                                  : exchange.postData.empty() ? "GET"
                                                              : "POST";
  const bool bodiless = hostRequest.general ? !hostRequest.general->body : exchange.postData.empty();
  if (!bodiless || (method != "GET" && method != "HEAD")) {
    RaiseError(refused.value_or(false) ? kRefusedNotRetried : kKeptConnectionLost, kOwnFailureNumber);
    return true;
  }
  tmrTimeoutRequest->Interval(0);
  exchange.phase = RequestPhase::Connecting;
  exchange.sendComplete = false;
  OpenConnection(false);
  return true;
}

std::string NetcourierObject::BuildHeader() {
  std::string text;
  try {
    platform::ErrorSteps step;
    step = 10;
    // Credentials and the host's cookie go only to the origin the host sent the request to.
    const bool withCredentials =
        exchange.sendsCallerSecrets && !(exchange.userName.empty() && exchange.password.empty());
    const std::string credentials =
        withCredentials ? Base64_Encode(exchange.userName + ":" + exchange.password) : std::string();
    step = 20;
    RequestHeadFields fields;
    fields.requestUri = exchange.requestUri;
    fields.hostName = hostName;
    fields.postData = exchange.postData;
    fields.agent = property.Agent;
    fields.cookie = exchange.sendsCallerSecrets ? std::string_view(property.SetCookie) : std::string_view();
    fields.referrer = exchange.referrer;
    fields.basicCredentials = credentials;
    fields.isSecure = !connection->Framing().requestLineVersion;
    fields.noCache = property.NoCache;
    fields.acceptEncoding = property.AcceptEncoding;
    fields.keepAlive = exchange.keepsConnection;
    text = hostRequest.general
               ? ComposeGeneralRequestHead(GeneralHead(*hostRequest.general, fields, exchange.awaitingContinue))
               : ComposeRequestText(fields);
  } catch (...) {
    HuntERR31::ErrorIn("Netcourier.BuildHeader", {}, HuntERR31::kReRaiseOptions);
  }
  return text;
}

std::string NetcourierObject::Base64_Encode(const std::string& strSource) {
  return Base64EncodeLogged(strSource, "cHTTPSocket.Base64_Encode(strSource)");
}

}  // namespace netcourier
