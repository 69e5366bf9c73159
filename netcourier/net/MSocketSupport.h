// MSocketSupport: the thread's socket notification service. It starts the socket
// library, owns the hidden window that receives socket notifications and completed host
// lookups, keeps the registries that lead a socket handle or a lookup back to its
// CSocket, and routes each notification to that object.
//
// All state is per thread. The registries hold plain addresses and never keep an object
// alive: a CSocket unregisters its socket and detaches its lookups when it ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/loop/MessageLoop.h"
#include "platform/net/HostLookup.h"

namespace netcourier {
class CSocket;
}

namespace MSocketSupport {

using netcourier::CSocket;

// Starts the library for this thread when needed; the largest datagram size, 0 on failure.
int32_t InitWinsockService();
// Stops the library when no socket is registered.
void CleanupWinsock();

// On false, the current error (platform::Err()) describes the failure.
bool RegisterSocket(int32_t lngSocketHandle, CSocket* lngObjectPointer);
bool UnregisterSocket(int32_t lngSocketHandle);
bool IsSocketRegistered(int32_t lngSocketHandle);

// Starts an asynchronous lookup; its task handle, or 0 (the current error tells why).
int32_t ResolveHost(std::string_view strHostAddress, CSocket* lngObjectPointer,
                    platform::net::LookupFamilies families = platform::net::LookupFamilies::Both);
// Forgets every lookup of the object, so that their completions are ignored.
void DetachLookups(CSocket* lngObjectPointer);

intptr_t WindowProc(platform::WindowHandle hwnd, platform::MessageId uMsg, uintptr_t wParam, intptr_t lParam);

std::string GetErrorDescription(int32_t lngErrorCode);

int32_t HiWord(int32_t lngValue);
int32_t LoWord(int32_t lngValue);
int32_t IntegerToUnsigned(int16_t Value);
int16_t UnsignedToInteger(int32_t Value);
std::string StringFromPointer(const char* lPointer);
CSocket* SocketObjectFromPointer(uintptr_t lngPointer);

// Dispatches every waiting message of the thread; never waits.
void PumpMessages();

// The module state, read by the socket object and by tests.
platform::WindowHandle MessageWindow();
platform::MessageId WinsockMessageId();
platform::MessageId ResolveMessageId();
bool WinsockStarted();
int32_t MaxUdpDatagram();
size_t RegisteredSocketCount();
size_t PendingLookupCount();

}  // namespace MSocketSupport
