// The events a CSocket raises, with empty defaults; a listener overrides what it handles.
#pragma once

#include <cstdint>
#include <string>

namespace netcourier {

struct CSocketEvents {
  virtual ~CSocketEvents() = default;
  virtual void OnClose() {}
  virtual void OnConnect() {}
  virtual void OnConnectionRequest(int32_t /*requestID*/) {}
  virtual void OnDataArrival(int32_t /*bytesTotal*/) {}
  virtual void OnError(int16_t /*Number*/, std::string& /*Description*/, int32_t /*Scode*/,
                       const std::string& /*Source*/, const std::string& /*HelpFile*/, int32_t /*HelpContext*/,
                       bool& /*CancelDisplay*/) {}
  virtual void OnSendComplete() {}
  virtual void OnSendProgress(int32_t /*bytesSent*/, int32_t /*bytesRemaining*/) {}
};

}  // namespace netcourier
