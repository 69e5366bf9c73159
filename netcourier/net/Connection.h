// Connection: what every layer of a connection presents to the one above it, whatever
// lies below - the TCP socket, the proxy tunnel, a TLS or SSL 2.0 channel. Layers stack
// as filters; the request talks to the top one only.
//
// A layer is made and configured by its factory, then opened; it raises its events to
// one listener it does not own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace netcourier {

// How a request and its reply are framed on a connection.
struct MessageFraming {
  bool requestLineVersion = true;  // false: the request line ends after the target
  std::string_view requestEnd;     // sent right after the request text
  bool replyHasHead = true;        // false: all that arrives is the body, with an empty head
};

struct ConnectionEvents {
  virtual ~ConnectionEvents() = default;
  // The connection carries the caller's bytes from now on.
  virtual void OnOpened() = 0;
  // The bytes are the listener's: the layer keeps none of them.
  virtual void OnDataArrived(std::string_view bytes) = 0;
  // What Send handed over has left this side.
  virtual void OnSendDone() = 0;
  // What Send held back (SendHeldBack) has begun to go.
  virtual void OnSendStarted() {}
  // The peer closed the connection.
  virtual void OnClosed() = 0;
  // Once per connection; no data follow.
  virtual void OnFailed(int16_t number, const std::string& description) = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Events go nowhere once the listener is gone or replaced by nothing.
  void Advise(std::weak_ptr<ConnectionEvents> listener) { listener_ = std::move(listener); }

  virtual void Open(const std::string& host, int32_t port) = 0;
  virtual bool IsOpen() const = 0;
  // False when the bytes could not be handed over; a layer that knows why raised OnFailed.
  virtual bool Send(std::string bytes) = 0;
  // What Send took waits until the peer lets it go (an HTTP/2 stream beyond the server's
  // limit of concurrent streams); OnSendStarted follows when it goes.
  virtual bool SendHeldBack() const { return false; }
  // The same for bytes the caller keeps: they are read before it returns, and a layer copies
  // only what it cannot pass on at once.
  virtual bool SendBytes(std::string_view bytes) { return Send(std::string(bytes)); }
  // Ends the connection from this side, the peer sees the end; calling it again lets go
  // of what is left. A listener that wants no more events lets go first (Advise({})).
  virtual void Close() = 0;
  // While held, the layer takes nothing more from below and raises no data: what arrives
  // waits there, bounded by the network's flow control, until the hold ends.
  virtual void HoldReading(bool /*hold*/) {}
  // The connection carried other requests before this one, or carries them beside it.
  virtual bool Reused() const { return false; }
  // Whether the peer refused the request without acting on it (HTTP/2: a stream above a
  // GOAWAY's last, or reset with REFUSED_STREAM), so it may go again; none: the layer cannot tell.
  virtual std::optional<bool> PeerRefused() const { return std::nullopt; }
  // The application protocol the layer's handshake agreed (ALPN); empty: none.
  virtual std::string AgreedProtocol() const { return {}; }
  virtual const MessageFraming& Framing() const {
    static constexpr MessageFraming kHttp;
    return kHttp;
  }

 protected:
  Connection() = default;

  template <class Handler>
  void Raise(Handler&& handler) {
    if (const auto listener = listener_.lock()) handler(*listener);
  }

 private:
  std::weak_ptr<ConnectionEvents> listener_;
};

}  // namespace netcourier
