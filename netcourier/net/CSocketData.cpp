// CSocket: the send and receive paths.
#include <algorithm>
#include <memory>

#include "errors/HuntERR31.h"
#include "netcourier/net/CSocket.h"
#include "netcourier/net/MSocketSupport.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/com/ByteImage.h"
#include "platform/err/ErrObject.h"
#include "platform/net/Winsock.h"

namespace netcourier {

using platform::com::ByteArray;
using platform::com::Variant;
using platform::com::VarType;
namespace ws = platform::net;

namespace {

constexpr int32_t kErrWrongState = -25530;  // 40006 as a 16-bit number
constexpr std::string_view kWrongStateText =
    "Wrong protocol or connection state for the requested transaction or request.";
constexpr int32_t kVarTypeUserText = 64;

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The thread's sockets read into one space and append what came: growing RecvBuffer by a
// whole read's size first would write zeros over it for every read, and leave the caller's
// data with that much room.
std::span<uint8_t> ReadSpace(size_t size) {
  thread_local std::unique_ptr<uint8_t[]> space;
  thread_local size_t capacity = 0;
  if (capacity < size) {
    space = std::make_unique_for_overwrite<uint8_t[]>(size);
    capacity = size;
  }
  return {space.get(), size};
}

std::optional<int32_t> RequestedType(const Variant& varType) {
  if (varType.IsEmpty()) return static_cast<int32_t>(VarType::String);
  if (!varType.IsNumeric()) return std::nullopt;
  return varType.ToLong();
}

}  // namespace

bool CSocket::sendData(const Variant& varData) {
  KeepAlive self(*this);
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    if (protocol_ == SocketProtocol::Udp) {
      if (!SocketExists()) return false;
    } else if (socketHandle_ == -1) {
      RaiseError(kErrWrongState, std::string(kWrongStateText));
      return false;
    }
    step = 20;
    if (varData.Type() == VarType::String && varData.Get<std::string>()->empty()) return false;
    step = 30;
    // Text goes out as it is: one copy, where its byte image would take two.
    if (const std::string* text = varData.Get<std::string>()) {
      SendBuffer = *text;
    } else {
      const ByteArray bytes = platform::com::ByteImage(varData);
      SendBuffer.assign(bytes.begin(), bytes.end());
    }
    sendOffset_ = 0;
    IsSending = true;
    result = SendBufferedData();
  } catch (...) {
    // While a tunnel is built, the bytes sent are the proxy conversation with its credentials.
    HuntERR31::ErrorInExit("CSocket.SendData(varData)",
                           proxyDriver_.Running() ? HuntERR31::ArgList(HuntERR31::Secret()) : varData,
                           ComponentLogFile());
  }
  return result;
}

// Sends from bytes the caller keeps: on a connection the network mostly takes them all, and
// nothing is copied; a remainder waits in SendBuffer for FD_WRITE, as sendData's bytes do.
bool CSocket::SendBytes(std::string_view bytes) {
  KeepAlive self(*this);
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    if (socketHandle_ == -1 || protocol_ != SocketProtocol::Tcp) {
      RaiseError(kErrWrongState, std::string(kWrongStateText));
      return false;
    }
    if (bytes.empty()) return false;
    step = 20;
    IsSending = true;
    // Behind bytes that still wait these wait too: the wire keeps the order they were given in.
    if (!SendBuffer.empty()) {
      SendBuffer.append(bytes);
      return true;
    }
    step = 30;
    int32_t n = ws::send(socketHandle_, Bytes(bytes));
    if (n == ws::SOCKET_ERROR) {
      if (RaiseSendFailure()) return false;
      n = 0;
    }
    step = 40;
    SendBuffer.assign(bytes.substr(static_cast<size_t>(n)));
    sendOffset_ = 0;
    if (n > 0) AfterSend(n, SendBuffer.size());
    result = true;
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.SendBytes", {}, ComponentLogFile());
  }
  return result;
}

bool CSocket::SendBufferedData() {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    IsSending = true;
    int32_t n = 0;
    if (protocol_ == SocketProtocol::Tcp) {
      step = 20;
      n = ws::send(socketHandle_, Bytes(SendBuffer).subspan(sendOffset_));
    } else if (auto address = ws::SocketAddress::Parse(remoteHostIP_)) {
      step = 30;
      address->Port(static_cast<uint16_t>(MSocketSupport::UnsignedToInteger(remotePort_)));
      n = ws::sendto(socketHandle_, Bytes(SendBuffer).subspan(sendOffset_), *address);
    } else {
      step = 40;
      LookupPurpose = HostLookupPurpose::SendDatagram;
      LookupTask = MSocketSupport::ResolveHost(remoteHost_, this, LookupFamilies());
      if (LookupTask == 0) return false;  // the datagram stays buffered, without an event
    }
    step = 50;
    if (n == ws::SOCKET_ERROR) {
      RaiseSendFailure();
      return false;
    }
    step = 60;
    result = true;
    // What went out is skipped, not moved: a long buffer sent in many parts is never copied again.
    if (static_cast<size_t>(n) < SendBuffer.size() - sendOffset_) {
      sendOffset_ += static_cast<size_t>(n);
    } else {
      SendBuffer.clear();
      sendOffset_ = 0;
    }
    AfterSend(n, SendBuffer.size() - sendOffset_);
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.SendBufferedData", {}, ComponentLogFile());
  }
  return result;
}

// False when the network only had no room: what is left goes at FD_WRITE.
bool CSocket::RaiseSendFailure() {
  const int32_t code = ws::WSAGetLastError();
  if (code == ws::WSAEWOULDBLOCK) return false;
  // While the tunnel is built, any failed send means the proxy cannot be reached.
  if (proxyDriver_.Running()) {
    RaiseError(kErrProxyUnreachable, std::string(kProxyUnreachable));
  } else {
    RaiseSocketError(code);
  }
  return true;
}

void CSocket::AfterSend(int32_t sent, size_t remaining) {
  // Completion is reported from the notification path, like the network's own notices.
  if (remaining == 0) {
    platform::PostMessage(MSocketSupport::MessageWindow(), MSocketSupport::WinsockMessageId(),
                          static_cast<uintptr_t>(socketHandle_), ws::FD_WRITE);
  }
  const auto left = static_cast<int32_t>(remaining);
  RaiseEvent([sent, left](CSocketEvents& l) { l.OnSendProgress(sent, left); });
}

void CSocket::OnWriteEvent() {
  if (!SendBuffer.empty()) {
    SendBufferedData();
  } else if (IsSending) {
    IsSending = false;
    RaiseEvent([](CSocketEvents& l) { l.OnSendComplete(); });
  }
}

void CSocket::OnReadEvent() {
  if (CallerBufferFull()) {
    readPaused_ = true;  // no receive call: no further read notice until one is made
    return;
  }
  int32_t n = RecvDataToBuffer();
  bytesReceived_ += n;
  if (n > 0) AnnounceReceived();
}

// The caller's untaken data are held up to the socket's own receive buffer size, as the
// system would hold them; the rest waits in the network, whose flow control stops the
// sender, until GetData makes room. So a caller that has stopped taking (one that failed,
// or refused) does not make the socket keep all a server sends. The proxy's reply has its
// own cap, so this applies from the tunnel on.
bool CSocket::CallerBufferFull() const {
  return TunnelReady && RecvBuffer.size() >= static_cast<size_t>(std::max(RecvBufferSize, 1));
}

// The read notice that was left unserved is given again, as a receive call re-enables it.
void CSocket::ResumeReading() {
  if (!readPaused_ || CallerBufferFull() || socketHandle_ == -1) return;
  readPaused_ = false;
  platform::PostMessage(MSocketSupport::MessageWindow(), MSocketSupport::WinsockMessageId(),
                        static_cast<uintptr_t>(socketHandle_), ws::FD_READ);
}

// What has arrived goes to the caller, or to the tunnel while it is being set up.
void CSocket::AnnounceReceived() {
  auto total = static_cast<int32_t>(RecvBuffer.size());
  if (TunnelReady) {
    RaiseEvent([total](CSocketEvents& l) { l.OnDataArrival(total); });
  } else {
    ParseProxyEvent(total);
  }
}

int32_t CSocket::RecvDataToBuffer() {
  int32_t result = 0;
  try {
    platform::ErrorSteps step;
    step = 10;
    const std::span<uint8_t> space = ReadSpace(static_cast<size_t>(std::max(RecvBufferSize, 0)));
    int32_t n = 0;
    if (protocol_ == SocketProtocol::Tcp) {
      n = ws::recv(socketHandle_, space);
    } else {
      step = 20;
      ws::SocketAddress from;
      n = ws::recvfrom(socketHandle_, space, from);
      if (n != ws::SOCKET_ERROR) {
        remotePort_ = from.Port();
        remoteHostIP_ = from.Text();
        remoteHost_ = remoteHostIP_;
        remoteNameToResolve_ = from;
      }
    }
    step = 30;
    if (n > 0) RecvBuffer.append(reinterpret_cast<const char*>(space.data()), static_cast<size_t>(n));
    if (n == ws::SOCKET_ERROR) {
      // A read notice given again (ResumeReading) may find nothing waiting: no failure.
      const int32_t code = ws::WSAGetLastError();
      if (code != ws::WSAEWOULDBLOCK) RaiseSocketError(code);
      return 0;
    }
    result = n;
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.RecvDataToBuffer", {}, ComponentLogFile());
  }
  return result;
}

void CSocket::GetData(Variant& varData, const Variant& varType, const Variant& maxLen) {
  try {
    platform::ErrorSteps step;
    step = 10;
    RecvData(varData, false, varType, maxLen);
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.GetData(varData,varType,maxLen)", {varData, varType, maxLen}, ComponentLogFile());
  }
}

void CSocket::PeekData(Variant& varData, const Variant& varType, const Variant& maxLen) {
  try {
    platform::ErrorSteps step;
    step = 10;
    RecvData(varData, true, varType, maxLen);
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.PeekData(varData,varType,maxLen)", {varData, varType, maxLen}, ComponentLogFile());
  }
}

void CSocket::RecvData(Variant& varData, bool blnPeek, const Variant& varType, const Variant& maxLen) {
  try {
    platform::ErrorSteps step;
    step = 10;
    if (RecvBuffer.empty()) return;
    int32_t length = maxLen.IsEmpty() ? 0 : maxLen.ToLong();
    step = 20;
    std::string data;
    bool takesPart = length > 0 && static_cast<size_t>(length) < RecvBuffer.size();
    if (takesPart) {
      data = RecvBuffer.substr(0, static_cast<size_t>(length));
      if (!blnPeek) RecvBuffer.erase(0, static_cast<size_t>(length));
    } else if (blnPeek) {
      data = RecvBuffer;
    } else {
      data = std::move(RecvBuffer);
      RecvBuffer.clear();
    }
    step = 30;
    std::optional<int32_t> type = RequestedType(varType);
    if (type == kVarTypeUserText) type = static_cast<int32_t>(VarType::String);
    if (type == static_cast<int32_t>(VarType::String)) {
      varData = Variant(std::move(data));
    } else if (type) {
      // A fixed-size type with too few bytes reads them as if zeros followed.
      if (auto value = platform::com::FromByteImage(static_cast<VarType>(*type), Bytes(data))) {
        varData = std::move(*value);
      }
    }
    step = 40;
    bytesReceived_ = static_cast<int32_t>(RecvBuffer.size());
    ResumeReading();
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.RecvData(varData,blnPeek,varType,maxLen)", {varData, blnPeek, varType, maxLen},
                           ComponentLogFile());
  }
}

}  // namespace netcourier
