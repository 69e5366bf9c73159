// The Windows Sockets 1.1 calls the socket layer makes, on non-blocking BSD sockets.
//
// Handles are small numbers of this layer, never reused within a thread, so a
// notification still queued for a closed socket cannot reach a newer one. A socket
// belongs to the thread that made it, as do its notifications. Every call records the
// Winsock code of its failure (WSAGetLastError) and the errno behind it (LastDllError).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/loop/MessageLoop.h"
#include "platform/net/SocketAddress.h"
#include "platform/net/WinsockErrors.h"

namespace platform::net {

using SOCKET = int32_t;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int32_t SOCKET_ERROR = -1;

// Notification events of WSAAsyncSelect (the low word of lParam).
inline constexpr int32_t FD_READ = 1;
inline constexpr int32_t FD_WRITE = 2;
inline constexpr int32_t FD_ACCEPT = 8;
inline constexpr int32_t FD_CONNECT = 16;
inline constexpr int32_t FD_CLOSE = 32;

enum class SocketKind { Stream, Datagram };
enum class ShutdownHow { Receive, Send, Both };

struct WSAData {
  uint16_t version = 0;
  uint16_t maxUdpDatagram = 0;
};

int32_t WSAStartup(uint16_t versionRequested, WSAData& data);
int32_t WSACleanup();

// An IPv4 socket; the first connect, bind or datagram to an IPv6 address makes it one of
// that family (a bound or connected socket keeps the family it has).
SOCKET socket(SocketKind kind);
int32_t closesocket(SOCKET s);
// A connect in progress fails with WSAEWOULDBLOCK; FD_CONNECT reports how it ended.
int32_t connect(SOCKET s, const SocketAddress& to);
// A stream socket given several addresses (each with its port) connects by Happy Eyeballs
// (ConnectRace.h); it fails with WSAEWOULDBLOCK too, and one FD_CONNECT tells how it ended.
int32_t connect(SOCKET s, std::span<const SocketAddress> candidates);
int32_t bind(SOCKET s, const SocketAddress& local);
int32_t listen(SOCKET s, int32_t backlog);
SOCKET accept(SOCKET s, SocketAddress* peer);
int32_t shutdown(SOCKET s, ShutdownHow how);

// Byte counts or SOCKET_ERROR.
int32_t send(SOCKET s, std::span<const uint8_t> data);
int32_t recv(SOCKET s, std::span<uint8_t> buffer);
int32_t sendto(SOCKET s, std::span<const uint8_t> data, const SocketAddress& to);
int32_t recvfrom(SOCKET s, std::span<uint8_t> buffer, SocketAddress& from);

int32_t getsockname(SOCKET s, SocketAddress& local);
int32_t getpeername(SOCKET s, SocketAddress& peer);
int32_t SetBroadcast(SOCKET s, bool on);
int32_t GetBroadcast(SOCKET s, bool& on);
int32_t GetReceiveBufferSize(SOCKET s, int32_t& size);
int32_t GetSocketKind(SOCKET s, SocketKind& kind);

// Asks for `message` to be posted to `window` for the events in `eventMask`, with the
// handle as wParam and event | error << 16 as lParam. A mask of 0 stops notifications.
int32_t WSAAsyncSelect(SOCKET s, WindowHandle window, MessageId message, int32_t eventMask);

// A strictly dotted IPv4 address ("a.b.c.d") in network byte order.
std::optional<uint32_t> inet_addr(std::string_view dotted);
std::string inet_ntoa(uint32_t address);

}  // namespace platform::net
