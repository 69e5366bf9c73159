#include "tools/netcourier/DemoServer.h"

#include <algorithm>

#include "netcourier/net/CSocket.h"
#include "platform/com/Variant.h"

namespace netcourier_cli {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

// The listening socket's events: a failed bind, and each connection to take over.
class DemoServer::Listener : public netcourier::CSocketEvents {
 public:
  explicit Listener(DemoServer& server) : server_(server) {}
  // OnError sets this during Bind or Listen; Listen reads it after each of those steps.
  bool failed = false;

  void OnConnectionRequest(int32_t requestID) override { server_.Accept(requestID); }
  void OnError(int16_t, std::string&, int32_t, const std::string&, const std::string&, int32_t, bool&) override {
    failed = true;
  }

 private:
  DemoServer& server_;
};

// One accepted connection: read the request, send the reply, close when it is out.
class DemoServer::Connection : public netcourier::CSocketEvents {
 public:
  Connection(DemoServer& server, std::shared_ptr<netcourier::CSocket> socket)
      : server_(server), socket_(std::move(socket)) {}

  void OnDataArrival(int32_t bytesTotal) override {
    platform::com::Variant data;
    socket_->GetData(data, static_cast<int32_t>(platform::com::VarType::String), bytesTotal);
    // Data that does not arrive as a string is skipped, and request_ keeps whatever came before
    // it.
    if (const auto* text = data.Get<std::string>()) request_ += *text;
    // replied_ stops a second reply if more bytes arrive after the end of the head. Any request
    // body is never read.
    if (!replied_ && request_.find(kHeadEnd) != std::string::npos) {
      replied_ = true;
      socket_->sendData(server_.ReplyTo(request_));
    }
  }
  // Closing only after the send completes lets the whole reply, body included, go out first.
  void OnSendComplete() override { socket_->CloseSocket(); }
  void OnClose() override { server_.Forget(this); }
  void OnError(int16_t, std::string&, int32_t, const std::string&, const std::string&, int32_t, bool&) override {
    socket_->CloseSocket();
    server_.Forget(this);
  }

 private:
  DemoServer& server_;
  std::shared_ptr<netcourier::CSocket> socket_;
  std::string request_;
  bool replied_ = false;
};

std::shared_ptr<DemoServer> DemoServer::Start(std::map<std::string, Resource> resources) {
  // This uses new rather than make_shared because the constructor is private.
  std::shared_ptr<DemoServer> server(new DemoServer());
  server->resources_ = std::move(resources);
  server->listener_ = std::make_shared<Listener>(*server);
  return server->Listen() ? server : nullptr;
}

DemoServer::~DemoServer() {
  if (listening_) listening_->CloseSocket();
}

// Port 0: the system chooses a free one, which LocalPort then names.
bool DemoServer::Listen() {
  listening_ = netcourier::CSocket::Create();
  listening_->Advise(listener_);
  listening_->Bind(0, "127.0.0.1");
  // Listen is attempted only when Bind raised no error. Success also requires the socket to report
  // the Listening state.
  if (!listener_->failed) listening_->Listen();
  if (listener_->failed || listening_->State() != static_cast<int32_t>(netcourier::SocketState::Listening)) {
    listening_->CloseSocket();
    return false;
  }
  port_ = listening_->LocalPort();
  return true;
}

void DemoServer::Accept(int32_t requestID) {
  auto socket = netcourier::CSocket::Create();
  auto connection = std::make_shared<Connection>(*this, socket);
  socket->Advise(connection);
  // Holding the shared_ptr here keeps the Connection and its socket alive until Forget erases it.
  connections_.push_back(connection);
  socket->Accept(requestID);
}

void DemoServer::Forget(const Connection* connection) {
  std::erase_if(connections_, [connection](const auto& held) { return held.get() == connection; });
}

std::string DemoServer::ReplyTo(const std::string& request) const {
  // The path is the text between the first and second spaces: for "GET /files/demo.bin HTTP/1.1",
  // pathStart is 4 and path is "/files/demo.bin". A query string stays part of the path, so
  // "/?a=1" finds no resource.
  const size_t pathStart = request.find(' ') + 1;
  const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
  const auto found = resources_.find(path);
  const Resource notFound{"text/html", "<html><body><h1>Not Found</h1></body></html>", ""};
  // Any path not in the table gets this built-in page with a 404 status.
  const Resource& resource = found != resources_.end() ? found->second : notFound;
  const std::string status = found != resources_.end() ? "200 OK" : "404 Not Found";
  // extraFields goes in just before Connection: close, so each of its lines must already end with
  // CRLF.
  return "HTTP/1.1 " + status + "\r\nServer: netcourier-demo\r\nContent-Type: " + resource.contentType +
         "\r\nContent-Length: " + std::to_string(resource.body.size()) + "\r\n" + resource.extraFields +
         "Connection: close\r\n\r\n" + resource.body;
}

}  // namespace netcourier_cli
