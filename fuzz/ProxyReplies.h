// What the proxy targets share: a proxy's replies fed to a conversation the way the
// socket feeds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "netcourier/net/ProxyConversation.h"

namespace fuzzing {

// The input's first byte holds the target's choices, its second the size of the pieces
// the replies arrive in (0: all at once); the rest is what the proxy sends.
struct ProxyInput {
  uint8_t choices = 0;
  size_t pieceSize = 0;
  std::string_view replies;
};
ProxyInput SplitProxyInput(const uint8_t* data, size_t size);

// Starts the conversation, then hands it each piece as it arrives (one Receive per
// arrival, as the socket calls it) and at the end the close.
void FeedReplies(netcourier::ProxyConversation& conversation, const ProxyInput& input);

}  // namespace fuzzing
