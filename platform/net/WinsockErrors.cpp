/*
 * Translates between errno values and Winsock error codes through one table whose rows hold a
 * code, its English text and up to two errno counterparts. WinsockErrorFromErrno searches the rows
 * by errno and WinsockErrorText by code, both linearly. RecordErrno joins that translation to the
 * thread's last Winsock error and the platform's last error.
 */
#include "platform/net/WinsockErrors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <initializer_list>

#include "platform/err/ErrObject.h"

namespace platform::net {
namespace {

struct WinsockError {
  int32_t code;
  std::string_view text;
  std::array<int, 2> errnos;  // 0 where there is no (second) counterpart
};

// Rows with {0, 0} can be found by code for their text but never by errno, since
// WinsockErrorFromErrno returns 0 for errno 0 before searching.
constexpr std::array<WinsockError, 44> kErrors{{
    {WSAEINTR, "Interrupted function call.", {EINTR, ECANCELED}},
    {10013, "Permission denied.", {EACCES, EPERM}},
    {10014, "Bad address.", {EFAULT, 0}},
    {WSAEINVAL, "Invalid argument.", {EINVAL, 0}},
    {10024, "Too many open files.", {EMFILE, ENFILE}},
    {WSAEWOULDBLOCK, "Resource temporarily unavailable.", {EAGAIN, 0}},
    {10036, "Operation now in progress.", {EINPROGRESS, 0}},
    {10037, "Operation already in progress.", {EALREADY, 0}},
    {WSAENOTSOCK, "Socket operation on nonsocket.", {ENOTSOCK, EBADF}},
    {10039, "Destination address required.", {EDESTADDRREQ, 0}},
    {10040, "Message too long.", {EMSGSIZE, 0}},
    {10041, "Protocol wrong type for socket.", {EPROTOTYPE, 0}},
    {10042, "Bad protocol option.", {ENOPROTOOPT, 0}},
    {10043, "Protocol not supported.", {EPROTONOSUPPORT, 0}},
    {10044, "Socket type not supported.", {ESOCKTNOSUPPORT, 0}},
    {WSAEOPNOTSUPP, "Operation not supported.", {EOPNOTSUPP, 0}},
    {10046, "Protocol family not supported.", {EPFNOSUPPORT, 0}},
    {10047, "Address family not supported by protocol family.", {EAFNOSUPPORT, 0}},
    {10048, "Address already in use.", {EADDRINUSE, 0}},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address.", {EADDRNOTAVAIL, 0}},
    {10050, "Network is down.", {ENETDOWN, 0}},
    {10051, "Network is unreachable.", {ENETUNREACH, 0}},
    {10052, "Network dropped connection on reset.", {ENETRESET, 0}},
    {10053, "Software caused connection abort.", {ECONNABORTED, 0}},
    {10054, "Connection reset by peer.", {ECONNRESET, 0}},
    {WSAENOBUFS, "No buffer space available.", {ENOBUFS, ENOMEM}},
    {10056, "Socket is already connected.", {EISCONN, 0}},
    {WSAENOTCONN, "Socket is not connected.", {ENOTCONN, 0}},
    {10058, "Cannot send after socket shutdown.", {EPIPE, ESHUTDOWN}},
    {10060, "Connection timed out.", {ETIMEDOUT, 0}},
    {10061, "Connection refused.", {ECONNREFUSED, 0}},
    {10064, "Host is down.", {EHOSTDOWN, 0}},
    {10065, "No route to host.", {EHOSTUNREACH, 0}},
    {10067, "Too many processes.", {EUSERS, 0}},
    {WSASYSNOTREADY, "Network subsystem is unavailable.", {0, 0}},
    {WSAVERNOTSUPPORTED, "Winsock.dll version out of range.", {0, 0}},
    {WSANOTINITIALISED, "Successful WSAStartup not yet performed.", {0, 0}},
    {10101, "Graceful shutdown in progress.", {0, 0}},
    {WSASYSCALLFAILURE, "System call failure.", {0, 0}},
    {10109, "Class type not found.", {0, 0}},
    {WSAHOST_NOT_FOUND, "Host not found.", {0, 0}},
    {WSATRY_AGAIN, "Nonauthoritative host not found.", {0, 0}},
    {WSANO_RECOVERY, "This is a nonrecoverable error.", {0, 0}},
    {WSANO_DATA, "Valid name, no data record of requested type.", {0, 0}},
}};

// Kept per thread, so one thread's failures never show in another thread's WSAGetLastError.
thread_local int32_t lastWinsockError = 0;

}  // namespace

int32_t WinsockErrorFromErrno(int errnoValue) {
  if (errnoValue == 0) return 0;
  // Folding EWOULDBLOCK into EAGAIN lets the one EAGAIN row serve both; on Linux the two values
  // are equal anyway.
  if (errnoValue == EWOULDBLOCK) errnoValue = EAGAIN;
  // The first row whose errno pair holds the value wins: ENOMEM gives WSAENOBUFS, EBADF gives
  // WSAENOTSOCK, ECANCELED gives WSAEINTR, and ENOENT, found in no row, gives WSASYSCALLFAILURE.
  auto row = std::find_if(kErrors.begin(), kErrors.end(), [errnoValue](const WinsockError& e) {
    return e.errnos[0] == errnoValue || e.errnos[1] == errnoValue;
  });
  // An errno without a Winsock counterpart still fails the call; its own value stays
  // readable as the platform's last error.
  return row == kErrors.end() ? WSASYSCALLFAILURE : row->code;
}

std::string_view WinsockErrorText(int32_t code) {
  auto row = std::find_if(kErrors.begin(), kErrors.end(), [code](const WinsockError& e) { return e.code == code; });
  return row == kErrors.end() ? std::string_view("Unknown error.") : row->text;
}

int32_t WSAGetLastError() { return lastWinsockError; }
// Sets only the Winsock code and leaves the platform's last error as it was, so callers such as
// NotASocket set both.
void WSASetLastError(int32_t code) { lastWinsockError = code; }

int32_t RecordErrno(int errnoValue) {
  // Both errors are set together, so after RecordErrno(0) each reads 0.
  platform::SetLastDllError(errnoValue);
  lastWinsockError = WinsockErrorFromErrno(errnoValue);
  return lastWinsockError;
}

}  // namespace platform::net
