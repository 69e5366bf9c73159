// Drives one proxy conversation for whoever moves its bytes: the socket that tunnels by
// itself (CSocket with UseProxy) and the tunnel layer of a connection stack share it, so
// both make the same conversation, carry out its answers alike and report a step that
// raised under the same names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "netcourier/ProxyKind.h"
#include "netcourier/net/ProxyConversation.h"

namespace netcourier {

class cSecSequence;

inline constexpr std::string_view kConnectionTimeout = "Connection Timeout";

// Who speaks to the proxy: what a conversation of each kind needs besides the target.
struct ProxyParty {
  ProxyKind kind = ProxyKind::Direct;
  std::string agent;
  std::string user;
  std::string password;
  bool hasCredentials = false;
  std::shared_ptr<cSecSequence> sequence;  // the NTLM tokens
};

// What the driver asks of the side that moves the bytes.
struct TunnelSide {
  virtual ~TunnelSide() = default;
  virtual void SendToProxy(std::string bytes) = 0;
  // The proxy's reply was taken out of the received bytes; what is left is the target's.
  virtual void TunnelStands() = 0;
  virtual void TunnelFailed(int32_t number, std::string description) = 0;
};

class ProxyTunnelDriver {
 public:
  explicit ProxyTunnelDriver(TunnelSide& side) : side_(side) {}

  // Starts the conversation of the party's kind; a kind that has none asks the proxy nothing.
  void Begin(const ProxyParty& party, const TunnelTarget& target);
  // Hands the conversation what arrived; with `closed` the proxy has gone.
  void Take(std::string& received, bool closed);
  // After the report of a step that raised, the side still learns in one failure that the
  // attempt ended. The conversation is gone once it gave its outcome, so this cannot repeat one.
  void Abandon();
  // Ends the conversation without an outcome (a new attempt or a time-out).
  void Drop() { conversation_.reset(); }
  bool Running() const { return conversation_ != nullptr; }

 private:
  void CarryOut(ProxyStep step);

  TunnelSide& side_;
  std::unique_ptr<ProxyConversation> conversation_;
};

}  // namespace netcourier
