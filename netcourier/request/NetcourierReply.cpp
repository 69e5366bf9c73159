// The request object's side of the reply: taking the data in, progress, and the
// processing once the server has closed.
#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "errors/HuntERR31.h"
#include "netcourier/request/ConnectionPool.h"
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
constexpr std::string_view kStatusLineStart = "HTTP/";

}  // namespace

void NetcourierObject::ReceiveStep(std::string_view piece) {
  const auto current = outcome;
  const auto goesOn = [&] { return outcome == current && !RequestEnded(); };
  try {
    platform::ErrorSteps step;
    step = 10;
    exchange.inDataArrival = true;
    step = 20;
    const bool headBefore = exchange.HeadSeen();
    if (headBefore) {
      exchange.bodyReceived += static_cast<int64_t>(piece.size());
      TakeBody(piece);
    } else {
      step = 40;
      TakeHeadPart(piece);
    }
    step = 30;
    // No progress for the arrival that brought the head end.
    if (headBefore && exchange.contentLength > 0 && goesOn()) {
      const int64_t total = exchange.contentLength;
      RaiseOnPercentComplete(ProgressPercent(std::min(exchange.bodyReceived, total), total));
    }
    exchange.inDataArrival = false;
    step = 50;
    // The host may have ended or replaced the request inside its handler.
    if (goesOn()) ProcessIfComplete();
  } catch (...) {
    const platform::ErrorFields failure = FailureInFlight();
    HuntERR31::ErrorIn("cHTTPSocket.mySocket_OnDataArrival(bytesTotal)", static_cast<int32_t>(piece.size()));
    HuntERR31::ErrorExit(ComponentLogFile());
    if (outcome == current) FailRequest(failure);
    exchange.inDataArrival = false;
  }
}

void NetcourierObject::TakeHeadPart(std::string_view piece) {
  const size_t searchFrom = static_cast<size_t>(std::max(exchange.received.Length() - 3, 0));
  exchange.received.ConcatMe(piece);
  FindHeadEnd(searchFrom);
}

// Earlier arrivals were searched already; only the last three characters may start the end.
void NetcourierObject::FindHeadEnd(size_t searchFrom) {
  const std::string_view received = exchange.received.View();
  const size_t p = received.find(kHeadEnd, searchFrom);
  if (p == std::string_view::npos) {
    if (received.size() > kMaxHeadLength) RaiseError(kHeadTooLarge, kOwnFailureNumber);
    return;
  }
  if (!received.starts_with(kStatusLineStart)) {
    RaiseError(kNotAnHttpReply, kOwnFailureNumber);
    return;
  }
  if (TakeInterimReply(p)) return;
  exchange.phase = RequestPhase::ReceivingBody;
  exchange.replyHead.assign(received.substr(0, p));
  // From here the buffer holds the body alone: it moves on to Body without a copy.
  const std::string firstPiece(received.substr(p + kHeadEnd.size()));
  exchange.received.ReInit();
  exchange.bodyReceived = static_cast<int64_t>(firstPiece.size());
  const bool bodiless = ReplyHasNoBody();
  const std::optional<int64_t> length = bodiless ? 0 : ContentLengthOf(exchange.replyHead);
  exchange.lengthKnown = length.has_value();
  exchange.contentLength = length.value_or(0);
  if (!bodiless && IsChunked(exchange.replyHead)) exchange.chunks = std::make_unique<ChunkedDecoder>();
  if (!bodiless) StartContentDecoding();
  ChooseBodyDestination();
  if (exchange.keepsBody && length) ReserveForBody();
  if (exchange.streamsBody && !StartStreamedBody()) return;
  TakeBody(firstPiece);
}

// A stored or streamed body leaves as it arrives; one kept in memory stays as received, and
// its chunks are decoded beside it; a coded one is kept decoded. The decoded pieces are views
// into piece.
void NetcourierObject::TakeBody(std::string_view piece) {
  if (exchange.keepsBody && !exchange.decoder) exchange.received.ConcatMe(piece);
  if (!exchange.chunks) {
    UndoContentCoding(piece);
    return;
  }
  std::vector<std::string_view> decoded;
  const size_t used = exchange.chunks->Feed(piece, [&decoded](std::string_view data) { decoded.push_back(data); });
  if (used < piece.size()) exchange.bytesPastReply = true;
  // The body listener may end or replace the request at any piece.
  const auto current = outcome;
  for (const std::string_view data : decoded) {
    if (outcome != current || RequestEnded()) return;
    if (exchange.keepsBody && !exchange.decoder) exchange.decodedText.append(data);
    UndoContentCoding(data);
  }
}

// Only a host that asked for codings gets them undone; a followed redirect's body is dropped.
// Content-Length and the progress count the coded bytes, as they come over the connection:
// the decoded length is not known before the end.
void NetcourierObject::StartContentDecoding() {
  if (property.AcceptEncoding.empty() || IsFollowedRedirect()) return;
  exchange.contentCoding = GetHttpHeaderFieldValue(exchange.replyHead, "Content-Encoding");
  exchange.decoder = MakeContentDecoder(exchange.contentCoding);
}

void NetcourierObject::UndoContentCoding(std::string_view data) {
  if (!exchange.decoder) {
    PassOn(data);
    return;
  }
  if (data.empty()) return;
  const std::shared_ptr<ContentDecoder> decoder = exchange.decoder;
  const auto current = outcome;
  exchange.codedBodyFed = true;
  const bool decoded = decoder->Feed(data, [&](std::string_view piece) { return TakeDecoded(piece, current); });
  if (decoded || outcome != current || RequestEnded()) return;
  RaiseError(std::string(kCorruptCodedBody) + " (" + exchange.contentCoding + "): " + decoder->Failure(),
             kOwnFailureNumber);
}

// False once the request has ended: the limit was passed, or the host ended or replaced it.
bool NetcourierObject::TakeDecoded(std::string_view piece, const std::shared_ptr<RequestOutcome>& current) {
  if (outcome != current || RequestEnded()) return false;
  exchange.decodedSize += static_cast<int64_t>(piece.size());
  const int64_t limit = property.MaxDecodedSize;
  if (limit > 0 && exchange.decodedSize > limit) {
    RaiseError(std::string(kDecodedTooLarge) + " (" + std::to_string(limit) + " bytes)", kOwnFailureNumber);
    return false;
  }
  if (exchange.keepsBody) exchange.received.ConcatMe(piece);
  PassOn(piece);
  return outcome == current && !RequestEnded();
}

// Decoded body bytes that leave the object: to the download file and to the body listener.
void NetcourierObject::PassOn(std::string_view data) {
  if (exchange.download) AppendDownload(*exchange.download, data);
  if (exchange.streamsBody && !data.empty()) RaiseOnBodyData(data);
}

// The announced body then arrives without the buffer moving what it holds. Only a hint:
// a length the system will not reserve leaves the buffer to grow as data comes.
void NetcourierObject::ReserveForBody() {
  if (exchange.decoder) return;  // the length is the coded one
  const int64_t wanted = int64_t{exchange.received.Length()} + exchange.contentLength - exchange.bodyReceived;
  if (wanted <= exchange.received.Length() || wanted > std::numeric_limits<int32_t>::max()) return;
  try {
    exchange.received.Reserve(static_cast<int32_t>(wanted));
  } catch (const std::bad_alloc&) {
  }
}

// A body that will be stored goes to its file while it arrives and is never held in
// memory; a reply that ends otherwise takes the file away again.
void NetcourierObject::StartStoredDownload() {
  if (!ReplyIsBinary() || IsFollowedRedirect()) return;
  const int64_t announced = exchange.lengthKnown && !exchange.decoder ? exchange.contentLength : 0;
  exchange.download = OpenDownload(GetTempFile(kDownloadPrefix, property.SavePath), announced);
}

// Left to the implementer: a general request's reply that can have no body is reported as an
// empty text whatever its Content-Type says, so no file is stored for it nor named; getHTTP and
// FetchURL keep their rule (no text type: a file, empty for a 204).
bool NetcourierObject::ReplyIsBinary() const {
  return !IsTextReply(exchange.replyHead) && !(hostRequest.general && ReplyCannotHaveBody());
}

// A redirect that will be followed is never reported: its body goes nowhere but memory.
bool NetcourierObject::IsFollowedRedirect() const {
  return exchange.followRedirects && FollowsStatus(GetHttpResponseCode(exchange.replyHead)) &&
         !GetHttpHeaderFieldValue(exchange.replyHead, "Location").empty();
}

// A reply is complete at its last chunk or at its announced length: it is processed then,
// without waiting for a server that keeps the connection open. A connection that can carry
// another request goes to the thread's pool first, so a request started by this reply's
// reports (a redirect, the queue's next) may take it; any other goes: closed first so the
// server sees the end early, then for good.
void NetcourierObject::ProcessIfComplete() {
  if (!exchange.HeadSeen()) return;
  if (exchange.chunks && exchange.chunks->Failed()) {
    RaiseError(std::string(kBrokenChunks) + std::string(exchange.chunks->Failure()), kOwnFailureNumber);
    return;
  }
  const bool complete = exchange.chunks ? exchange.chunks->Done()
                                        : exchange.lengthKnown && exchange.bodyReceived >= exchange.contentLength;
  if (!complete) return;
  const std::shared_ptr<Connection> finished = connection;
  finished->Advise({});
  if (ConnectionStaysOpen()) {
    connection.reset();
    const int32_t idleSeconds = IdleSecondsOf(exchange.replyHead, ConnectionPool::kDefaultIdleSeconds);
    ConnectionPool::ThisThread().Put(exchange.poolKey, finished, idleSeconds);
    parseClose();
    return;
  }
  finished->Close();
  parseClose();
  finished->Close();
}

void NetcourierObject::parseClose() {
  const auto current = outcome;
  try {
    platform::ErrorSteps step;
    step = 10;
    tmrTimeoutRequest->Interval(0);
    if (exchange.Finished()) return;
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
  // A pooled connection has gone already; it carried replies with heads.
  if (connection && !connection->Framing().replyHasHead) {
    ProcessBareReply();
    return;
  }
  const auto reported = outcome;
  const ReportTarget target = CurrentTarget();
  if (!exchange.HeadSeen()) {
    property.ErrorMessage = kNoDataAvailable;
    property.isBinary = false;
    RaiseOnCompleted(std::string(kNoDataAvailable), false, false);
    MarkReported(reported, false);
    if (outcome != reported) return;
    exchange.phase = RequestPhase::Failed;
    if (hostRequest.queueMode) popUrl();
    return;
  }
  if (const std::optional<std::string> cutShort = BodyCutShort()) {
    RaiseError(*cutShort, kOwnFailureNumber);
    return;
  }
  const std::string head = exchange.replyHead;
  property.Head = head;
  property.Body = exchange.received.Release();
  property.bodyInFile = false;

  const int16_t status = GetHttpResponseCode(head);
  if (FollowsStatus(status) && exchange.followRedirects && RedirectRequest(head)) return;

  const bool binary = ReplyIsBinary();
  std::string text;
  if (binary) {
    property.DownloadedFileName = SuggestedFileName(head);
    property.SavedFileName.clear();
    // A body the body listener took alone has no file.
    if (exchange.download) {
      FinishDownload(*exchange.download);
      property.SavedFileName = exchange.download->Path();
      property.bodyInFile = true;
      exchange.download.reset();
    }
  } else {
    property.DownloadedFileName.clear();
    property.SavedFileName.clear();
    text = exchange.chunks && !exchange.decoder ? std::move(exchange.decodedText) : property.Body;
  }
  property.isBinary = binary;
  const std::optional<std::string> failure = StatusFailureMessage(status, head);

  RaiseOnCompleted(target, text, binary, true);
  MarkReported(reported, !failure);
  if (outcome == reported) exchange.phase = RequestPhase::Completed;
  if (failure) ReportStatus(*failure, binary, reported, target);
  if (outcome == reported && hostRequest.queueMode) popUrl();
}

// A connection that carries bare replies delivered the body alone, with an empty head.
void NetcourierObject::ProcessBareReply() {
  const auto reported = outcome;
  property.Head.clear();
  property.Body = exchange.received.Release();
  property.isBinary = false;
  const std::string text = property.Body;
  RaiseOnCompleted(text, false, true);
  MarkReported(reported, true);
  if (outcome != reported) return;
  exchange.phase = RequestPhase::Completed;
  if (hostRequest.queueMode) popUrl();
}

// A body that ended before its end: the server closed early, the chunks stopped, or the
// coded stream did.
std::optional<std::string> NetcourierObject::BodyCutShort() const {
  const ChunkedDecoder* chunks = exchange.chunks.get();
  if (chunks && chunks->Failed()) return std::string(kBrokenChunks) + std::string(chunks->Failure());
  if (chunks && !chunks->LastChunkSeen()) return std::string(kClosedBeforeLastChunk);
  const int64_t missing = exchange.contentLength - exchange.bodyReceived;
  if (!chunks && exchange.lengthKnown && missing > 0) {
    return "Transfer closed with " + std::to_string(missing) + " bytes remaining";
  }
  if (exchange.decoder && exchange.codedBodyFed && !exchange.decoder->Finished()) {
    return std::string(kCodedBodyCut) + " (" + exchange.contentCoding + ")";
  }
  return std::nullopt;
}

// The second report of a reply whose status is a failure. It ends the request that
// raised it even when the host started another inside the first report.
void NetcourierObject::ReportStatus(const std::string& message, bool binary,
                                    const std::shared_ptr<RequestOutcome>& reported, const ReportTarget& target) {
  if (outcome == reported) {
    exchange.phase = RequestPhase::Failed;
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
    const int32_t limit = hostRequest.general ? hostRequest.general->maxRedirects : kMaxRedirects;
    if (limit >= 0 && hostRequest.redirectsFollowed >= limit) {
      RaiseError(kTooManyRedirects, kOwnFailureNumber);
      return started;
    }
    ++hostRequest.redirectsFollowed;
    if (hostRequest.general && !RedirectGeneralRequest(GetHttpResponseCode(strHead))) return started;
    step = 30;
    const std::string user = exchange.userName, password = exchange.password, referrer = exchange.referrer;
    StartRequest(RedirectAddress(location, exchange.secure, hostName), exchange.requestPort, true, user, password,
                 referrer, {});
  } catch (...) {
    HuntERR31::ErrorIn("cHTTPSocket.RedirectRequest(strHead)", strHead);
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return started;
}

}  // namespace netcourier
