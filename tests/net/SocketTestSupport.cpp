/*
 * Builds each TestListener: it binds a fresh unused port, listens, and on every connection request
 * accepts into a new CSocket with its own Recorder, appending both to the listener's lists.
 */
#include "SocketTestSupport.h"

namespace nettest {

TestListener::TestListener(const std::string& localIP) : socket(MakeSocket(events)), port(UnusedPort()) {
  socket->Bind(port, localIP);
  socket->Listen();
  events->connectionRequest = [this](int32_t requestID) {
    auto recorder = std::make_shared<Recorder>();
    auto connection = MakeSocket(recorder);
    connection->Accept(requestID);
    acceptedEvents.push_back(recorder);
    accepted.push_back(connection);
  };
}

}  // namespace nettest
