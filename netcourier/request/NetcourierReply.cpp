// The request object's side of the reply: taking the data in, progress, and the
// processing once the server has closed.
#include <algorithm>
#include <limits>
#include <new>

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

constexpr int32_t kMaxRedirects = 20;  // followed for one request; one more fails it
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
    if (!TakeSecureData(data)) mySocket->GetData(data, kGetDataAsText, bytesTotal);
    const std::string* text = data.Get<std::string>();
    const size_t taken = text ? text->size() : 0;
    const size_t searchFrom = static_cast<size_t>(std::max(receiveBuffer->Length() - 3, 0));
    if (text) receiveBuffer->ConcatMe(*text);
    if (text && headSeen && download) AppendDownload(*download, *text);
    step = 20;
    bodyReceived += static_cast<int32_t>(taken);
    step = 30;
    if (headSeen && contentLength > 0) {
      RaiseOnPercentComplete(ProgressPercent(bodyReceived, contentLength));
      // The host may have ended or replaced the request inside its handler.
      if (outcome == current && !RequestEnded() && bodyReceived >= contentLength) CloseSending();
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
  replyHead.assign(received.substr(0, p));
  bodyReceived -= static_cast<int32_t>(p + kHeadEnd.size());
  // From here the buffer holds the body alone: it moves on to Body without a copy.
  receiveBuffer->Remove(0, static_cast<int32_t>(p + kHeadEnd.size()));
  const std::optional<int32_t> length = ContentLengthOf(replyHead);
  if (length) {
    contentLength = *length;
    ReserveForBody();
  }
  StartStoredDownload();
  // The whole body is here: the server may finish and close.
  if (length && bodyReceived >= contentLength) CloseSending();
}

// The announced body then arrives without the buffer moving what it holds. Only a hint:
// a length the system will not reserve leaves the buffer to grow as data comes.
void NetcourierObject::ReserveForBody() {
  const int64_t wanted = int64_t{receiveBuffer->Length()} + contentLength - bodyReceived;
  if (wanted <= receiveBuffer->Length() || wanted > std::numeric_limits<int32_t>::max()) return;
  try {
    receiveBuffer->Reserve(static_cast<int32_t>(wanted));
  } catch (const std::bad_alloc&) {
  }
}

// A body that will be stored as it came goes to its file while it arrives, while the
// processor's caches still hold it; a reply that ends otherwise takes the file away again.
void NetcourierObject::StartStoredDownload() {
  if (IsTextReply(replyHead) || IsChunked(replyHead)) return;
  if (followRedirects && IsRedirectStatus(GetHttpResponseCode(replyHead)) &&
      !GetHttpHeaderFieldValue(replyHead, "Location").empty()) {
    return;
  }
  download = OpenDownload(GetTempFile(kDownloadPrefix, property.SavePath), contentLength);
  AppendDownload(*download, receiveBuffer->View());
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
  if (UsesSsl2Rules()) {
    ProcessSecureReply();
    return;
  }
  const auto reported = outcome;
  if (!headSeen) {
    property.ErrorMessage = kNoDataAvailable;
    property.isBinary = false;
    RaiseOnCompleted(std::string(kNoDataAvailable), false, false);
    MarkReported(reported, false);
    if (outcome != reported) return;
    errorReported = true;
    if (queueMode) popUrl();
    return;
  }
  const std::string head = replyHead;
  property.Head = head;
  property.Body = receiveBuffer->Release();

  const int16_t status = GetHttpResponseCode(head);
  if (IsRedirectStatus(status) && followRedirects && RedirectRequest(head)) return;

  const bool chunked = IsChunked(head);
  std::string text = chunked ? DecodeChunkedMessage(property.Body) : std::string();
  const std::string& body = chunked ? text : property.Body;
  const bool binary = !IsTextReply(head);
  if (binary) {
    property.DownloadedFileName = SuggestedFileName(head);
    if (download) {
      FinishDownload(*download);
      property.SavedFileName = download->Path();
      download.reset();
    } else {
      property.SavedFileName = GetTempFile(kDownloadPrefix, property.SavePath);
      WriteDownload(property.SavedFileName, body);
    }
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
