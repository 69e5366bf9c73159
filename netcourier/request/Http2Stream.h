// One request's connection when HTTP/2 is offered or known to be spoken: a stream of the
// thread's HTTP/2 session to its server, shared with the other requests to the same place (same
// PoolKey). Open joins the session the pool holds for the key - one still connecting too, so
// requests started together wait for its start instead of opening connections of their own - or
// opens a new one. Send turns the request into the stream's HEADERS and DATA, the stream's reply
// comes back as a head ("HTTP/2 <status>", then the fields as received) and the body, and the
// stream's end is the close; Close cancels this stream alone (RST_STREAM CANCEL). While the
// server's limit of concurrent streams holds the HEADERS back in nghttp2 the send is held back
// (SendHeldBack), and OnSendStarted follows once they go.
//
// When the server answers ALPN with "http/1.1" the request that opened the session carries on
// over that connection, every byte and event passing through; those that waited open their own.
//
// Created -> Waiting (the session connects) -> Ready -> Streaming -> Ended (the stream closed)
// -> Done (its end went up); Waiting -> Passthrough; Failed from any of them, Closed from any
// once this side closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "netcourier/net/Connection.h"
#include "netcourier/request/ChunkedDecoder.h"
#include "netcourier/request/ConnectionStack.h"
#include "netcourier/request/Http2Request.h"
#include "netcourier/request/Http2Session.h"

namespace netcourier {

class Http2Stream final : public Connection,
                          private ConnectionEvents,
                          public std::enable_shared_from_this<Http2Stream> {
 public:
  // Makes the layer a new session goes over, not yet opened: for ALPN a secure one that offers
  // "h2", for prior knowledge a plain one.
  using LowerFactory = std::function<std::shared_ptr<Connection>()>;

  static std::shared_ptr<Http2Stream> Create(ConnectionSettings settings, Http2Start start, LowerFactory makeLower);
  ~Http2Stream() override;

  void Open(const std::string& host, int32_t port) override;
  bool IsOpen() const override;
  bool Send(std::string bytes) override;
  bool SendHeldBack() const override;
  void Close() override;
  void HoldReading(bool hold) override;
  std::string AgreedProtocol() const override;
  const MessageFraming& Framing() const override;
  bool Reused() const override { return joined_; }
  std::optional<bool> PeerRefused() const override;

  // The session's calls.
  void SessionReady();
  void CarryOver(std::shared_ptr<Connection> lower);
  void OpenOwnSession();
  void SessionFailed(int16_t number, const std::string& description);
  // False once the head has grown past its limit.
  bool HeaderField(std::string_view name, std::string_view value);
  void HeadEnded();
  void TakeData(std::string_view data) { arrived_.append(data); }
  void ReplyEnded() { replyEnded_ = true; }
  void StreamClosed(uint32_t errorCode);
  // nghttp2 has sent the stream's HEADERS: it holds back no more.
  void HeadSent() { headSent_ = true; }
  // The next DATA of the body into the buffer; nghttp2's read callback's result.
  long ReadBody(uint8_t* buffer, size_t length, uint32_t* flags);
  // After nghttp2 has read or written: the reply's bytes, then its end, go up.
  void Deliver();
  void SendDoneWhenTaken();

 private:
  enum class State { Created, Waiting, Ready, Streaming, Ended, Done, Passthrough, Failed, Closed };

  Http2Stream(ConnectionSettings settings, Http2Start start, LowerFactory makeLower)
      : settings_(std::move(settings)), start_(start), makeLower_(std::move(makeLower)) {}

  // The lower layer's events while passing through.
  void OnOpened() override;
  void OnDataArrived(std::string_view bytes) override;
  void OnSendDone() override;
  void OnClosed() override;
  void OnFailed(int16_t number, const std::string& description) override;

  void Join(std::shared_ptr<Http2Session> session);
  bool StartStream(std::string_view head);
  void TakeBody(std::string_view bytes);
  void Abandon(State end);
  void CloseLower();  // while passing through
  void LeaveSession();
  bool Finished() const { return state_ == State::Done || state_ == State::Failed || state_ == State::Closed; }
  void Fail(int16_t number, const std::string& description);

  ConnectionSettings settings_;
  Http2Start start_;
  LowerFactory makeLower_;
  std::string host_;
  int32_t port_ = 0;
  std::shared_ptr<Http2Session> session_;
  std::shared_ptr<Connection> lower_;  // while passing through
  State state_ = State::Created;
  bool joined_ = false;   // the session carried other requests before this one joined
  bool holding_ = false;  // HoldReading(true) is in force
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
  bool headSent_ = false;      // the HEADERS left nghttp2, which holds them while the server's limit is reached
  bool startOwed_ = false;     // a Send returned with the HEADERS held back: OnSendStarted is owed

  // The reply.
  std::string status_;
  std::string fields_;   // "name: value" lines of the head being received
  size_t headSize_ = 0;  // of that head, as SETTINGS_MAX_HEADER_LIST_SIZE counts it
  bool finalHeadSeen_ = false;
  bool replyEnded_ = false;  // END_STREAM arrived
  bool refused_ = false;     // the server took the stream up to no point: it may go again elsewhere
  std::string arrived_;      // bytes for the listener once nghttp2 returns
  std::string handed_;       // those being handed to the listener
  bool delivering_ = false;
  std::optional<std::string> failure_;
};

}  // namespace netcourier
