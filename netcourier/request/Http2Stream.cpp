#include "netcourier/request/Http2Stream.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "netcourier/request/ConnectionPool.h"
#include "netcourier/request/Http2Session.h"
#include "netcourier/request/RequestErrors.h"
#include "netcourier/util/LineEnd.h"

namespace netcourier {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
// The size of a header list as SETTINGS_MAX_HEADER_LIST_SIZE counts it.
constexpr size_t kFieldOverhead = 32;

}  // namespace

std::shared_ptr<Http2Stream> Http2Stream::Create(ConnectionSettings settings, Http2Start start,
                                                 LowerFactory makeLower) {
  return std::shared_ptr<Http2Stream>(new Http2Stream(std::move(settings), start, std::move(makeLower)));
}

// Gone without Close: its stream is cancelled all the same.
Http2Stream::~Http2Stream() {
  CloseLower();
  Abandon(State::Closed);
}

void Http2Stream::Open(const std::string& host, int32_t port) {
  if (state_ != State::Created) return;
  host_ = host;
  port_ = port;
  ConnectionPool& pool = ConnectionPool::ThisThread();
  const bool secure = start_ == Http2Start::Alpn;  // ALPN is TLS's; prior knowledge is for plain http
  const PoolKey key = PoolKeyOf(settings_, secure, host, port);
  std::shared_ptr<Http2Session> session = pool.SharedSession(key);
  joined_ = session != nullptr;
  if (!session) {
    session = Http2Session::Create(makeLower_(), start_, true, settings_.connectTimeout);
    pool.ShareSession(key, session);
  }
  Join(std::move(session));
}

// Its session turned out to carry HTTP/1.1 for the request that opened it.
void Http2Stream::OpenOwnSession() {
  if (state_ != State::Waiting) return;
  session_.reset();
  joined_ = false;
  Join(Http2Session::Create(makeLower_(), start_, false, settings_.connectTimeout));
}

// The session may fail inside Open and let go of this stream: the local copy keeps it.
void Http2Stream::Join(std::shared_ptr<Http2Session> session) {
  state_ = State::Waiting;
  session_ = session;
  if (holding_) session->HoldReading(true);
  session->Join(shared_from_this());
  if (!joined_) session->Open(host_, port_);
}

bool Http2Stream::IsOpen() const {
  if (state_ == State::Passthrough) return lower_->IsOpen();
  return state_ == State::Ready || state_ == State::Streaming;
}

std::string Http2Stream::AgreedProtocol() const {
  if (state_ == State::Passthrough) return lower_->AgreedProtocol();
  const bool spoken =
      state_ == State::Ready || state_ == State::Streaming || state_ == State::Ended || state_ == State::Done;
  return spoken ? std::string(kHttp2Protocol) : std::string();
}

const MessageFraming& Http2Stream::Framing() const {
  return state_ == State::Passthrough ? lower_->Framing() : Connection::Framing();
}

std::optional<bool> Http2Stream::PeerRefused() const {
  if (state_ == State::Passthrough) return lower_->PeerRefused();
  return refused_;
}

void Http2Stream::SessionReady() {
  if (state_ != State::Waiting) return;
  const auto hold = shared_from_this();
  state_ = State::Ready;
  Raise([](ConnectionEvents& l) { l.OnOpened(); });
}

void Http2Stream::CarryOver(std::shared_ptr<Connection> lower) {
  const auto hold = shared_from_this();
  session_.reset();
  state_ = State::Passthrough;
  lower_ = std::move(lower);
  lower_->Advise(std::shared_ptr<ConnectionEvents>(hold, static_cast<ConnectionEvents*>(this)));
  if (holding_) lower_->HoldReading(true);
  Raise([](ConnectionEvents& l) { l.OnOpened(); });
}

bool Http2Stream::Send(std::string bytes) {
  if (state_ == State::Passthrough) return lower_->Send(std::move(bytes));
  if (state_ != State::Ready && state_ != State::Streaming) return false;
  const auto hold = shared_from_this();
  sendPending_ = true;
  if (state_ == State::Ready) {
    headText_ += bytes;
    const size_t end = headText_.find(kHeadEnd);
    if (end == std::string::npos) {
      SendDoneWhenTaken();
      return true;
    }
    const std::string text = std::exchange(headText_, {});
    if (!StartStream(std::string_view(text).substr(0, end))) return false;
    TakeBody(std::string_view(text).substr(end + kHeadEnd.size()));
  } else {
    TakeBody(bytes);
  }
  if (!session_ || !session_->Transmit()) return false;
  startOwed_ = SendHeldBack();
  SendDoneWhenTaken();
  return true;
}

bool Http2Stream::SendHeldBack() const {
  if (state_ == State::Passthrough) return lower_->SendHeldBack();
  return state_ == State::Streaming && !headSent_;
}

bool Http2Stream::StartStream(std::string_view head) {
  const std::optional<Http2RequestHead> request = Http2RequestOf(head);
  if (!request) {
    Fail(kOwnFailureNumber, std::string(kHttp2Unreadable));
    return false;
  }
  bodyFraming_ = request->framing;
  bodyLeft_ = request->bodyLength;
  if (bodyFraming_ == Http2BodyFraming::Chunked) chunks_.emplace();
  const int32_t streamId = session_->Submit(*this, *request);
  if (streamId < 0) {
    Fail(kOwnFailureNumber, Http2Session::ErrorText(streamId));
    return false;
  }
  streamId_ = streamId;
  state_ = State::Streaming;
  return true;
}

// The body's bytes as they are owed; what goes past its end (the blank lines an HTTP/1.0 POST
// ends with) is not part of it.
void Http2Stream::TakeBody(std::string_view bytes) {
  if (bodyTaken_ == bodyWaiting_.size()) {
    bodyWaiting_.clear();
    bodyTaken_ = 0;
  }
  if (bodyFraming_ == Http2BodyFraming::Length) {
    const size_t owed = static_cast<size_t>(std::min<int64_t>(bodyLeft_, static_cast<int64_t>(bytes.size())));
    bodyWaiting_.append(bytes.substr(0, owed));
    bodyLeft_ -= static_cast<int64_t>(owed);
  } else if (chunks_) {
    chunks_->Feed(bytes, [this](std::string_view data) { bodyWaiting_.append(data); });
    if (chunks_->Failed()) Fail(kOwnFailureNumber, std::string(kHttp2Unreadable));
  }
  if (session_ && std::exchange(bodyDeferred_, false)) session_->ResumeBody(streamId_);
}

long Http2Stream::ReadBody(uint8_t* buffer, size_t length, uint32_t* flags) {
  const size_t count = std::min(length, bodyWaiting_.size() - bodyTaken_);
  std::memcpy(buffer, bodyWaiting_.data() + bodyTaken_, count);
  bodyTaken_ += count;
  const bool whole = bodyFraming_ == Http2BodyFraming::Length ? bodyLeft_ == 0 : chunks_ && chunks_->Done();
  if (bodyTaken_ == bodyWaiting_.size() && whole) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
  } else if (count == 0) {
    bodyDeferred_ = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  return static_cast<long>(count);
}

// A Send is done once nghttp2 has sent the HEADERS, taken all of the body, and the frames that
// carry them have left.
void Http2Stream::SendDoneWhenTaken() {
  if (!sendPending_ || Finished() || SendHeldBack() || bodyTaken_ != bodyWaiting_.size()) return;
  if (session_ && session_->LowerSending()) return;
  sendPending_ = false;
  Raise([](ConnectionEvents& l) { l.OnSendDone(); });
}

// A field past the limit resets the stream, whose close then reports the limit.
bool Http2Stream::HeaderField(std::string_view name, std::string_view value) {
  headSize_ += name.size() + value.size() + kFieldOverhead;
  if (headSize_ > kMaxHeadLength) {
    failure_ = std::string(kHeadTooLarge);
    return false;
  }
  if (name == ":status") {
    status_ = value;
  } else if (!name.starts_with(':')) {
    fields_.append(name).append(": ").append(value).append(kCrLf);
  }
  return true;
}

// An interim head (1xx) goes up as one too; fields after the final head are trailers, dropped.
void Http2Stream::HeadEnded() {
  if (!finalHeadSeen_) {
    arrived_.append("HTTP/2 ").append(status_).append(kCrLf).append(fields_).append(kCrLf);
    finalHeadSeen_ = status_.size() == 3 && status_[0] != '1';
  }
  status_.clear();
  fields_.clear();
  headSize_ = 0;
}

// A stream the server refused before its reply began (above a GOAWAY's last stream id, or
// reset with REFUSED_STREAM) was not acted on.
void Http2Stream::StreamClosed(uint32_t errorCode) {
  if (state_ == State::Streaming) state_ = State::Ended;
  if (replyEnded_ || failure_) return;
  refused_ = !finalHeadSeen_ && errorCode == NGHTTP2_REFUSED_STREAM;
  if (refused_) {
    failure_ = std::string(kHttp2Refused);
  } else if (errorCode == NGHTTP2_NO_ERROR) {
    failure_ = std::string(kHttp2ClosedEarly);
  } else {
    failure_ = "The server reset the HTTP/2 stream: " + std::string(nghttp2_http2_strerror(errorCode));
  }
}

// The stream leaves its session at its end, before the end goes up: the session may take the
// next request or close.
void Http2Stream::Deliver() {
  const auto hold = shared_from_this();
  if (delivering_) return;  // a listener that pumped: the call under it goes on with what came
  if (headSent_ && std::exchange(startOwed_, false)) Raise([](ConnectionEvents& l) { l.OnSendStarted(); });
  // The two buffers trade places and keep their room, so the next bytes need no fresh memory.
  while (!arrived_.empty() && state_ != State::Closed && state_ != State::Failed) {
    delivering_ = true;
    handed_.swap(arrived_);
    Raise([this](ConnectionEvents& l) { l.OnDataArrived(handed_); });
    handed_.clear();
    delivering_ = false;
  }
  if (state_ != State::Ended) return;
  state_ = State::Done;
  LeaveSession();
  if (failure_) {
    Raise([this](ConnectionEvents& l) { l.OnFailed(kOwnFailureNumber, *failure_); });
  } else {
    Raise([](ConnectionEvents& l) { l.OnClosed(); });
  }
}

void Http2Stream::SessionFailed(int16_t number, const std::string& description) {
  const auto hold = shared_from_this();
  session_.reset();
  Deliver();
  Fail(number, description);
}

void Http2Stream::Fail(int16_t number, const std::string& description) {
  if (Finished()) return;
  const auto hold = shared_from_this();
  Abandon(State::Failed);
  Raise([&](ConnectionEvents& l) { l.OnFailed(number, description); });
}

// The stream, when under way, is cancelled; the session goes on for the others.
void Http2Stream::Abandon(State end) {
  const bool cancel = state_ == State::Streaming;
  state_ = end;
  if (cancel && session_) session_->Cancel(streamId_);
  LeaveSession();
}

void Http2Stream::CloseLower() {
  if (!lower_) return;
  lower_->Advise({});
  lower_->Close();
}

void Http2Stream::LeaveSession() {
  const std::shared_ptr<Http2Session> session = std::move(session_);
  if (!session) return;
  if (std::exchange(holding_, false)) session->HoldReading(false);
  session->Leave(*this, settings_.keepAlive);
}

// Only this stream is cancelled; the session goes on for the others.
void Http2Stream::Close() {
  if (lower_) {
    state_ = State::Closed;
    CloseLower();
    return;
  }
  const auto hold = shared_from_this();
  Abandon(State::Closed);
}

void Http2Stream::HoldReading(bool hold) {
  if (lower_) {
    lower_->HoldReading(hold);
  } else if (session_ && hold != holding_) {
    session_->HoldReading(hold);
  }
  holding_ = hold;
}

void Http2Stream::OnOpened() {}

void Http2Stream::OnDataArrived(std::string_view bytes) {
  Raise([bytes](ConnectionEvents& l) { l.OnDataArrived(bytes); });
}

void Http2Stream::OnSendDone() {
  Raise([](ConnectionEvents& l) { l.OnSendDone(); });
}

void Http2Stream::OnClosed() {
  Raise([](ConnectionEvents& l) { l.OnClosed(); });
}

void Http2Stream::OnFailed(int16_t number, const std::string& description) {
  Raise([&](ConnectionEvents& l) { l.OnFailed(number, description); });
}

}  // namespace netcourier
