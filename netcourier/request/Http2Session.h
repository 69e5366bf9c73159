// The HTTP/2 layer of a connection, on top of a secure one that offers "h2" by ALPN. When the
// server agrees, nghttp2 does the framing, HPACK and flow control, and the request the layer
// is sent (an HTTP/1.1 message, as for any connection) goes as one stream; its reply comes
// back as a head ("HTTP/2 <status>", then the fields as received) and the body, and the end of
// the stream is the close. When the server does not, every byte and event passes through and
// the connection is HTTP/1.1.
// Left to the implementer: the request object composes the same message for either protocol and
// reads the same reply, so events, downloads, redirects and time-outs stay one path for both.
//
// Connecting -> Passthrough, or Connecting -> Idle -> Streaming -> Ended (the stream closed)
// -> Done (its end went up); Failed from any of them, Closed from any once this side closes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "netcourier/net/Connection.h"
#include "netcourier/request/ChunkedDecoder.h"
#include "netcourier/request/Http2Request.h"

struct nghttp2_session;

namespace netcourier {

// HTTP/2's name in ALPN.
inline constexpr std::string_view kHttp2Protocol = "h2";

class Http2Session final : public Connection,
                           private ConnectionEvents,
                           public std::enable_shared_from_this<Http2Session> {
 public:
  // Over a layer that is not yet opened and was told to offer "h2".
  static std::shared_ptr<Http2Session> Create(std::shared_ptr<Connection> lower);
  ~Http2Session() override;

  void Open(const std::string& host, int32_t port) override { lower_->Open(host, port); }
  bool IsOpen() const override;
  bool Send(std::string bytes) override;
  void Close() override;
  void HoldReading(bool hold) override { lower_->HoldReading(hold); }
  std::string AgreedProtocol() const override { return lower_->AgreedProtocol(); }
  const MessageFraming& Framing() const override { return lower_->Framing(); }

 private:
  enum class State { Connecting, Passthrough, Idle, Streaming, Ended, Done, Failed, Closed };
  struct Callbacks;

  explicit Http2Session(std::shared_ptr<Connection> lower) : lower_(std::move(lower)) {}

  void OnOpened() override;
  void OnDataArrived(std::string_view bytes) override;
  void OnSendDone() override;
  void OnClosed() override;
  void OnFailed(int16_t number, const std::string& description) override;

  bool StartSession();
  bool StartStream(std::string_view head);
  void TakeBody(std::string_view bytes);
  // The frames nghttp2 has ready go down; false once that failed.
  bool Flush();
  // After nghttp2 has read what arrived: the reply's bytes, then its end, go up.
  void Deliver();
  void SendDoneWhenTaken();
  void Fail(std::string description);
  // Why the connection ended under a stream: the server's GOAWAY, nghttp2's fault, or the close.
  std::string EndReason() const;

  // nghttp2's calls, each for this session.
  // False once the head has grown past its limit.
  bool HeaderField(std::string_view name, std::string_view value);
  void HeadEnded();
  void StreamClosed(uint32_t errorCode);
  // The next DATA of the body into the buffer; nghttp2's read callback's result.
  long ReadBody(uint8_t* buffer, size_t length, uint32_t* flags);

  std::shared_ptr<Connection> lower_;
  nghttp2_session* session_ = nullptr;
  State state_ = State::Connecting;
  std::string headText_;  // the request's head until its empty line arrives
  int32_t streamId_ = -1;

  // The request's body: what is owed after the head, and what waits for nghttp2.
  Http2BodyFraming bodyFraming_ = Http2BodyFraming::None;
  int64_t bodyLeft_ = 0;
  std::optional<ChunkedDecoder> chunks_;
  std::string bodyWaiting_;
  size_t bodyTaken_ = 0;
  bool bodyDeferred_ = false;  // nghttp2 waits for resume_data
  bool sendPending_ = false;   // a Send not yet reported done
  bool lowerSending_ = false;  // the layer below has not reported its last send done

  // The reply.
  std::string status_;
  std::string fields_;   // "name: value" lines of the head being received
  size_t headSize_ = 0;  // of that head, as SETTINGS_MAX_HEADER_LIST_SIZE counts it
  bool finalHeadSeen_ = false;
  bool replyEnded_ = false;  // END_STREAM arrived
  std::string arrived_;      // bytes for the listener once nghttp2 returns
  std::optional<std::string> failure_;
  std::optional<uint32_t> goAwayError_;  // a GOAWAY's error code other than NO_ERROR
  std::optional<int> libraryError_;      // nghttp2's reason for the last frame it refused
};

}  // namespace netcourier
