// The calling thread's sockets: descriptor and notification state behind each handle.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/net/ConnectRace.h"
#include "platform/net/Winsock.h"

namespace platform::net::detail {

// Racing: the socket's own descriptor waits while a ConnectRace tries the addresses.
enum class Phase { Idle, Connecting, Racing, Connected, Listening, Datagram };

struct SocketEntry {
  int fd = -1;
  Phase phase = Phase::Idle;
  AddressFamily family = AddressFamily::IPv4;
  bool bound = false;  // bound, or given a local address by a first datagram
  WindowHandle window = 0;
  MessageId message = 0;
  int32_t mask = 0;
  bool readArmed = true;
  bool acceptArmed = true;
  bool writeArmed = false;
  bool closeSent = false;
  uint32_t watched = 0;       // epoll events currently watched
  bool unwantedSeen = false;  // an unwanted event fired once since the last notice
  std::unique_ptr<ConnectRace> race{};
};

SocketEntry* FindSocket(SOCKET s);
SOCKET AddSocket(int fd, Phase phase, AddressFamily family = AddressFamily::IPv4);
void RemoveSocket(SOCKET s);

// Brings the descriptor's watched events in line with the entry's state; events no
// longer wanted are dropped only when asked (once they have fired unwanted).
void Rewatch(SOCKET s, SocketEntry& entry, bool dropUnwanted = false);

// A connect ended with `error` (0: connected): the phase follows, FD_CONNECT is posted,
// and FD_WRITE after a success.
void ReportConnect(SOCKET s, SocketEntry& entry, int32_t error);

}  // namespace platform::net::detail
