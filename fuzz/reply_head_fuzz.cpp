// A reply head and a redirect's Location as a server may send them: the status, the
// field lookups, and the address the next request would go to.
#include <string>

#include "fuzz/FuzzInput.h"
#include "netcourier/request/ReplyProcessing.h"
#include "netcourier/request/RequestComposition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace netcourier;
  const std::string_view head = fuzzing::AsText(data, size);
  const int16_t status = GetHttpResponseCode(head);
  for (const char* field : {"Content-Type", "Location", "Content-Disposition", "Transfer-Encoding", ""}) {
    const std::string value = GetHttpHeaderFieldValue(head, field);
    fuzzing::Expect(value.size() <= head.size(), "a field value longer than the head");
  }
  HeaderFieldValue(head, "Proxy-Authenticate", FieldOccurrence::Last);
  ContentLengthOf(head);
  IsChunked(head);
  IsTextReply(head);
  IsRedirectStatus(status);
  StatusFailureMessage(status, head);
  SuggestedFileName(head);
  GetProxyAuthenticationScheme(head);

  const std::string location = GetHttpHeaderFieldValue(head, "Location");
  const RequestAddress address = SplitAddress(location.empty() ? head : location, "previous", size % 2 == 1);
  const std::optional<ConnectTarget> target = ConnectTargetOf(address.hostName, 80);
  if (target) fuzzing::Expect(target->port >= 1 && target->port <= 65535, "a port outside 1-65535");
  return 0;
}
