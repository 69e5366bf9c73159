// The request object's side of the reply: taking the data in, progress, and the
// processing once the server has closed.
#include <algorithm>

#include "errors/HuntERR31.h"
#include "netcourier/net/CSocket.h"
#include "netcourier/request/DownloadFiles.h"
#include "netcourier/request/NetcourierObject.h"
#include "netcourier/request/ReplyProcessing.h"
#include "netcourier/request/RequestErrors.h"
#include "netcourier/util/ComponentLog.h"
#include "netcourier/util/cStringConcat.h"

namespace netcourier {
namespace {

constexpr int32_t kMaxRedirects = 20;
constexpr std::string_view kDownloadPrefix = "akd_";
constexpr int32_t kGetDataAsText = 8;

}  // namespace

void NetcourierObject::ReceiveStep(int32_t bytesTotal) {
  const auto current = outcome;
  try {
    platform::ErrorSteps step;
    step = 10;
    inDataArrival = true;
    platform::com::Variant data;
    mySocket->GetData(data, kGetDataAsText, bytesTotal);
    const std::string* text = data.Get<std::string>();
    const size_t taken = text ? text->size() : 0;
    const size_t searchFrom = static_cast<size_t>(std::max(receiveBuffer->Length() - 3, 0));
    if (text) receiveBuffer->ConcatMe(*text);
    step = 20;
    bodyReceived += static_cast<int32_t>(taken);
    step = 30;
    if (headSeen && contentLength > 0) {
      RaiseOnPercentComplete(ProgressPercent(bodyReceived, contentLength));
      // The host may have ended or replaced the request inside its handler.
      if (outcome == current && !RequestEnded() && bodyReceived >= contentLength) mySocket->CloseSocket();
    } else if (!headSeen) {
      step = 40;
      FindHeadEnd(searchFrom);
    }
    inDataArrival = false;
  } catch (...) {
    const platform::ErrorFields failure = FailureInFlight();
    HuntERR31::ErrorIn("cHTTPSocket.mySocket_OnDataArrival(bytesTotal)", bytesTotal);
    HuntERR31::ErrorExit(ComponentLogFile());
    if (outcome == current) FailRequest(failure);
    inDataArrival = false;
  }
}

// Earlier arrivals were searched already; only the last three characters may start the end.
void NetcourierObject::FindHeadEnd(size_t searchFrom) {
  const std::string_view received = receiveBuffer->View();
  const size_t p = received.find(kHeadEnd, searchFrom);
  if (p == std::string_view::npos) return;
  headSeen = true;
  bodyReceived -= static_cast<int32_t>(p + kHeadEnd.size());
  const std::optional<int32_t> length = ContentLengthOf(received.substr(0, p));
  if (!length) return;
  contentLength = *length;
  // The whole body is here: the server may finish and close.
  if (bodyReceived >= contentLength) mySocket->CloseSocket();
}

void NetcourierObject::parseClose() {
  const auto current = outcome;
  try {
    platform::ErrorSteps step;
    step = 10;
    tmrTimeoutRequest->Interval(0);
    if (errorReported || aborted || replyCompleted) return;
    step = 20;
    ProcessReply();
  } catch (...) {
    const platform::ErrorFields failure = FailureInFlight();
    HuntERR31::ErrorIn("cHTTPSocket.parseClose");
    HuntERR31::ErrorExit(ComponentLogFile());
    if (outcome == current) FailRequest(failure);
  }
}

void NetcourierObject::ProcessReply() {
  const auto reported = outcome;
  const std::string_view received = receiveBuffer->View();
  const size_t headEnd = received.find(kHeadEnd);
  if (headEnd == std::string_view::npos) {
    property.ErrorMessage = kNoDataAvailable;
    property.isBinary = false;
    RaiseOnCompleted(std::string(kNoDataAvailable), false, false);
    MarkReported(reported, false);
    if (outcome != reported) return;
    errorReported = true;
    if (queueMode) popUrl();
    return;
  }
  const std::string head(received.substr(0, headEnd));
  property.Head = head;
  property.Body.assign(received.substr(headEnd + kHeadEnd.size()));
  // The reply now lives in Head and Body; a download must not be held twice.
  receiveBuffer->ReInit();

  const int16_t status = GetHttpResponseCode(head);
  if (IsRedirectStatus(status) && followRedirects && RedirectRequest(head)) return;

  std::string text = IsChunked(head) ? DecodeChunkedMessage(property.Body) : std::string();
  const std::string& body = IsChunked(head) ? text : property.Body;
  const bool binary = !IsTextReply(head);
  if (binary) {
    property.DownloadedFileName = SuggestedFileName(head);
    property.SavedFileName = GetTempFile(kDownloadPrefix, property.SavePath);
    WriteDownload(property.SavedFileName, body);
    text.clear();
  } else {
    property.DownloadedFileName.clear();
    property.SavedFileName.clear();
    if (&body != &text) text = body;
  }
  property.isBinary = binary;
  const std::optional<std::string> failure = head.empty() ? std::nullopt : StatusFailureMessage(status, head);

  RaiseOnCompleted(text, binary, true);
  MarkReported(reported, true);
  if (outcome != reported) return;
  replyCompleted = true;
  if (failure) ReportStatus(*failure, binary, reported);
  if (outcome == reported && queueMode) popUrl();
}

// The second report of a reply whose status is a failure.
void NetcourierObject::ReportStatus(const std::string& message, bool binary,
                                    const std::shared_ptr<RequestOutcome>& reported) {
  errorReported = true;
  property.ErrorMessage = message;
  property.isBinary = binary;
  RaiseOnCompleted(message, binary, false);
  MarkReported(reported, false);
}

// Only the request that raised the report ends; one the host started inside it goes on.
void NetcourierObject::MarkReported(const std::shared_ptr<RequestOutcome>& reported, bool success) {
  reported->requestDone = true;
  reported->succeeded = success;
  if (outcome != reported) return;
  property.SetCookie.clear();
  busy = false;
}

bool NetcourierObject::RedirectRequest(const std::string& strHead) {
  bool started = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    // Without a Location the reply is reported like any other.
    const std::string location = GetHttpHeaderFieldValue(strHead, "Location");
    if (location.empty()) return started;
    started = true;
    step = 20;
    if (redirectsFollowed >= kMaxRedirects) {
      property.ErrorMessage = kTooManyRedirects;
      RaiseError(kTooManyRedirects, kRequestErrorNumber);
      return started;
    }
    ++redirectsFollowed;
    step = 30;
    const std::string user = UserName, password = Password, referrer = redirectReferrer;
    StartRequest(location, requestPort, true, user, password, referrer, {});
  } catch (...) {
    HuntERR31::ErrorIn("cHTTPSocket.RedirectRequest(strHead)", strHead);
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return started;
}

}  // namespace netcourier
