// A small HTTP server for the demo, built on the component's own listening CSocket: it
// answers each GET on 127.0.0.1 from a table of resources and closes the connection.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace netcourier {
class CSocket;
}

namespace netcourier_cli {

struct Resource {
  std::string contentType;
  std::string body;
  std::string extraFields;  // further head lines, each ended by CRLF
};

class DemoServer {
 public:
  // Listens on a free port of 127.0.0.1; none when no port could be had.
  static std::shared_ptr<DemoServer> Start(std::map<std::string, Resource> resources);
  ~DemoServer();

  int Port() const { return port_; }

 private:
  class Listener;
  class Connection;

  DemoServer() = default;
  bool Listen();
  void Accept(int32_t requestID);
  void Forget(const Connection* connection);
  std::string ReplyTo(const std::string& request) const;

  std::map<std::string, Resource> resources_;
  std::shared_ptr<netcourier::CSocket> listening_;
  std::shared_ptr<Listener> listener_;
  std::vector<std::shared_ptr<Connection>> connections_;
  int port_ = 0;
};

}  // namespace netcourier_cli
