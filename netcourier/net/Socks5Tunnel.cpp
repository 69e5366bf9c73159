/*
 * Runs the SOCKS 5 exchange as a state machine. Start sends the greeting. Each Receive waits until
 * one whole reply is buffered, cuts it off the front of received and hands its second byte to
 * Judge, which sends the next request or ends with Ready or Fail. The user, password and host
 * lengths are checked before they go into one-byte length fields. Every ending sets Done, so later
 * input is ignored.
 */
#include "netcourier/net/Socks5Tunnel.h"

#include <utility>

namespace netcourier {

namespace {

constexpr char kVersion = 5;
constexpr char kConnect = 1;
constexpr char kPasswordVersion = 1;
constexpr unsigned char kNoAcceptableMethod = 255;
constexpr unsigned char kUserPasswordMethod = 2;
constexpr unsigned char kAddressIPv4 = 1;
constexpr unsigned char kAddressName = 3;
constexpr unsigned char kAddressIPv6 = 4;
constexpr size_t kLongestField = 255;
// The connect reply: version, verdict, reserved, address type; then address and port.
constexpr size_t kConnectReplyHead = 4;
constexpr size_t kPortLength = 2;

constexpr std::string_view kMethodRefused = "Proxy Authentication Method not Accepted";
constexpr std::string_view kPasswordRefused = "Proxy Password not Accepted";
constexpr std::string_view kRequestRefused = "Proxy Request Rejected or Failed";
// One byte carries these lengths; a longer field would send a corrupt request.
constexpr int32_t kErrNameTooLong = 10063;
constexpr std::string_view kFieldTooLong = "SOCKS 5 proxy: user name, password or host name longer than 255 bytes";

// Prefixes the length as one byte, so "abc" becomes 3 followed by abc; callers reach it only with
// fields TooLong has passed.
std::string WithLength(const std::string& text) { return static_cast<char>(text.size()) + text; }

bool TooLong(const std::string& field) { return field.size() > kLongestField; }

}  // namespace

Socks5Tunnel::Socks5Tunnel(TunnelTarget target, std::string user, std::string password, bool withCredentials)
    : target_(std::move(target)),
      user_(std::move(user)),
      password_(std::move(password)),
      withCredentials_(withCredentials) {}

ProxyStep Socks5Tunnel::Start() {
  if ((withCredentials_ && CredentialsTooLong()) || (target_.sendName && TooLong(target_.host))) return FieldTooLong();
  state_ = State::AwaitingMethod;
  // With credentials the greeting offers two methods, no authentication (0) and user/password (2),
  // giving bytes 5,2,2,0; without them it offers only method 0, giving 5,1,0.
  return ProxyStep::Send(withCredentials_ ? std::string{kVersion, 2, 2, 0} : std::string{kVersion, 1, 0});
}

std::optional<size_t> Socks5Tunnel::ReplyLength(const std::string& received) const {
  // Method and password replies are two bytes each (version and status). A connect reply's length
  // is known only from its fourth byte and, for a name, its fifth, so five bytes are needed first.
  if (state_ != State::AwaitingConnectReply) return received.size() >= 2 ? std::optional<size_t>(2) : std::nullopt;
  if (received.size() < 5) return std::nullopt;
  size_t address = 0;
  switch (static_cast<unsigned char>(received[3])) {
    case kAddressIPv4: address = 4; break;
    case kAddressIPv6: address = 16; break;
    // For example, a name of 9 characters gives 1+9 = 10 address bytes, so the whole reply is
    // 4+10+2 = 16 bytes.
    case kAddressName: address = 1 + static_cast<unsigned char>(received[4]); break;
    default: address = 0; break;  // unknown type: nothing more can be known of its length
  }
  const size_t length = kConnectReplyHead + address + kPortLength;
  return received.size() >= length ? std::optional<size_t>(length) : std::nullopt;
}

ProxyStep Socks5Tunnel::Receive(std::string& received, bool closed) {
  if (state_ == State::Idle || state_ == State::Done) return ProxyStep::NeedMore();
  const std::optional<size_t> length = ReplyLength(received);
  if (!length && !closed) return ProxyStep::NeedMore();
  if (received.size() < 2) return Fail(kUnauthorizedProxyAccess);  // the proxy closed before its verdict
  const auto verdict = static_cast<unsigned char>(received[1]);
  // When the proxy closed before a full reply, value_or consumes everything buffered and the
  // verdict is judged on what arrived.
  received.erase(0, length.value_or(received.size()));
  return Judge(verdict);
}

ProxyStep Socks5Tunnel::Judge(unsigned char verdict) {
  switch (state_) {
    case State::AwaitingMethod:
      if (verdict == kNoAcceptableMethod) return Fail(kMethodRefused);
      // The proxy's choice decides whether the credentials are sent at all.
      withCredentials_ = verdict == kUserPasswordMethod;
      return withCredentials_ ? PasswordRequest() : ConnectRequest();
    case State::AwaitingPasswordVerdict:
      if (verdict != 0) return Fail(kPasswordRefused);
      return ConnectRequest();
    case State::AwaitingConnectReply:
      if (verdict != 0) return Fail(kRequestRefused);
      state_ = State::Done;
      return ProxyStep::Ready();
    default: return ProxyStep::NeedMore();
  }
}

// Also reached when the proxy chose the password method although none was offered.
ProxyStep Socks5Tunnel::PasswordRequest() {
  if (CredentialsTooLong()) return FieldTooLong();
  state_ = State::AwaitingPasswordVerdict;
  // The char version byte is joined to the string from WithLength: user "ab" and password "x" give
  // 1,2,'a','b',1,'x'.
  return ProxyStep::Send(kPasswordVersion + WithLength(user_) + WithLength(password_));
}

ProxyStep Socks5Tunnel::ConnectRequest() {
  state_ = State::AwaitingConnectReply;
  // Version, command and the reserved zero byte come first, then the address type and address, and
  // the port last.
  std::string request{kVersion, kConnect, 0};
  if (target_.sendName) {
    request += static_cast<char>(kAddressName);
    request += WithLength(target_.host);
  } else if (!target_.ipv6Address.empty()) {
    request += static_cast<char>(kAddressIPv6);
    // The IPv6 address is appended as held, with no length prefix.
    request += target_.ipv6Address;
  } else {
    request += static_cast<char>(kAddressIPv4);
    request += AddressBytes(target_.address);
  }
  return ProxyStep::Send(request + PortBytes(target_.port));
}

bool Socks5Tunnel::CredentialsTooLong() const { return TooLong(user_) || TooLong(password_); }

// This number tells a request that was never sent apart from a proxy refusal, which Fail reports
// as kErrProxyRefused.
ProxyStep Socks5Tunnel::FieldTooLong() {
  state_ = State::Done;
  return ProxyStep::Fail(kErrNameTooLong, std::string(kFieldTooLong));
}

ProxyStep Socks5Tunnel::Fail(std::string_view description) {
  state_ = State::Done;
  return ProxyStep::Fail(kErrProxyRefused, std::string(description));
}

}  // namespace netcourier
