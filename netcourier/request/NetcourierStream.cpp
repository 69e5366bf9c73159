// The request object's side of a host that takes reply bodies as they arrive
// (AdviseBody): which replies go to it, and the reports that hand them over.
#include "netcourier/request/NetcourierObject.h"
#include "netcourier/request/ReplyProcessing.h"

namespace netcourier {

void NetcourierObject::AdviseBody(std::weak_ptr<NetcourierBodyEvents> listener, bool storeDownloads, bool keepText) {
  bodyHost_ = std::move(listener);
  storesStreamedDownloads_ = storeDownloads;
  keepsStreamedText_ = keepText;
}

// At the head's end: every reply the object will report goes to the body listener; one that
// would be stored goes to the listener alone unless the host wants the file too, and a text
// one is kept unless the host wants it only streamed.
void NetcourierObject::ChooseBodyDestination() {
  exchange.streamsBody = !bodyHost_.expired() && !IsFollowedRedirect();
  if (!exchange.streamsBody || storesStreamedDownloads_) StartStoredDownload();
  const bool listenerOnly = ReplyIsBinary() || !keepsStreamedText_;
  exchange.keepsBody = !exchange.download && !(exchange.streamsBody && listenerOnly);
}

// False when the host ended or replaced the request inside its handler.
bool NetcourierObject::StartStreamedBody() {
  const auto self = shared_from_this();
  const auto current = outcome;
  const std::string id = hostRequest.uniqueID;
  if (const auto host = bodyHost_.lock()) host->OnBodyStart(exchange.replyHead, id);
  return outcome == current && !RequestEnded();
}

void NetcourierObject::RaiseOnBodyData(std::string_view data) {
  const auto self = shared_from_this();
  const std::string id = hostRequest.uniqueID;
  if (const auto host = bodyHost_.lock()) host->OnBodyData(data, id);
}

}  // namespace netcourier
