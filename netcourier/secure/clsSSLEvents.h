// The events of a secure channel (clsSSL and the TLS channel), with empty defaults.
#pragma once

#include <cstdint>
#include <string>

namespace netcourier {

struct clsSSLEvents {
  virtual ~clsSSLEvents() = default;
  // The handshake is done; application data can be sent.
  virtual void SSLConnect() {}
  // The channel was closed by CloseSSL, or by the server after the handshake.
  virtual void SSLClose() {}
  // All application data received so far that nobody took: a handler that empties the
  // argument takes the data, and later events carry only what came afterwards.
  virtual void SSLData(std::string& /*sData*/) {}
  // Once per channel: the handshake or the connection failed.
  virtual void SSLError(int16_t& /*Number*/, std::string& /*Description*/) {}
  virtual void SSLConnecting() {}
  // Before application data goes out; a handler may change it.
  virtual void SSLSendingData(std::string& /*sData*/) {}
};

}  // namespace netcourier
