/*
 * Bridges the socket library's window notifications to CSocket objects, with every piece of state
 * per thread. InitWinsockService starts the library once and registers the two message ids; until
 * then both ids are 0. RegisterSocket creates the hidden window on demand, maps the handle to the
 * object's address and asks the library to post that socket's events there. ResolveHost starts
 * lookups that complete on the same window. WindowProc routes each message through the registries
 * to PostSocketEvent or PostGetHostEvent, and the last UnregisterSocket destroys the window. Most
 * entry points catch what is raised, log it through HuntERR31 and return 0 or false.
 */
#include "netcourier/net/MSocketSupport.h"

#include <array>
#include <memory>
#include <unordered_map>
#include <utility>

#include "errors/HuntERR31.h"
#include "netcourier/net/CSocket.h"
#include "netcourier/util/ComponentLog.h"
#include "netcourier/util/UtilErrors.h"
#include "platform/err/ErrObject.h"
#include "platform/net/HostLookup.h"
#include "platform/net/Winsock.h"

namespace MSocketSupport {
namespace {

namespace ws = platform::net;

constexpr int32_t kWinsockVersion11 = 0x0101;
// The events WSAAsyncSelect reports; each notification carries the event in the low word of lParam
// and an error in the high word.
constexpr int32_t kNotifiedEvents = ws::FD_READ | ws::FD_WRITE | ws::FD_ACCEPT | ws::FD_CONNECT | ws::FD_CLOSE;
constexpr size_t kMaxRegistryEntries = 100;  // a registration is refused above this
constexpr int32_t kErrKeyExists = 457;
// Reported by RegisterSocket when the message window cannot be created.
constexpr int32_t kErrCanceled = ws::WSAEINTR;

// Startup codes with a known text; any other code is raised with an empty description.
constexpr std::array<std::pair<int32_t, std::string_view>, 3> kStartupFailures{{
    {ws::WSAEINVAL, "The Windows Sockets version specified by the application is not supported by this DLL."},
    {ws::WSASYSNOTREADY, "The underlying network subsystem is not ready for network communication."},
    {ws::WSAVERNOTSUPPORTED,
     "The version of Windows Sockets API support requested is not provided by this "
     "particular Windows Sockets implementation."},
}};

// PreviousWindowProc is the window's procedure from before WindowProc replaced it; PassOn calls
// it, and DestroyWinsockMessageWindow restores it.
struct ModuleState {
  platform::WindowHandle MessageWindow = 0;
  platform::WindowProc PreviousWindowProc;
  platform::MessageId WinsockMessageId = 0;
  platform::MessageId ResolveMessageId = 0;
  bool WinsockStarted = false;
  int32_t MaxUdpDatagram = 0;
  // Empty when no socket is watched; the message window goes with the last entry.
  std::unordered_map<int32_t, uintptr_t> SocketRegistry;
  // One buffer per task, so a second lookup of the same object never reuses a busy one.
  std::unordered_map<ws::TaskHandle, std::shared_ptr<ws::HostEntry>> LookupBuffers;
  // Maps a task to the address of the object that asked; it has the same keys as LookupBuffers,
  // and RouteLookup and DetachLookups remove from both maps together.
  std::unordered_map<ws::TaskHandle, uintptr_t> LookupTasks;
};

ModuleState& State() {
  // thread_local: each thread has its own window, registries and started flag, so a socket
  // registered on one thread is unknown to another.
  thread_local ModuleState state;
  return state;
}

std::string_view LogFile() { return netcourier::ComponentLogFile(); }

std::string MessageName(std::string_view suffix) {
  return std::string(netcourier::ComponentName()) + std::string(suffix);
}

// The address as a decimal number, for the error log.
std::string AddressText(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }

// Clearing first keeps fields from an earlier error out of this one.
void SetCurrentError(int32_t number, std::string description, std::string source) {
  platform::ErrObject& err = platform::Err();
  err.Clear();
  err.Number = number;
  err.Description = std::move(description);
  err.Source = std::move(source);
}

// Puts WindowProc in place of the new window's procedure and keeps the previous one; it returns 0
// on failure, and RegisterSocket reports that as canceled.
platform::WindowHandle CreateWinsockMessageWindow() {
  platform::WindowHandle result = 0;
  try {
    platform::ErrorSteps step;
    step = 10;
    platform::WindowHandle window = platform::CreateMessageWindow("SOCKET_WINDOW");
    step = 20;
    if (window != 0) {
      State().PreviousWindowProc = platform::SetWindowProc(window, &WindowProc);
      result = window;
    }
  } catch (...) {
    HuntERR31::ErrorInExit("MSocketSupport.CreateWinsockMessageWindow", {}, LogFile());
  }
  return result;
}

bool DestroyWinsockMessageWindow() {
  ModuleState& state = State();
  // Restores the previous procedure and clears the stored copy, so PassOn returns 0 afterwards.
  platform::SetWindowProc(state.MessageWindow, std::exchange(state.PreviousWindowProc, {}));
  bool destroyed = platform::DestroyWindow(state.MessageWindow);
  state.MessageWindow = 0;
  return destroyed;
}

// Messages the module does not handle go to the previous procedure, or return 0 when there is
// none.
intptr_t PassOn(platform::WindowHandle hwnd, platform::MessageId uMsg, uintptr_t wParam, intptr_t lParam) {
  const platform::WindowProc& previous = State().PreviousWindowProc;
  return previous ? previous(hwnd, uMsg, wParam, lParam) : 0;
}

void RouteLookup(ws::TaskHandle task, intptr_t lParam) {
  ModuleState& state = State();
  // The high word of lParam is the lookup's error; 0 means the buffer holds the answer.
  int32_t error = HiWord(static_cast<int32_t>(lParam));
  const auto found = state.LookupTasks.find(task);
  // The socket that asked was released meanwhile: its answer has no one to go to.
  if (found == state.LookupTasks.end()) return;
  uintptr_t owner = found->second;
  // A copy of the shared pointer, so the buffer outlives the erase below.
  std::shared_ptr<ws::HostEntry> buffer = state.LookupBuffers.at(task);
  // The entries go before the object is called: its handler may start the next lookup.
  state.LookupBuffers.erase(task);
  state.LookupTasks.erase(task);
  CSocket* socket = SocketObjectFromPointer(owner);
  if (error != 0) {
    // On failure the object gets task 0 and an empty name along with the error.
    socket->PostGetHostEvent(0, 0, "", error);
  } else {
    socket->PostGetHostEvent(task, buffer->addresses, buffer->officialName, 0);
  }
}

}  // namespace

int32_t InitWinsockService() {
  int32_t result = 0;
  try {
    platform::ErrorSteps step;
    ModuleState& state = State();
    step = 10;
    // A second call on the same thread returns the stored size without restarting the library.
    if (state.WinsockStarted) return state.MaxUdpDatagram;
    step = 20;
    ws::WSAData data;
    int32_t code = ws::WSAStartup(kWinsockVersion11, data);
    step = 30;
    // A failed startup raises, which the catch below logs; the result stays 0 and WinsockStarted
    // stays false.
    if (code != 0) {
      std::string_view description;
      for (const auto& [failure, text] : kStartupFailures) {
        if (failure == code) description = text;
      }
      platform::Raise(code, "MSocketSupport.InitWinsockService", std::string(description));
    }
    step = 40;
    state.WinsockStarted = true;
    state.MaxUdpDatagram = data.maxUdpDatagram;
    result = state.MaxUdpDatagram;
    step = 50;
    // The names come from the component's name, so both ids are shared by every window that
    // registers the same name.
    state.ResolveMessageId = platform::RegisterWindowMessage(MessageName(".ResolveMessage"));
    state.WinsockMessageId = platform::RegisterWindowMessage(MessageName(".WinsockMessage"));
  } catch (...) {
    HuntERR31::ErrorInExit("MSocketSupport.InitWinsockService", {}, LogFile());
  }
  return result;
}

void CleanupWinsock() {
  try {
    platform::ErrorSteps step;
    ModuleState& state = State();
    step = 10;
    // The library stays started while any socket is registered; in that case the call does
    // nothing.
    if (state.SocketRegistry.empty() && state.WinsockStarted) {
      ws::WSACleanup();
      state.WinsockStarted = false;
    }
  } catch (...) {
    HuntERR31::ErrorInExit("MSocketSupport.CleanupWinsock", {}, LogFile());
  }
}

bool RegisterSocket(int32_t lngSocketHandle, CSocket* lngObjectPointer) {
  bool result = false;
  try {
    platform::ErrorSteps step;
    ModuleState& state = State();
    step = 10;
    // The window is made on the first registration, and again after the last unregistration
    // destroyed it.
    if (state.MessageWindow == 0) state.MessageWindow = CreateWinsockMessageWindow();
    if (state.MessageWindow == 0) {
      SetCurrentError(kErrCanceled, "The operation was canceled.", "MSocketSupport.RegisterSocket");
      return false;
    }
    step = 20;
    if (state.SocketRegistry.size() > kMaxRegistryEntries) {
      platform::Raise(netcourier::kTooManyNumber, "MSocketSupport.RegisterSocket", "Too many sockets");
    }
    step = 30;
    // A handle that is already registered raises 457 and leaves its existing mapping as it was.
    if (!state.SocketRegistry.emplace(lngSocketHandle, reinterpret_cast<uintptr_t>(lngObjectPointer)).second) {
      platform::Raise(kErrKeyExists, "MSocketSupport.RegisterSocket",
                      "This key is already associated with an element of this collection");
    }
    step = 40;
    // From here on, the socket's events arrive as WinsockMessageId with the handle in wParam.
    if (ws::WSAAsyncSelect(lngSocketHandle, state.MessageWindow, state.WinsockMessageId, kNotifiedEvents) == 0) {
      return true;
    }
    step = 50;
    int32_t code = ws::WSAGetLastError();
    // The entry goes again, so a handle that cannot be watched is never routed to.
    state.SocketRegistry.erase(lngSocketHandle);
    SetCurrentError(code, GetErrorDescription(code), "MSocketSupport.RegisterSocket");
  } catch (...) {
    HuntERR31::ErrorInExit("MSocketSupport.RegisterSocket(lngSocketHandle,lngObjectPointer)",
                           {lngSocketHandle, AddressText(lngObjectPointer)}, LogFile());
  }
  return result;
}

// Returns false on an empty registry or an invalid handle; otherwise true while other sockets
// remain, or else whether the window was destroyed.
bool UnregisterSocket(int32_t lngSocketHandle) {
  ModuleState& state = State();
  if (state.SocketRegistry.empty() || lngSocketHandle == ws::INVALID_SOCKET) return false;
  try {
    // Notifications stop before the entry goes; any already posted reach WindowProc, which finds
    // no entry and passes them on.
    ws::WSAAsyncSelect(lngSocketHandle, 0, 0, 0);
    state.SocketRegistry.erase(lngSocketHandle);
    if (!state.SocketRegistry.empty()) return true;
    return DestroyWinsockMessageWindow();
  } catch (...) {
    return false;
  }
}

int32_t ResolveHost(std::string_view strHostAddress, CSocket* lngObjectPointer, ws::LookupFamilies families) {
  int32_t result = 0;
  try {
    platform::ErrorSteps step;
    ModuleState& state = State();
    step = 10;
    // The library writes the answer into this buffer, which the module keeps until the lookup
    // completes or is detached.
    auto buffer = std::make_shared<ws::HostEntry>();
    step = 20;
    ws::TaskHandle task =
        ws::WSAAsyncGetHostByName(state.MessageWindow, state.ResolveMessageId, strHostAddress, buffer, families);
    step = 30;
    if (task != 0) {
      state.LookupBuffers.emplace(task, std::move(buffer));
      state.LookupTasks.emplace(task, reinterpret_cast<uintptr_t>(lngObjectPointer));
      return task;
    }
    step = 40;
    int32_t code = ws::WSAGetLastError();
    SetCurrentError(code, GetErrorDescription(code), "MSocketSupport.ResolveHost");
  } catch (...) {
    HuntERR31::ErrorInExit("MSocketSupport.ResolveHost(strHostAddress,lngObjectPointer)",
                           {std::string(strHostAddress), AddressText(lngObjectPointer)}, LogFile());
  }
  return result;
}

void DetachLookups(CSocket* lngObjectPointer) {
  ModuleState& state = State();
  auto owner = reinterpret_cast<uintptr_t>(lngObjectPointer);
  // Cancels each pending request of the object and drops both of its entries, so a completion
  // already posted finds no entry in RouteLookup.
  std::erase_if(state.LookupTasks, [&state, owner](const auto& entry) {
    if (entry.second != owner) return false;
    ws::WSACancelAsyncRequest(entry.first);
    state.LookupBuffers.erase(entry.first);
    return true;
  });
}

intptr_t WindowProc(platform::WindowHandle hwnd, platform::MessageId uMsg, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  try {
    platform::ErrorSteps step;
    ModuleState& state = State();
    step = 10;
    if (uMsg == state.WinsockMessageId) {
      auto handle = static_cast<int32_t>(wParam);
      // Notifications for handles that are no longer registered go to the previous procedure
      // instead of to an object.
      if (!IsSocketRegistered(handle)) return PassOn(hwnd, uMsg, wParam, lParam);
      step = 20;
      CSocket* socket = SocketObjectFromPointer(state.SocketRegistry.at(handle));
      auto event = static_cast<int32_t>(lParam);
      socket->PostSocketEvent(LoWord(event), HiWord(event));
      return 0;
    }
    step = 30;
    if (uMsg == state.ResolveMessageId) {
      RouteLookup(static_cast<ws::TaskHandle>(wParam), lParam);
      return 0;
    }
    step = 40;
    result = PassOn(hwnd, uMsg, wParam, lParam);
  } catch (...) {
    HuntERR31::ErrorInExit(
        "MSocketSupport.WindowProc(hwnd,uMsg,wParam,lParam)",
        {std::to_string(hwnd), static_cast<int32_t>(uMsg), std::to_string(wParam), std::to_string(lParam)}, LogFile());
  }
  return result;
}

bool IsSocketRegistered(int32_t lngSocketHandle) { return State().SocketRegistry.contains(lngSocketHandle); }

std::string GetErrorDescription(int32_t lngErrorCode) { return std::string(ws::WinsockErrorText(lngErrorCode)); }

// Shifting as unsigned keeps the sign from spreading: 0x00050020 gives 5, and -1 gives 65535.
int32_t HiWord(int32_t lngValue) { return static_cast<int32_t>(static_cast<uint32_t>(lngValue) >> 16); }

// Example: 0x00050020 gives 32.
int32_t LoWord(int32_t lngValue) { return lngValue & 0xFFFF; }

// Reads a 16-bit value as unsigned: -1 gives 65535, and 100 stays 100.
int32_t IntegerToUnsigned(int16_t Value) { return Value < 0 ? Value + 65536 : Value; }

// The inverse: 65535 gives -1 and 32768 gives -32768; a value outside 0..65535 raises an overflow,
// which is logged, and the result is 0.
int16_t UnsignedToInteger(int32_t Value) {
  int16_t result = 0;
  try {
    platform::ErrorSteps step;
    step = 10;
    if (Value < 0 || Value > 65535) platform::Raise(platform::kErrOverflow, "MSocketSupport.UnsignedToInteger");
    step = 20;
    result = static_cast<int16_t>(Value > 32767 ? Value - 65536 : Value);
  } catch (...) {
    HuntERR31::ErrorInExit("MSocketSupport.UnsignedToInteger(Value)", Value, LogFile());
  }
  return result;
}

std::string StringFromPointer(const char* lPointer) { return lPointer ? std::string(lPointer) : std::string(); }

// Turns back the address that RegisterSocket and ResolveHost stored; the object must still exist
// when this is called.
CSocket* SocketObjectFromPointer(uintptr_t lngPointer) { return reinterpret_cast<CSocket*>(lngPointer); }

void PumpMessages() { platform::PumpMessages(); }

platform::WindowHandle MessageWindow() { return State().MessageWindow; }
platform::MessageId WinsockMessageId() { return State().WinsockMessageId; }
platform::MessageId ResolveMessageId() { return State().ResolveMessageId; }
bool WinsockStarted() { return State().WinsockStarted; }
int32_t MaxUdpDatagram() { return State().MaxUdpDatagram; }
size_t RegisteredSocketCount() { return State().SocketRegistry.size(); }
size_t PendingLookupCount() { return State().LookupTasks.size(); }

}  // namespace MSocketSupport
