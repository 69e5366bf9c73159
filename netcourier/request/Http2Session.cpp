#include "netcourier/request/Http2Session.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "netcourier/request/ConnectionPool.h"
#include "netcourier/request/Http2Stream.h"
#include "netcourier/request/RequestErrors.h"

namespace netcourier {
namespace {

nghttp2_nv FieldOf(const std::pair<std::string, std::string>& field) {
  // nghttp2 copies the names and values (no NO_COPY flags): the strings need not outlive the call.
  return {reinterpret_cast<uint8_t*>(const_cast<char*>(field.first.data())),
          reinterpret_cast<uint8_t*>(const_cast<char*>(field.second.data())), field.first.size(), field.second.size(),
          NGHTTP2_NV_FLAG_NONE};
}

std::string FailureText(int code) { return "HTTP/2: " + std::string(nghttp2_strerror(code)); }

// Left to the implementer: the reply's header list is limited as an HTTP/1.1 head is (65536
// bytes, announced and enforced), server push is refused since no reply would take it, and the
// windows are 4 MiB for a stream and the connection, so the server never waits for a
// WINDOW_UPDATE on a fast link; the socket is what holds back a slow reader.
constexpr int32_t kWindow = 4 << 20;
constexpr nghttp2_settings_entry kSettings[] = {{NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
                                                {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, kMaxHeadLength},
                                                {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kWindow}};

}  // namespace

// nghttp2 calls back with the session as its user data; none of these raises an event, so a
// listener never runs, nor closes a stream or this session, inside nghttp2.
struct Http2Session::Callbacks {
  static Http2Session& Of(void* user) { return *static_cast<Http2Session*>(user); }

  static int Header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                    const uint8_t* value, size_t valueLength, uint8_t, void* user) {
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    Http2Stream* stream = Of(user).Touch(frame->hd.stream_id);
    if (!stream) return 0;
    const bool taken = stream->HeaderField({reinterpret_cast<const char*>(name), nameLength},
                                           {reinterpret_cast<const char*>(value), valueLength});
    return taken ? 0 : NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  }

  static int FrameReceived(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    Http2Session& self = Of(user);
    if (frame->hd.type == NGHTTP2_GOAWAY) self.GoingAway(frame->goaway.error_code);
    if (frame->hd.type == NGHTTP2_SETTINGS && (frame->hd.flags & NGHTTP2_FLAG_ACK) == 0) self.settled_ = true;
    Http2Stream* stream = self.Touch(frame->hd.stream_id);
    if (!stream) return 0;
    if (frame->hd.type == NGHTTP2_HEADERS) stream->HeadEnded();
    if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) {
      stream->ReplyEnded();
    }
    return 0;
  }

  static int FrameSent(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    if (Http2Stream* stream = Of(user).Touch(frame->hd.stream_id)) stream->HeadSent();
    return 0;
  }

  static int DataChunk(nghttp2_session*, uint8_t, int32_t streamId, const uint8_t* data, size_t length, void* user) {
    if (Http2Stream* stream = Of(user).Touch(streamId)) stream->TakeData({reinterpret_cast<const char*>(data), length});
    return 0;
  }

  static int StreamClose(nghttp2_session*, int32_t streamId, uint32_t errorCode, void* user) {
    if (Http2Stream* stream = Of(user).Touch(streamId)) stream->StreamClosed(errorCode);
    Of(user).byId_.erase(streamId);
    return 0;
  }

  // A frame the protocol forbids, for which nghttp2 may end the session.
  static int InvalidFrame(nghttp2_session*, const nghttp2_frame*, int code, void* user) {
    Of(user).libraryError_ = code;
    return 0;
  }

  // nghttp2's reason for ending the session; only the server's first frame not being SETTINGS
  // tells more than the close that follows.
  static int SessionError(nghttp2_session*, int code, const char*, size_t, void* user) {
    if (code == NGHTTP2_ERR_SETTINGS_EXPECTED) Of(user).libraryError_ = code;
    return 0;
  }

  static ssize_t ReadBody(nghttp2_session*, int32_t streamId, uint8_t* buffer, size_t length, uint32_t* flags,
                          nghttp2_data_source*, void* user) {
    const auto found = Of(user).byId_.find(streamId);
    if (found == Of(user).byId_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    return found->second->ReadBody(buffer, length, flags);
  }
};

std::shared_ptr<Http2Session> Http2Session::Create(std::shared_ptr<Connection> lower, Http2Start start, bool shared,
                                                   int16_t settingsSeconds) {
  std::shared_ptr<Http2Session> session(new Http2Session(std::move(lower), start, shared, settingsSeconds));
  session->lower_->Advise(std::shared_ptr<ConnectionEvents>(session, static_cast<ConnectionEvents*>(session.get())));
  session->timer_->Advise(std::shared_ptr<CTimerEvents>(session, static_cast<CTimerEvents*>(session.get())));
  return session;
}

Http2Session::~Http2Session() {
  timer_->Interval(0);
  CloseLower();
  nghttp2_session_del(session_);
}

void Http2Session::CloseLower() {
  if (!lower_) return;
  lower_->Advise({});
  lower_->Close();
}

bool Http2Session::TakesStreams() const {
  if (!shared_) return false;
  if (state_ == State::Connecting || state_ == State::Settling) return true;
  return state_ == State::Open && nghttp2_session_check_request_allowed(session_) != 0;
}

void Http2Session::Join(const std::shared_ptr<Http2Stream>& stream) {
  if (state_ == State::Open) timer_->Interval(0);  // idle no more; a wait for SETTINGS stays bounded
  members_.push_back({stream.get(), stream});
  if (state_ == State::Open) stream->SessionReady();
}

// Left to the implementer: an emptied session waits the pool's default idle limit (60 s; HTTP/2
// replies carry no Keep-Alive field) when the request that left it last had KeepAlive, else it closes.
void Http2Session::Leave(const Http2Stream& stream, bool keepIdle) {
  const auto hold = shared_from_this();
  std::erase_if(members_, [&](const Member& m) { return m.stream == &stream; });
  std::erase_if(byId_, [&](const auto& entry) { return entry.second == &stream; });
  if (!members_.empty() || Ended()) return;
  if (keepIdle && shared_ && state_ != State::Draining) {
    timer_->Interval(ConnectionPool::kDefaultIdleSeconds * 1000);
    return;
  }
  CloseSession();
}

void Http2Session::LeavePool() {
  const auto hold = shared_from_this();
  shared_ = false;
  if (members_.empty()) CloseSession();
}

void Http2Session::StopSharing() {
  if (!std::exchange(shared_, false)) return;
  ConnectionPool::ThisThread().Unshare(*this);
}

std::vector<std::shared_ptr<Http2Stream>> Http2Session::Streams() const {
  std::vector<std::shared_ptr<Http2Stream>> streams;
  for (const Member& member : members_) {
    if (std::shared_ptr<Http2Stream> stream = member.handle.lock()) streams.push_back(std::move(stream));
  }
  return streams;
}

Http2Stream* Http2Session::Touch(int32_t streamId) {
  const auto found = byId_.find(streamId);
  if (found == byId_.end()) return nullptr;
  Http2Stream* stream = found->second;
  if (touched_.empty() || touched_.back().lock().get() != stream) touched_.push_back(stream->weak_from_this());
  return stream;
}

void Http2Session::OnOpened() {
  if (state_ != State::Connecting) return;
  const auto hold = shared_from_this();
  if (start_ == Http2Start::Alpn && lower_->AgreedProtocol() != kHttp2Protocol) {
    HandOver();
  } else if (StartSession()) {
    Transmit();
  }
}

// The server's SETTINGS come first on the connection: until they are in, no request goes, so
// none goes beyond a SETTINGS_MAX_CONCURRENT_STREAMS the server has not told yet.
// Otherwise nghttp2's default settings and options.
bool Http2Session::StartSession() {
  nghttp2_session_callbacks* callbacks = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0) {
    FailAll(kOwnFailureNumber, std::string(kHttp2Unavailable));
    return false;
  }
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &Callbacks::Header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Callbacks::FrameReceived);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &Callbacks::FrameSent);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Callbacks::DataChunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Callbacks::StreamClose);
  nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(callbacks, &Callbacks::InvalidFrame);
  nghttp2_session_callbacks_set_error_callback2(callbacks, &Callbacks::SessionError);
  const int made = nghttp2_session_client_new(&session_, callbacks, this);
  nghttp2_session_callbacks_del(callbacks);
  if (made != 0 || nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, kSettings, std::size(kSettings)) != 0 ||
      nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kWindow) != 0) {
    FailAll(kOwnFailureNumber, std::string(kHttp2Unavailable));
    return false;
  }
  state_ = State::Settling;
  if (settingsSeconds_ > 0) timer_->Interval(settingsSeconds_ * 1000);
  return true;
}

// The stream that opened the connection (the first still here) carries on over it in HTTP/1.1.
void Http2Session::HandOver() {
  state_ = State::HandedOver;
  StopSharing();
  timer_->Interval(0);
  const std::vector<std::shared_ptr<Http2Stream>> streams = Streams();
  members_.clear();
  std::shared_ptr<Connection> lower = std::move(lower_);
  lower->Advise({});
  if (holds_ > 0) lower->HoldReading(false);
  if (streams.empty()) {
    lower->Close();
    return;
  }
  streams.front()->CarryOver(std::move(lower));
  std::for_each(std::next(streams.begin()), streams.end(), [](const auto& stream) { stream->OpenOwnSession(); });
}

int32_t Http2Session::Submit(Http2Stream& stream, const Http2RequestHead& request) {
  if (!session_ || (state_ != State::Open && state_ != State::Draining)) return NGHTTP2_ERR_INVALID_STATE;
  std::vector<nghttp2_nv> fields;
  std::transform(request.fields.begin(), request.fields.end(), std::back_inserter(fields), FieldOf);
  nghttp2_data_provider body{};
  body.read_callback = &Callbacks::ReadBody;
  const bool hasBody = request.framing != Http2BodyFraming::None;
  const int32_t streamId =
      nghttp2_submit_request(session_, nullptr, fields.data(), fields.size(), hasBody ? &body : nullptr, nullptr);
  if (streamId > 0) byId_[streamId] = &stream;
  return streamId;
}

std::string Http2Session::ErrorText(int32_t code) { return FailureText(code); }

void Http2Session::ResumeBody(int32_t streamId) {
  if (session_) nghttp2_session_resume_data(session_, streamId);
}

// A stream whose HEADERS still wait for a free stream slot is dropped before it is sent.
void Http2Session::Cancel(int32_t streamId) {
  byId_.erase(streamId);
  if (!session_ || (state_ != State::Open && state_ != State::Draining)) return;
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, streamId, NGHTTP2_CANCEL);
  Transmit();
}

bool Http2Session::Transmit() {
  const auto hold = shared_from_this();
  const bool sent = Flush();
  Deliver();
  return sent;
}

bool Http2Session::Flush() {
  if (!session_ || !lower_) return false;
  std::string frames;
  for (;;) {
    const uint8_t* data = nullptr;
    const ssize_t length = nghttp2_session_mem_send(session_, &data);
    if (length < 0) {
      FailAll(kOwnFailureNumber, FailureText(static_cast<int>(length)));
      return false;
    }
    if (length == 0) break;
    frames.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }
  if (frames.empty()) return true;
  lowerSending_ = true;
  if (lower_->Send(std::move(frames))) return true;
  lowerSending_ = false;
  FailAll(kOwnFailureNumber, std::string(kHttp2ClosedEarly));
  return false;
}

// What nghttp2 read or wrote goes up to the streams it concerns; a listener may start another
// stream meanwhile, whose own news comes in the next round.
void Http2Session::Deliver() {
  while (!touched_.empty()) {
    const std::vector<std::weak_ptr<Http2Stream>> touched = std::exchange(touched_, {});
    for (const auto& handle : touched) {
      if (const std::shared_ptr<Http2Stream> stream = handle.lock()) stream->Deliver();
    }
  }
}

void Http2Session::OnDataArrived(std::string_view bytes) {
  if (!session_ || (state_ != State::Settling && state_ != State::Open && state_ != State::Draining)) return;
  const auto hold = shared_from_this();
  const ssize_t read = nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (read < 0) {
    FailAll(kOwnFailureNumber, FailureText(static_cast<int>(read)));
    return;
  }
  if (!Transmit()) return;
  // nghttp2 ends a session on its own for a fault of the server's, leaving its streams open.
  if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_) && !members_.empty()) {
    FailAll(kOwnFailureNumber, EndReason());
    return;
  }
  if (state_ == State::Settling && settled_) {
    state_ = State::Open;
    timer_->Interval(0);
    for (const auto& stream : Streams()) stream->SessionReady();
  }
  if (state_ == State::Draining && members_.empty()) CloseSession();
}

void Http2Session::OnSendDone() {
  lowerSending_ = false;
  const auto hold = shared_from_this();
  for (const auto& stream : Streams()) stream->SendDoneWhenTaken();
}

// After a GOAWAY the streams it covers finish; nghttp2 refuses those above its last stream id.
void Http2Session::GoingAway(uint32_t errorCode) {
  if (errorCode != NGHTTP2_NO_ERROR) goAwayError_ = errorCode;
  if (state_ == State::Settling || state_ == State::Open) state_ = State::Draining;
  StopSharing();
}

void Http2Session::OnClosed() { FailAll(kOwnFailureNumber, EndReason()); }

// After the server's GOAWAY the reset of the connection says less than the GOAWAY's reason.
void Http2Session::OnFailed(int16_t number, const std::string& description) {
  if (goAwayError_) {
    FailAll(kOwnFailureNumber, EndReason());
  } else {
    FailAll(number, description);
  }
}

std::string Http2Session::EndReason() const {
  if (goAwayError_) {
    return "The server ended the HTTP/2 connection: " + std::string(nghttp2_http2_strerror(*goAwayError_));
  }
  if (libraryError_ == NGHTTP2_ERR_SETTINGS_EXPECTED) return std::string(kHttp2NotSpoken);
  if (libraryError_) return FailureText(*libraryError_);
  return std::string(kHttp2ClosedEarly);
}

void Http2Session::FailAll(int16_t number, const std::string& description) {
  if (Ended()) return;
  const auto hold = shared_from_this();
  state_ = State::Failed;
  StopSharing();
  timer_->Interval(0);
  const std::vector<std::shared_ptr<Http2Stream>> streams = Streams();
  members_.clear();
  byId_.clear();
  CloseLower();
  for (const auto& stream : streams) stream->SessionFailed(number, description);
}

// A server that never sends its SETTINGS fails the streams that wait for them; an idle session
// that reaches its limit closes.
void Http2Session::Timer(int32_t) {
  const auto hold = shared_from_this();
  timer_->Interval(0);
  if (state_ == State::Settling) {
    FailAll(kOwnFailureNumber, std::string(kHttp2NoSettings));
  } else if (members_.empty()) {
    CloseSession();
  }
}

// Ends the connection from this side: the server is told with a GOAWAY when it speaks HTTP/2.
void Http2Session::CloseSession() {
  if (Ended()) return;
  const auto hold = shared_from_this();
  StopSharing();
  timer_->Interval(0);
  if (session_) {
    nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
    Flush();
  }
  if (state_ == State::Failed) return;
  state_ = State::Closed;
  CloseLower();
}

// Left to the implementer: a stream that holds reading holds the whole connection; the streams'
// flow control is nghttp2's own.
void Http2Session::HoldReading(bool hold) {
  const bool held = holds_ > 0;
  holds_ += hold ? 1 : -1;
  if (lower_ && held != (holds_ > 0)) lower_->HoldReading(holds_ > 0);
}

}  // namespace netcourier
