// The SecureProtocol setting of a request: which channel an https address goes through.
#pragma once

#include <optional>
#include <string>

namespace netcourier {

enum class SecureChannelKind { Tls, Ssl2 };

// The text as the host set it, read back unchanged, and the channel it names in any letter
// case ("TLS" or "SSL2"); none for a text that names no channel, which fails a secure request
// as it starts.
class SecureProtocolSetting {
 public:
  explicit SecureProtocolSetting(std::string text);

  const std::string& Text() const { return text_; }
  std::optional<SecureChannelKind> Channel() const { return channel_; }

 private:
  std::string text_;
  std::optional<SecureChannelKind> channel_;
};

}  // namespace netcourier
