#include "netcourier/net/SocketConnection.h"

#include "netcourier/net/CSocket.h"

namespace netcourier {

std::shared_ptr<SocketConnection> SocketConnection::Create(std::shared_ptr<CSocket> socket) {
  std::shared_ptr<SocketConnection> connection(new SocketConnection(std::move(socket)));
  connection->socket_->Advise(
      std::shared_ptr<CSocketEvents>(connection, static_cast<CSocketEvents*>(connection.get())));
  return connection;
}

void SocketConnection::Open(const std::string& host, int32_t port) {
  held_ = false;
  socket_->Connect(host, port);
}

bool SocketConnection::IsOpen() const { return socket_->State() == static_cast<int32_t>(SocketState::Connected); }

bool SocketConnection::Send(std::string bytes) { return socket_->sendData(platform::com::Variant(std::move(bytes))); }

bool SocketConnection::SendBytes(std::string_view bytes) { return socket_->SendBytes(bytes); }

// The socket shuts down for sending while it stands, and closes for good when asked again.
void SocketConnection::Close() {
  if (socket_->State() != static_cast<int32_t>(SocketState::Closed)) socket_->CloseSocket();
}

void SocketConnection::OnConnect() {
  Raise([](ConnectionEvents& l) { l.OnOpened(); });
}

// What waited in the socket while held comes now.
void SocketConnection::HoldReading(bool hold) {
  const bool release = held_ && !hold;
  held_ = hold;
  if (release) Deliver(0);
}

void SocketConnection::OnDataArrival(int32_t bytesTotal) {
  if (!held_) Deliver(bytesTotal);
}

// All that arrived is taken at once, so the socket reads on as fast as this listener takes.
void SocketConnection::Deliver(int32_t bytesTotal) {
  platform::com::Variant data;
  socket_->GetData(data, kGetDataAsText, bytesTotal);
  const std::string* text = data.Get<std::string>();
  if (!text || text->empty()) return;
  const std::string_view bytes(*text);
  Raise([bytes](ConnectionEvents& l) { l.OnDataArrived(bytes); });
}

void SocketConnection::OnSendComplete() {
  Raise([](ConnectionEvents& l) { l.OnSendDone(); });
}

void SocketConnection::OnClose() {
  Raise([](ConnectionEvents& l) { l.OnClosed(); });
}

void SocketConnection::OnError(int16_t Number, std::string& Description, int32_t, const std::string&,
                               const std::string&, int32_t, bool&) {
  Raise([&](ConnectionEvents& l) { l.OnFailed(Number, Description); });
}

}  // namespace netcourier
