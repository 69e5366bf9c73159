// Where a request stands: what the host asked for, kept across redirects, and the one
// exchange (a request sent, its reply taken in) under way. Each record is replaced whole
// when its request starts, so nothing of an earlier one carries over.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netcourier/request/ChunkedDecoder.h"
#include "netcourier/request/ConnectionPool.h"
#include "netcourier/request/RequestBody.h"
#include "netcourier/request/RequestComposition.h"
#include "netcourier/util/ContentDecoder.h"
#include "netcourier/util/cStringConcat.h"
#include "platform/fs/TempFiles.h"

namespace netcourier {

// Connecting -> AwaitingReply -> ReceivingBody -> Completed, with Failed and Aborted
// possible from any phase. A reply without a head stays in AwaitingReply until the close.
enum class RequestPhase {
  Connecting,     // the connection is being opened
  AwaitingReply,  // the request went to the connection; the reply's head is collected
  ReceivingBody,  // the head is in; the body arrives
  Completed,      // the reply was reported
  Failed,         // ended by a failure, or its reply reported as one
  Aborted,        // the host aborted it
};

// A request of any method (RequestHTTP, FetchRequest); a redirect may turn it into a GET.
struct GeneralRequest {
  std::string method;
  std::vector<FieldEdit> edits;
  std::shared_ptr<RequestBody> body;  // none: the request has no body
  int32_t maxRedirects = 0;           // negative: no limit
};

// What the host asked for; a redirect keeps all of it.
struct HostRequest {
  bool queueMode = false;
  std::string eventUrl;  // the address reports name, even after redirects
  std::string uniqueID;
  int32_t redirectsFollowed = 0;
  std::optional<RequestOrigin> callerOrigin;  // of the address the host gave
  std::optional<GeneralRequest> general;      // none: getHTTP, FetchURL or PushURL
};

// One request sent and its reply; a redirect starts a new one.
struct RequestExchange {
  RequestPhase phase = RequestPhase::Connecting;

  // The connection it goes over.
  bool secure = false;  // a secure channel on top
  ConnectTarget target;
  PoolKey poolKey;
  bool keepsConnection = false;   // sent without "Connection: close": the connection may carry more
  bool reusedConnection = false;  // taken idle from the pool, or sharing one: its server may have closed it since
  int32_t sentAgain = 0;          // times sent on another connection after one lost or refused it
  bool replyStarted = false;      // a byte of the reply has arrived
  bool bytesPastReply = false;    // more arrived than the reply: the connection carries nothing more

  // What goes out.
  std::string requestUri;
  std::string effectiveUrl;  // the whole address, scheme and host included
  std::string postData;
  std::string userName;
  std::string password;
  std::string referrer;
  int32_t requestPort = 0;  // the caller's Port: what reports name and a redirect without a port goes to
  bool followRedirects = false;
  bool sendsCallerSecrets = true;  // credentials and SetCookie go to this request's origin
  bool sendComplete = false;
  bool awaitingContinue = false;  // the head asked for 100-continue; the body waits for it
  bool sendingBody = false;       // inside SendBody: a send done reported meanwhile is noted
  bool sliceDone = false;         // the last slice of the body handed over has left

  // What comes back.
  cStringConcat received;  // the head until its end is seen, then the body kept in memory
  std::string replyHead;
  int64_t contentLength = 0;
  bool lengthKnown = false;  // the reply announced its length in Content-Length
  int64_t bodyReceived = 0;
  std::unique_ptr<platform::FileWriter> download;  // a body stored as it arrives, not kept in memory
  std::unique_ptr<ChunkedDecoder> chunks;          // a chunked body, decoded as it arrives
  std::string decodedText;                         // the decoded chunks of a body kept in memory
  bool streamsBody = false;                        // the body goes to the host's body listener
  bool keepsBody = true;                           // the body is kept in memory
  // A body whose content coding is undone as it arrives: kept in memory decoded. Shared so a
  // decoding under way outlives an exchange the host replaces from inside a report.
  std::shared_ptr<ContentDecoder> decoder;
  std::string contentCoding;  // the Content-Encoding value decoded, for messages
  bool codedBodyFed = false;  // a body with no bytes at all is whole without a coded stream
  int64_t decodedSize = 0;
  bool inDataArrival = false;

  bool HeadSeen() const { return phase == RequestPhase::ReceivingBody; }
  bool Finished() const {
    return phase == RequestPhase::Completed || phase == RequestPhase::Failed || phase == RequestPhase::Aborted;
  }
};

}  // namespace netcourier
