// Happy Eyeballs (RFC 8305) for a stream socket given several addresses of a name: the
// first (IPv6 when the name has one) is tried at once, the next one 250 ms later or as
// soon as every attempt under way has failed, and so on down the list. The first
// connection made becomes the socket's descriptor and the others are closed; when all
// fail, the connect notification carries the last failure. A time-out is the caller's:
// closing the socket ends the race.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/net/SocketAddress.h"

namespace platform::net::detail {

using SOCKET = int32_t;

// The wait before the next address is tried while earlier attempts are still pending.
inline constexpr uint32_t kConnectionAttemptDelayMs = 250;

class ConnectRace {
 public:
  ConnectRace(SOCKET socket, std::vector<SocketAddress> candidates);
  // Closes every attempt still under way and stops the delay.
  ~ConnectRace();
  ConnectRace(const ConnectRace&) = delete;
  ConnectRace& operator=(const ConnectRace&) = delete;

  // Starts the first attempt; false (errno tells why) when no address could even be tried.
  bool Start();

 private:
  struct Attempt {
    int fd;
    AddressFamily family;
  };

  bool StartNext();
  void OnAttemptReady(int fd);
  void OnDelay();
  void CloseAttempt(int fd);
  // The socket's race ends here: the winner (fd -1: none) goes to the socket, this object is freed.
  void End(int winnerFd, AddressFamily family, int32_t error);

  SOCKET socket_;
  std::vector<SocketAddress> candidates_;
  size_t next_ = 0;
  std::vector<Attempt> attempts_;
  uint32_t delayTimer_ = 0;
  int lastErrno_ = 0;
};

}  // namespace platform::net::detail
