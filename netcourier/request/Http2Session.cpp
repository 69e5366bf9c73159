#include "netcourier/request/Http2Session.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "netcourier/request/RequestErrors.h"
#include "netcourier/util/LineEnd.h"
#include "netcourier/util/UtilErrors.h"

namespace netcourier {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kClosedEarly = "The server closed the HTTP/2 connection before the reply ended";
constexpr std::string_view kUnreadableRequest = "The request cannot be sent over HTTP/2";
// The size of a header list as SETTINGS_MAX_HEADER_LIST_SIZE counts it.
constexpr size_t kFieldOverhead = 32;

// Left to the implementer: the reply's header list is limited as an HTTP/1.1 head is (65536
// bytes, announced and enforced), and server push is refused since no reply would take it.
// Left to the implementer: windows of 4 MiB for a stream and the connection, so the server
// never waits for a WINDOW_UPDATE on a fast link; the socket is what holds back a slow reader.
constexpr int32_t kWindow = 4 << 20;
constexpr nghttp2_settings_entry kSettings[] = {{NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
                                                {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, kMaxHeadLength},
                                                {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kWindow}};

nghttp2_nv FieldOf(const std::pair<std::string, std::string>& field) {
  // nghttp2 copies the names and values (no NO_COPY flags): the strings need not outlive the call.
  return {reinterpret_cast<uint8_t*>(const_cast<char*>(field.first.data())),
          reinterpret_cast<uint8_t*>(const_cast<char*>(field.second.data())), field.first.size(), field.second.size(),
          NGHTTP2_NV_FLAG_NONE};
}

}  // namespace

// nghttp2 calls back with the session as its user data; none of these raises an event, so a
// listener never runs, nor closes this session, inside nghttp2.
struct Http2Session::Callbacks {
  static Http2Session& Of(void* user) { return *static_cast<Http2Session*>(user); }

  static int Header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                    const uint8_t* value, size_t valueLength, uint8_t, void* user) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->hd.stream_id != Of(user).streamId_) return 0;
    const bool taken = Of(user).HeaderField({reinterpret_cast<const char*>(name), nameLength},
                                            {reinterpret_cast<const char*>(value), valueLength});
    return taken ? 0 : NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  }

  static int FrameReceived(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    Http2Session& self = Of(user);
    if (frame->hd.type == NGHTTP2_GOAWAY && frame->goaway.error_code != NGHTTP2_NO_ERROR) {
      self.goAwayError_ = frame->goaway.error_code;
    }
    if (frame->hd.stream_id != self.streamId_) return 0;
    if (frame->hd.type == NGHTTP2_HEADERS) self.HeadEnded();
    if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) {
      self.replyEnded_ = true;
    }
    return 0;
  }

  static int DataChunk(nghttp2_session*, uint8_t, int32_t streamId, const uint8_t* data, size_t length, void* user) {
    if (streamId == Of(user).streamId_) Of(user).arrived_.append(reinterpret_cast<const char*>(data), length);
    return 0;
  }

  static int StreamClose(nghttp2_session*, int32_t streamId, uint32_t errorCode, void* user) {
    if (streamId == Of(user).streamId_) Of(user).StreamClosed(errorCode);
    return 0;
  }

  // A frame the protocol forbids, for which nghttp2 may end the session.
  static int InvalidFrame(nghttp2_session*, const nghttp2_frame*, int code, void* user) {
    Of(user).libraryError_ = code;
    return 0;
  }

  static ssize_t ReadBody(nghttp2_session*, int32_t, uint8_t* buffer, size_t length, uint32_t* flags,
                          nghttp2_data_source*, void* user) {
    return Of(user).ReadBody(buffer, length, flags);
  }
};

std::shared_ptr<Http2Session> Http2Session::Create(std::shared_ptr<Connection> lower) {
  std::shared_ptr<Http2Session> session(new Http2Session(std::move(lower)));
  session->lower_->Advise(std::shared_ptr<ConnectionEvents>(session, static_cast<ConnectionEvents*>(session.get())));
  return session;
}

Http2Session::~Http2Session() { nghttp2_session_del(session_); }

bool Http2Session::IsOpen() const {
  if (state_ == State::Passthrough) return lower_->IsOpen();
  return state_ == State::Idle || state_ == State::Streaming;
}

void Http2Session::OnOpened() {
  if (state_ != State::Connecting) return;
  if (lower_->AgreedProtocol() != kHttp2Protocol) {
    state_ = State::Passthrough;
  } else if (!StartSession()) {
    return;
  }
  Raise([](ConnectionEvents& l) { l.OnOpened(); });
}

// Left to the implementer: nghttp2's defaults but for kSettings; the client's preface goes out
// with the first request.
bool Http2Session::StartSession() {
  nghttp2_session_callbacks* callbacks = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0) {
    Fail("HTTP/2 is not available");
    return false;
  }
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &Callbacks::Header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Callbacks::FrameReceived);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Callbacks::DataChunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Callbacks::StreamClose);
  nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(callbacks, &Callbacks::InvalidFrame);
  const int made = nghttp2_session_client_new(&session_, callbacks, this);
  nghttp2_session_callbacks_del(callbacks);
  if (made != 0 || nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, kSettings, std::size(kSettings)) != 0 ||
      nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kWindow) != 0) {
    Fail("HTTP/2 is not available");
    return false;
  }
  state_ = State::Idle;
  return true;
}

bool Http2Session::Send(std::string bytes) {
  if (state_ == State::Passthrough) return lower_->Send(std::move(bytes));
  if (state_ != State::Idle && state_ != State::Streaming) return false;
  const auto hold = shared_from_this();
  sendPending_ = true;
  if (state_ == State::Idle) {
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
  if (!Flush()) return false;
  SendDoneWhenTaken();
  return true;
}

bool Http2Session::StartStream(std::string_view head) {
  const std::optional<Http2RequestHead> request = Http2RequestOf(head);
  if (!request) {
    Fail(std::string(kUnreadableRequest));
    return false;
  }
  std::vector<nghttp2_nv> fields;
  std::transform(request->fields.begin(), request->fields.end(), std::back_inserter(fields), FieldOf);
  bodyFraming_ = request->framing;
  bodyLeft_ = request->bodyLength;
  if (bodyFraming_ == Http2BodyFraming::Chunked) chunks_.emplace();
  nghttp2_data_provider body{};
  body.read_callback = &Callbacks::ReadBody;
  const bool hasBody = bodyFraming_ != Http2BodyFraming::None;
  streamId_ = nghttp2_submit_request(session_, nullptr, fields.data(), fields.size(), hasBody ? &body : nullptr, this);
  if (streamId_ < 0) {
    Fail("HTTP/2: " + std::string(nghttp2_strerror(streamId_)));
    return false;
  }
  state_ = State::Streaming;
  return true;
}

// The body's bytes as they are owed; what goes past its end (the blank lines an HTTP/1.0 POST
// ends with) is not part of it.
void Http2Session::TakeBody(std::string_view bytes) {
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
    if (chunks_->Failed()) Fail(std::string(kUnreadableRequest));
  }
  if (std::exchange(bodyDeferred_, false)) nghttp2_session_resume_data(session_, streamId_);
}

long Http2Session::ReadBody(uint8_t* buffer, size_t length, uint32_t* flags) {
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

bool Http2Session::Flush() {
  if (!session_) return false;
  std::string frames;
  for (;;) {
    const uint8_t* data = nullptr;
    const ssize_t length = nghttp2_session_mem_send(session_, &data);
    if (length < 0) {
      Fail("HTTP/2: " + std::string(nghttp2_strerror(static_cast<int>(length))));
      return false;
    }
    if (length == 0) break;
    frames.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }
  if (frames.empty()) return true;
  lowerSending_ = true;
  if (lower_->Send(std::move(frames))) return true;
  lowerSending_ = false;
  Fail(std::string(kClosedEarly));
  return false;
}

// A Send is done once nghttp2 has taken all of its body and the frames that carry it have left.
void Http2Session::SendDoneWhenTaken() {
  if (!sendPending_ || lowerSending_ || bodyTaken_ != bodyWaiting_.size()) return;
  sendPending_ = false;
  Raise([](ConnectionEvents& l) { l.OnSendDone(); });
}

void Http2Session::OnSendDone() {
  if (state_ == State::Passthrough) {
    Raise([](ConnectionEvents& l) { l.OnSendDone(); });
    return;
  }
  lowerSending_ = false;
  SendDoneWhenTaken();
}

void Http2Session::OnDataArrived(std::string_view bytes) {
  if (state_ == State::Passthrough) {
    Raise([bytes](ConnectionEvents& l) { l.OnDataArrived(bytes); });
    return;
  }
  if (!session_ || state_ == State::Failed || state_ == State::Closed || state_ == State::Done) return;
  const auto hold = shared_from_this();
  const ssize_t read = nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (read < 0) Fail("HTTP/2: " + std::string(nghttp2_strerror(static_cast<int>(read))));
  if (state_ != State::Failed && Flush()) SendDoneWhenTaken();
  // nghttp2 ends a session on its own for a fault of the server's, leaving the stream open.
  if (state_ == State::Streaming && !nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) {
    Fail(EndReason());
  }
  Deliver();
}

// A field past the limit resets the stream, whose close then reports the limit.
bool Http2Session::HeaderField(std::string_view name, std::string_view value) {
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
void Http2Session::HeadEnded() {
  if (!finalHeadSeen_) {
    arrived_.append("HTTP/2 ").append(status_).append(kCrLf).append(fields_).append(kCrLf);
    finalHeadSeen_ = status_.size() == 3 && status_[0] != '1';
  }
  status_.clear();
  fields_.clear();
  headSize_ = 0;
}

void Http2Session::StreamClosed(uint32_t errorCode) {
  if (state_ == State::Streaming) state_ = State::Ended;
  if (!replyEnded_ && !failure_) {
    failure_ = errorCode == NGHTTP2_NO_ERROR
                   ? std::string(kClosedEarly)
                   : "The server reset the HTTP/2 stream: " + std::string(nghttp2_http2_strerror(errorCode));
  }
}

void Http2Session::Deliver() {
  if (!arrived_.empty()) {
    const std::string bytes = std::exchange(arrived_, {});
    Raise([&bytes](ConnectionEvents& l) { l.OnDataArrived(bytes); });
  }
  if (state_ != State::Ended) return;
  state_ = State::Done;
  if (failure_) {
    Raise([this](ConnectionEvents& l) { l.OnFailed(kOwnFailureNumber, *failure_); });
  } else {
    Raise([](ConnectionEvents& l) { l.OnClosed(); });
  }
}

void Http2Session::OnClosed() {
  if (state_ == State::Passthrough) {
    Raise([](ConnectionEvents& l) { l.OnClosed(); });
  } else if (state_ == State::Idle || state_ == State::Streaming) {
    Fail(EndReason());
  }
}

// After the server's GOAWAY the reset of the connection says less than the GOAWAY's reason.
void Http2Session::OnFailed(int16_t number, const std::string& description) {
  if (state_ == State::Failed || state_ == State::Closed || state_ == State::Done) return;
  if (goAwayError_ && state_ != State::Passthrough) {
    Fail(EndReason());
    return;
  }
  state_ = State::Failed;
  Raise([&](ConnectionEvents& l) { l.OnFailed(number, description); });
}

std::string Http2Session::EndReason() const {
  if (goAwayError_)
    return "The server ended the HTTP/2 connection: " + std::string(nghttp2_http2_strerror(*goAwayError_));
  if (libraryError_) return "HTTP/2: " + std::string(nghttp2_strerror(*libraryError_));
  return std::string(kClosedEarly);
}

void Http2Session::Fail(std::string description) {
  if (state_ == State::Failed || state_ == State::Closed || state_ == State::Done) return;
  state_ = State::Failed;
  Raise([&](ConnectionEvents& l) { l.OnFailed(kOwnFailureNumber, description); });
}

// A stream still open is cancelled and the session ended, so the server stops sending at once.
void Http2Session::Close() {
  if (session_ && state_ == State::Streaming) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, streamId_, NGHTTP2_CANCEL);
  }
  if (session_ && state_ != State::Failed && state_ != State::Closed && state_ != State::Passthrough) {
    nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
    state_ = State::Closed;
    Flush();
  }
  state_ = State::Closed;
  lower_->Advise({});
  lower_->Close();
}

}  // namespace netcourier
