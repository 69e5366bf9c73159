// The request object's side of a request of any method: its body going out slice by
// slice as the connection takes it, the wait for 100-continue, interim replies, replies
// that have no body, and what a redirect does to the method and the body.
#include "netcourier/request/NetcourierObject.h"
#include "netcourier/request/ReplyProcessing.h"
#include "netcourier/request/RequestErrors.h"
#include "platform/com/TextForms.h"

namespace netcourier {
namespace {

// One slice of the body in flight at a time: memory stays bounded whatever the body's size.
constexpr size_t kUploadSlice = 256 * 1024;
// Without a 100 from the server by then, the body goes anyway, as curl does.
constexpr int32_t kContinueWaitMilliseconds = 1000;

bool IsContentField(std::string_view name) { return platform::com::StartsWithNoCase(name, "Content-"); }

}  // namespace

bool NetcourierObject::MoreBodyToSend() const {
  return hostRequest.general && hostRequest.general->body && !hostRequest.general->body->Finished();
}

// The next slice of the body, valid until the next is taken; none once reading it failed,
// which ended the request.
std::optional<std::string_view> NetcourierObject::TakeBodySlice() {
  std::string failure;
  const std::string_view slice = hostRequest.general->body->NextSlice(kUploadSlice, failure);
  if (failure.empty()) return slice;
  RaiseError(failure, kOwnFailureNumber);
  return std::nullopt;
}

// What goes out with the head: the body's first slice, unless it waits for a 100. A server
// that answers without reading the body then has it already, as curl sends it.
std::optional<std::string_view> NetcourierObject::BodyBesideHead() {
  if (!MoreBodyToSend() || exchange.awaitingContinue) return std::string_view();
  return TakeBodySlice();
}

// Called once the head has left, and again as each slice leaves; a layer that reports a
// send done within Send only marks it, and the loop here goes on.
void NetcourierObject::SendBody() {
  exchange.sliceDone = true;
  if (exchange.sendingBody) return;
  if (exchange.awaitingContinue) {
    tmrTimeoutRequest->Tag(std::string(kTagContinue));
    tmrTimeoutRequest->Interval(kContinueWaitMilliseconds);
    return;
  }
  const auto current = outcome;
  exchange.sendingBody = true;
  while (exchange.sliceDone && outcome == current && !RequestEnded() && MoreBodyToSend()) {
    exchange.sliceDone = false;
    const std::optional<std::string_view> slice = TakeBodySlice();
    if (!slice) {
      exchange.sendingBody = false;
      return;
    }
    if (slice->empty()) {
      exchange.sendComplete = true;
      break;
    }
    // The connection keeps a copy only of what it cannot send at once.
    if (!connection->SendBytes(*slice)) break;  // the connection reported why
    // The send time-out bounds each slice: a long upload that moves is never cut.
    if (!exchange.sendComplete && outcome == current && !RequestEnded()) ArmSendTimeout();
  }
  if (outcome == current) exchange.sendingBody = false;
}

// The server said 100, or kept silent for the wait: the body goes now.
void NetcourierObject::StartBodyAfterContinue() {
  if (!exchange.awaitingContinue) return;
  exchange.awaitingContinue = false;
  tmrTimeoutRequest->Interval(0);
  if (exchange.sliceDone) SendBody();  // the head has left already
}

// A general request skips 1xx replies before the final one (101 is final: no upgrade is
// ever asked for); a 100 lets a waiting body go.
bool NetcourierObject::TakeInterimReply(size_t headEnd) {
  if (!hostRequest.general) return false;
  const int16_t status = ReplyStatusCode(exchange.received.View());
  if (status < 100 || status > 199 || status == 101) return false;
  const std::string rest(exchange.received.View().substr(headEnd + kHeadEnd.size()));
  exchange.received.ReInit();
  const auto current = outcome;
  StartBodyAfterContinue();
  if (outcome == current && !RequestEnded() && !rest.empty()) TakeHeadPart(rest);
  return true;
}

bool NetcourierObject::ReplyCannotHaveBody() const {
  const int16_t status = ReplyStatusCode(exchange.replyHead);
  const bool head = hostRequest.general && hostRequest.general->method == "HEAD";
  return head || status == 204 || status == 304;
}

// Such a reply ends with its head whatever its fields announce; a classic request reads it
// to the close unless it keeps its connection.
bool NetcourierObject::ReplyHasNoBody() const {
  return (hostRequest.general || exchange.keepsConnection) && ReplyCannotHaveBody();
}

bool NetcourierObject::FollowsStatus(int16_t status) const {
  if (!hostRequest.general) return IsRedirectStatus(status);
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 303 makes any method but HEAD a GET, 301 and 302 make a POST one; what follows has no
// body. Every other redirect repeats the method and the body. False: the request failed.
bool NetcourierObject::RedirectGeneralRequest(int16_t status) {
  GeneralRequest& general = *hostRequest.general;
  const bool dropsBody = status == 303 || ((status == 301 || status == 302) && general.method == "POST");
  if (dropsBody) {
    if (general.method != "HEAD") general.method = "GET";
    general.body.reset();
    // The fields that described the body go with it (Content-Type and the rest).
    std::erase_if(general.edits, [](const FieldEdit& edit) { return IsContentField(edit.name); });
    return true;
  }
  if (general.body && !general.body->Rewind()) {
    RaiseError(kBodyNotResendable, kOwnFailureNumber);
    return false;
  }
  return true;
}

}  // namespace netcourier
