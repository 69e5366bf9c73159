// Winsock error codes and their texts, and the mapping from the system's errno values.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::net {

inline constexpr int32_t WSAEINTR = 10004;
inline constexpr int32_t WSAEINVAL = 10022;
inline constexpr int32_t WSAEWOULDBLOCK = 10035;
inline constexpr int32_t WSAENOTSOCK = 10038;
inline constexpr int32_t WSAEOPNOTSUPP = 10045;
inline constexpr int32_t WSAEAFNOSUPPORT = 10047;
inline constexpr int32_t WSAEADDRNOTAVAIL = 10049;
inline constexpr int32_t WSAENOBUFS = 10055;
inline constexpr int32_t WSAENOTCONN = 10057;
inline constexpr int32_t WSASYSNOTREADY = 10091;
inline constexpr int32_t WSAVERNOTSUPPORTED = 10092;
inline constexpr int32_t WSANOTINITIALISED = 10093;
inline constexpr int32_t WSASYSCALLFAILURE = 10107;
inline constexpr int32_t WSAHOST_NOT_FOUND = 11001;
inline constexpr int32_t WSATRY_AGAIN = 11002;
inline constexpr int32_t WSANO_RECOVERY = 11003;
inline constexpr int32_t WSANO_DATA = 11004;

// The Winsock code for an errno value; 0 for 0.
int32_t WinsockErrorFromErrno(int errnoValue);

// The English text of a Winsock code; "Unknown error." for 0 and every code it lacks.
std::string_view WinsockErrorText(int32_t code);

// The calling thread's last Winsock error (WSAGetLastError), set by every socket call.
int32_t WSAGetLastError();
void WSASetLastError(int32_t code);

// Records errno of the call just made: the Winsock code and the platform's last error.
// Returns the Winsock code.
int32_t RecordErrno(int errnoValue);

}  // namespace platform::net
