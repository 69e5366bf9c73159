// The bottom layer of a connection: a CSocket presented as a Connection (with the proxy
// tunnel the socket builds itself when UseProxy asks for one).
#pragma once

#include <memory>

#include "netcourier/net/CSocketEvents.h"
#include "netcourier/net/Connection.h"

namespace netcourier {

class CSocket;

class SocketConnection final : public Connection,
                               private CSocketEvents,
                               public std::enable_shared_from_this<SocketConnection> {
 public:
  // The socket comes configured (time-out, proxy) and not yet connected.
  static std::shared_ptr<SocketConnection> Create(std::shared_ptr<CSocket> socket);

  void Open(const std::string& host, int32_t port) override;
  bool IsOpen() const override;
  bool Send(std::string bytes) override;
  bool SendBytes(std::string_view bytes) override;
  void Close() override;
  // The held data wait in the socket, which stops reading once it holds its buffer's size.
  void HoldReading(bool hold) override;

 private:
  explicit SocketConnection(std::shared_ptr<CSocket> socket) : socket_(std::move(socket)) {}

  void Deliver(int32_t bytesTotal);
  void OnConnect() override;
  void OnDataArrival(int32_t bytesTotal) override;
  void OnSendComplete() override;
  void OnClose() override;
  void OnError(int16_t Number, std::string& Description, int32_t Scode, const std::string& Source,
               const std::string& HelpFile, int32_t HelpContext, bool& CancelDisplay) override;

  std::shared_ptr<CSocket> socket_;
  bool held_ = false;
};

}  // namespace netcourier
