/*
 * Drives a proxy conversation with fuzz bytes and checks every step against the rules the socket
 * relies on, aborting on a breach.
 */
#include "fuzz/ProxyReplies.h"

#include <string>

#include "fuzz/FuzzInput.h"

namespace fuzzing {

using netcourier::ProxyStep;

ProxyInput SplitProxyInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = AsText(data, size);
  // Inputs under two bytes give no choices and no replies.
  if (bytes.size() < 2) return {0, 0, {}};
  return {static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]), bytes.substr(2)};
}

namespace {

// Checks one step against what the socket relies on; true once the conversation has its verdict.
bool CheckStep(const ProxyStep& step, bool decided) {
  // Once TunnelReady or Failed has come, only NeedMore may follow.
  Expect(!decided || step.kind == ProxyStep::Kind::NeedMore, "a step after the verdict");
  if (step.kind == ProxyStep::Kind::Send) Expect(!step.bytes.empty(), "an empty request");
  if (step.kind == ProxyStep::Kind::Failed) Expect(!step.description.empty(), "a failure without a text");
  return decided || step.kind == ProxyStep::Kind::TunnelReady || step.kind == ProxyStep::Kind::Failed;
}

}  // namespace

void FeedReplies(netcourier::ProxyConversation& conversation, const ProxyInput& input) {
  // A conversation whose first step sends nothing is fed no replies.
  if (conversation.Start().kind != ProxyStep::Kind::Send) return;
  std::string received;
  bool decided = false;
  for (const std::string_view piece : Pieces(input.replies, input.pieceSize)) {
    received.append(piece);
    const size_t before = received.size();
    decided = CheckStep(conversation.Receive(received, false), decided);
    // Receive may consume the buffer but never add to it.
    Expect(received.size() <= before, "a reply that grew while it was read");
  }
  // The final call, with true, reports the close, and its step is checked like the others.
  CheckStep(conversation.Receive(received, true), decided);
}

}  // namespace fuzzing
