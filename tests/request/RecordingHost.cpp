#include "request/RecordingHost.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/loop/MessageLoop.h"
#include "request/PeerFixture.h"

namespace testpeer {

void RecordingHost::OnPercentComplete(int16_t val, const std::string& uniqueID) {
  Record("Percent " + std::to_string(val) + " [" + uniqueID + "]");
}

void RecordingHost::OnCompleted(const std::string&, int32_t, const std::string& RetValue, bool isBinary,
                                bool success, const std::string& uniqueID) {
  Record("Completed " + std::to_string(success) + " " + std::to_string(isBinary) + " " + RetValue + " [" +
         uniqueID + "]");
}

void RecordingHost::OnError(int16_t Number, const std::string& Description, int32_t, const std::string&,
                            const std::string&, int32_t, bool, const std::string& uniqueID) {
  Record("Error " + std::to_string(Number) + " " + Description + " [" + uniqueID + "]");
}

size_t RecordingHost::CountOf(const std::string& prefix) const {
  size_t count = 0;
  for (const std::string& event : events) count += event.starts_with(prefix) ? 1 : 0;
  return count;
}

void RecordingHost::Record(std::string event) {
  events.push_back(event);
  if (inside) inside(event);
}

int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace testpeer
