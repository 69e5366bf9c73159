// One HTTP/2 connection and the streams of the requests that share it: the layer below (a
// secure one that offers "h2" by ALPN, or a plain one to a server known to speak HTTP/2, which
// the session uses alike), the nghttp2 session that does the framing, HPACK, flow control and
// the server's SETTINGS_MAX_CONCURRENT_STREAMS (streams beyond it wait in nghttp2 until one
// ends), and the Http2Stream of each request, each told only of its own stream.
//
// While it takes new streams the thread's ConnectionPool shares it under its key. A GOAWAY
// ends that: the streams the server took finish, those it did not are refused (Http2Stream
// says so), and the connection closes after the last. A failure of the connection fails every
// stream on it. When the server answers "http/1.1", the connection goes to the stream that
// opened it and every other stream opens a connection of its own.
//
// Connecting -> Settling (h2 agreed or known, the server's SETTINGS awaited) -> Open -> Draining
// (no new streams) -> Closed; Connecting -> HandedOver; Failed from any but HandedOver and Closed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netcourier/net/Connection.h"
#include "netcourier/request/Http2Request.h"
#include "netcourier/util/CTimer.h"

struct nghttp2_session;

namespace netcourier {

class Http2Stream;

// HTTP/2's name in ALPN.
inline constexpr std::string_view kHttp2Protocol = "h2";

// How a new connection comes to speak HTTP/2: the server's answer to ALPN decides, or the server
// is known to speak it and the connection preface goes first, whatever the layer below is.
enum class Http2Start { Alpn, PriorKnowledge };

class Http2Session final : private ConnectionEvents,
                           private CTimerEvents,
                           public std::enable_shared_from_this<Http2Session> {
 public:
  // Over a layer that is not yet opened and, for ALPN, was told to offer "h2"; shared: the
  // thread's pool holds it. The server's SETTINGS are awaited settingsSeconds at most (0: no limit).
  static std::shared_ptr<Http2Session> Create(std::shared_ptr<Connection> lower, Http2Start start, bool shared,
                                              int16_t settingsSeconds);
  ~Http2Session() override;
  Http2Session(const Http2Session&) = delete;
  Http2Session& operator=(const Http2Session&) = delete;

  void Open(const std::string& host, int32_t port) { lower_->Open(host, port); }
  // It connects, or is open and the server still takes streams.
  bool TakesStreams() const;
  // The stream is told when the session is open (at once when it is), or fails.
  void Join(const std::shared_ptr<Http2Stream>& stream);
  // The stream wants nothing more; the last one out closes the session unless it stays idle
  // in the pool, for the pool's idle limit, because its request had KeepAlive.
  void Leave(const Http2Stream& stream, bool keepIdle);
  // The pool lets the session go: it closes now when no stream is on it.
  void LeavePool();

  // The streams' calls: a request's HEADERS (and body provider) queued; its stream id, or
  // nghttp2's (negative) error, whose text ErrorText gives.
  int32_t Submit(Http2Stream& stream, const Http2RequestHead& request);
  static std::string ErrorText(int32_t code);
  void ResumeBody(int32_t streamId);
  void Cancel(int32_t streamId);
  // The frames nghttp2 has ready go down, then what they ended goes up; false once it failed.
  bool Transmit();
  bool LowerSending() const { return lowerSending_; }
  void HoldReading(bool hold);

 private:
  enum class State { Connecting, Settling, Open, Draining, HandedOver, Failed, Closed };
  struct Callbacks;
  struct Member {
    Http2Stream* stream;
    std::weak_ptr<Http2Stream> handle;
  };

  Http2Session(std::shared_ptr<Connection> lower, Http2Start start, bool shared, int16_t settingsSeconds)
      : lower_(std::move(lower)), start_(start), shared_(shared), settingsSeconds_(settingsSeconds) {}

  void OnOpened() override;
  void OnDataArrived(std::string_view bytes) override;
  void OnSendDone() override;
  void OnClosed() override;
  void OnFailed(int16_t number, const std::string& description) override;
  void Timer(int32_t pulseCount) override;

  bool Ended() const { return state_ == State::Failed || state_ == State::Closed || state_ == State::HandedOver; }
  // The layer below goes, telling this session nothing more.
  void CloseLower();
  bool StartSession();
  void HandOver();
  bool Flush();
  void Deliver();
  void GoingAway(uint32_t errorCode);
  void FailAll(int16_t number, const std::string& description);
  // Why the connection ended under its streams: the server's GOAWAY, nghttp2's fault, or the close.
  std::string EndReason() const;
  void CloseSession();
  void StopSharing();
  std::vector<std::shared_ptr<Http2Stream>> Streams() const;
  // The stream of an id, and noted for Deliver; null when it has gone.
  Http2Stream* Touch(int32_t streamId);

  std::shared_ptr<Connection> lower_;
  Http2Start start_;
  nghttp2_session* session_ = nullptr;
  State state_ = State::Connecting;
  bool shared_ = false;
  int16_t settingsSeconds_ = 0;
  bool settled_ = false;         // the server's SETTINGS arrived
  std::vector<Member> members_;  // in the order they joined
  std::map<int32_t, Http2Stream*> byId_;
  std::vector<std::weak_ptr<Http2Stream>> touched_;
  bool lowerSending_ = false;                                   // the layer below has not reported its last send done
  int holds_ = 0;                                               // streams holding reading
  std::shared_ptr<CTimer> timer_ = std::make_shared<CTimer>();  // the wait for SETTINGS, then the idle limit
  std::optional<uint32_t> goAwayError_;                         // a GOAWAY's error code other than NO_ERROR
  std::optional<int> libraryError_;  // nghttp2's reason for the last frame it refused, or a first one not SETTINGS
};

}  // namespace netcourier
