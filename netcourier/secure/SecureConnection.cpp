#include "netcourier/secure/SecureConnection.h"

#include <utility>

#include "netcourier/secure/SecureChannel.h"

namespace netcourier {

std::shared_ptr<SecureConnection> SecureConnection::Create(std::shared_ptr<SecureChannel> channel,
                                                           MessageFraming framing) {
  std::shared_ptr<SecureConnection> connection(new SecureConnection(std::move(channel), framing));
  connection->channel_->Advise(std::shared_ptr<clsSSLEvents>(connection, static_cast<clsSSLEvents*>(connection.get())));
  connection->channel_->WhenRecordsSent([weak = std::weak_ptr<SecureConnection>(connection)] {
    if (const auto self = weak.lock()) self->RecordsSent();
  });
  return connection;
}

void SecureConnection::Open(const std::string& host, int32_t port) { channel_->ConnectSSL(host, port); }

// The send is done once the socket has sent the records that carry it, not when the channel
// took them: a sender that waits for that (a body sent slice by slice) holds one slice at a time.
bool SecureConnection::Send(std::string bytes) {
  if (!channel_->SendSSL(bytes)) return false;
  sendPending_ = channel_->RecordsWaiting();
  if (!sendPending_) Raise([](ConnectionEvents& l) { l.OnSendDone(); });
  return true;
}

std::string SecureConnection::AgreedProtocol() const { return channel_->AgreedProtocol(); }

void SecureConnection::RecordsSent() {
  if (std::exchange(sendPending_, false)) Raise([](ConnectionEvents& l) { l.OnSendDone(); });
}

// A channel closed from this side reports nothing more.
void SecureConnection::Close() {
  opened_ = false;
  sendPending_ = false;
  channel_->Advise({});
  channel_->WhenRecordsSent({});
  channel_->CloseSSL();
}

void SecureConnection::SSLConnect() {
  opened_ = true;
  Raise([](ConnectionEvents& l) { l.OnOpened(); });
}

void SecureConnection::SSLClose() {
  opened_ = false;
  Raise([](ConnectionEvents& l) { l.OnClosed(); });
}

// Taking the data out of the argument empties the channel, so it holds nothing twice. The
// argument is swapped for the emptied buffer of the last delivery, so neither side allocates
// one for each; the local buffer keeps a delivery nested in a handler's pump apart.
void SecureConnection::SSLData(std::string& sData) {
  std::string bytes = std::exchange(spare_, {});
  bytes.clear();
  bytes.swap(sData);
  Raise([&bytes](ConnectionEvents& l) { l.OnDataArrived(bytes); });
  bytes.clear();
  if (bytes.capacity() > spare_.capacity()) spare_.swap(bytes);
}

void SecureConnection::SSLError(int16_t& Number, std::string& Description) {
  opened_ = false;
  Raise([&](ConnectionEvents& l) { l.OnFailed(Number, Description); });
}

}  // namespace netcourier
