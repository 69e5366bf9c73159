// The calling thread's sockets: descriptor and notification state behind each handle.
#pragma once

#include <cstdint>

#include "platform/net/Winsock.h"

namespace platform::net::detail {

enum class Phase { Idle, Connecting, Connected, Listening, Datagram };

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
};

SocketEntry* FindSocket(SOCKET s);
SOCKET AddSocket(int fd, Phase phase, AddressFamily family = AddressFamily::IPv4);
void RemoveSocket(SOCKET s);

// Brings the descriptor's watched events in line with the entry's state; events no
// longer wanted are dropped only when asked (once they have fired unwanted).
void Rewatch(SOCKET s, SocketEntry& entry, bool dropUnwanted = false);

}  // namespace platform::net::detail
