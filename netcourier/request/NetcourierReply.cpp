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
constexpr size_t kMaxHeadLength = 64 * 1024;  // a head without its empty line by then is refused
constexpr std::string_view kStatusLineStart = "HTTP/";

}  // namespace

void NetcourierObject::ReceiveStep(int32_t bytesTotal) {
  const auto current = outcome;
  const auto goesOn = [&] { return outcome == current && !RequestEnded(); };
  try {
    platform::ErrorSteps step;
    step = 10;
    inDataArrival = true;
    platform::com::Variant data;
    std::string secure;
    const bool fromChannel = TakeSecureData(secure);
    if (!fromChannel) mySocket->GetData(data, kGetDataAsText, bytesTotal);
    const std::string* text = fromChannel ? &secure : data.Get<std::string>();
    const std::string_view piece = text ? std::string_view(*text) : std::string_view();
    step = 20;
    const bool headBefore = headSeen;
    if (headBefore) {
      bodyReceived += static_cast<int64_t>(piece.size());
      TakeBody(piece);
    } else {
      step = 40;
      TakeHeadPart(piece);
    }
    step = 30;
    // No progress for the arrival that brought the head end.
    if (headBefore && contentLength > 0 && goesOn()) {
      RaiseOnPercentComplete(ProgressPercent(std::min(bodyReceived, contentLength), contentLength));
    }
    inDataArrival = false;
    if (fromChannel) KeepSecureBuffer(secure);
    step = 50;
    // The host may have ended or replaced the request inside its handler.
    if (goesOn()) ProcessIfComplete();
  } catch (...) {
    const platform::ErrorFields failure = FailureInFlight();
    HuntERR31::ErrorIn("cHTTPSocket.mySocket_OnDataArrival(bytesTotal)", bytesTotal);
    HuntERR31::ErrorExit(ComponentLogFile());
    if (outcome == current) FailRequest(failure);
    inDataArrival = false;
  }
}

void NetcourierObject::TakeHeadPart(std::string_view piece) {
  const size_t searchFrom = static_cast<size_t>(std::max(receiveBuffer->Length() - 3, 0));
  receiveBuffer->ConcatMe(piece);
  FindHeadEnd(searchFrom);
}

// Earlier arrivals were searched already; only the last three characters may start the end.
void NetcourierObject::FindHeadEnd(size_t searchFrom) {
  const std::string_view received = receiveBuffer->View();
  const size_t p = received.find(kHeadEnd, searchFrom);
  if (p == std::string_view::npos) {
    if (received.size() > kMaxHeadLength) RaiseError(kHeadTooLarge, kOwnFailureNumber);
    return;
  }
  if (!received.starts_with(kStatusLineStart)) {
    RaiseError(kNotAnHttpReply, kOwnFailureNumber);
    return;
  }
  headSeen = true;
  replyHead.assign(received.substr(0, p));
  // From here the buffer holds the body alone: it moves on to Body without a copy.
  const std::string firstPiece(received.substr(p + kHeadEnd.size()));
  receiveBuffer->ReInit();
  bodyReceived = static_cast<int64_t>(firstPiece.size());
  const std::optional<int64_t> length = ContentLengthOf(replyHead);
  lengthKnown = length.has_value();
  contentLength = length.value_or(0);
  if (IsChunked(replyHead)) chunks = std::make_unique<ChunkedDecoder>();
  StartStoredDownload();
  if (!download && length) ReserveForBody();
  TakeBody(firstPiece);
}

// A stored body goes to its file alone; one kept in memory stays as received, and its
// chunks are decoded beside it.
void NetcourierObject::TakeBody(std::string_view piece) {
  if (!download) receiveBuffer->ConcatMe(piece);
  if (chunks) {
    chunks->Feed(piece, [this](std::string_view data) {
      if (download) AppendDownload(*download, data);
      else decodedText.append(data);
    });
  } else if (download) {
    AppendDownload(*download, piece);
  }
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

// A body that will be stored goes to its file while it arrives and is never held in
// memory; a reply that ends otherwise takes the file away again.
void NetcourierObject::StartStoredDownload() {
  if (IsTextReply(replyHead)) return;
  if (followRedirects && IsRedirectStatus(GetHttpResponseCode(replyHead)) &&
      !GetHttpHeaderFieldValue(replyHead, "Location").empty()) {
    return;
  }
  download = OpenDownload(GetTempFile(kDownloadPrefix, property.SavePath), lengthKnown ? contentLength : 0);
}

// A reply is complete at its last chunk or at its announced length: it is processed then,
// without waiting for a server that keeps the connection open, and the connection goes.
void NetcourierObject::ProcessIfComplete() {
  if (!headSeen) return;
  if (chunks && chunks->Failed()) {
    RaiseError(std::string(kBrokenChunks) + std::string(chunks->Failure()), kOwnFailureNumber);
    return;
  }
  const bool complete = chunks ? chunks->Done() : lengthKnown && bodyReceived >= contentLength;
  if (!complete) return;
  if (isSecure) {
    FinishSecureReply();
    return;
  }
  const std::shared_ptr<CSocket> connection = mySocket;
  connection->CloseSocket();
  parseClose();
  // Shut down for sending above, so the server saw the end early; now closed for good.
  if (connection->State() != static_cast<int32_t>(SocketState::Closed)) connection->CloseSocket();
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
  const ReportTarget target = CurrentTarget();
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
  if (const std::optional<std::string> cutShort = BodyCutShort()) {
    RaiseError(*cutShort, kOwnFailureNumber);
    return;
  }
  const std::string head = replyHead;
  property.Head = head;
  property.Body = receiveBuffer->Release();
  property.bodyInFile = false;

  const int16_t status = GetHttpResponseCode(head);
  if (IsRedirectStatus(status) && followRedirects && RedirectRequest(head)) return;

  const bool binary = !IsTextReply(head);
  std::string text;
  if (binary) {
    property.DownloadedFileName = SuggestedFileName(head);
    FinishDownload(*download);
    property.SavedFileName = download->Path();
    property.bodyInFile = true;
    download.reset();
  } else {
    property.DownloadedFileName.clear();
    property.SavedFileName.clear();
    text = chunks ? std::move(decodedText) : property.Body;
  }
  property.isBinary = binary;
  const std::optional<std::string> failure = StatusFailureMessage(status, head);

  RaiseOnCompleted(target, text, binary, true);
  MarkReported(reported, !failure);
  if (outcome == reported) replyCompleted = true;
  if (failure) ReportStatus(*failure, binary, reported, target);
  if (outcome == reported && queueMode) popUrl();
}

// A body that ended before its end: the server closed early, or the chunks stopped.
std::optional<std::string> NetcourierObject::BodyCutShort() const {
  if (chunks && chunks->Failed()) return std::string(kBrokenChunks) + std::string(chunks->Failure());
  if (chunks && !chunks->LastChunkSeen()) return std::string(kClosedBeforeLastChunk);
  if (!chunks && lengthKnown && bodyReceived < contentLength) {
    return "Transfer closed with " + std::to_string(contentLength - bodyReceived) + " bytes remaining";
  }
  return std::nullopt;
}

// The second report of a reply whose status is a failure. It ends the request that
// raised it even when the host started another inside the first report.
void NetcourierObject::ReportStatus(const std::string& message, bool binary,
                                    const std::shared_ptr<RequestOutcome>& reported, const ReportTarget& target) {
  if (outcome == reported) {
    errorReported = true;
    property.ErrorMessage = message;
    property.isBinary = binary;
  }
  RaiseOnCompleted(target, message, binary, false);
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
      RaiseError(kTooManyRedirects, kOwnFailureNumber);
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
