// The request object's side of the connection: sending the request, the send time-out,
// and the connection's events.
#include "errors/HuntERR31.h"
#include "netcourier/request/NetcourierObject.h"
#include "netcourier/request/RequestComposition.h"
#include "netcourier/request/RequestErrors.h"
#include "netcourier/util/Base64.h"
#include "netcourier/util/ComponentLog.h"
#include "netcourier/util/cStringConcat.h"

namespace netcourier {
namespace {

constexpr std::string_view kTagClosed = "C";
constexpr int32_t kCloseRetryMilliseconds = 50;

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
    step = 20;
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
    // A send done already, within Send, needs no time-out.
    if (connection->Send(request) && !exchange.sendComplete) ArmSendTimeout();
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
  if (connection->Framing().replyHasHead) {
    ReceiveStep(bytes);
  } else {
    exchange.received.ConcatMe(bytes);
  }
}

void NetcourierObject::OnClosed() {
  if (RequestEnded()) return;
  tmrTimeoutRequest->Tag(std::string(kTagClosed));
  tmrTimeoutRequest->PulseTimer();
}

// A connection whose request has ended has nothing more to say: one failure, one report.
void NetcourierObject::OnFailed(int16_t Number, const std::string& Description) {
  if (RequestEnded()) return;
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
