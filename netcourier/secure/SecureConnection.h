// The secure layer of a connection: a TLS or SSL 2.0 channel presented as a Connection.
// The channel runs its own CSocket, with the proxy tunnel that socket builds.
#pragma once

#include <memory>

#include "netcourier/net/Connection.h"
#include "netcourier/secure/clsSSLEvents.h"

namespace netcourier {

class SecureChannel;

class SecureConnection final : public Connection,
                               private clsSSLEvents,
                               public std::enable_shared_from_this<SecureConnection> {
 public:
  // The channel comes configured and not yet connected; framing is what it carries.
  static std::shared_ptr<SecureConnection> Create(std::shared_ptr<SecureChannel> channel, MessageFraming framing);

  void Open(const std::string& host, int32_t port) override;
  bool IsOpen() const override { return opened_; }
  bool Send(std::string bytes) override;
  void Close() override;
  const MessageFraming& Framing() const override { return framing_; }
  std::string AgreedProtocol() const override;

 private:
  SecureConnection(std::shared_ptr<SecureChannel> channel, MessageFraming framing)
      : channel_(std::move(channel)), framing_(framing) {}

  void RecordsSent();
  void SSLConnect() override;
  void SSLClose() override;
  void SSLData(std::string& sData) override;
  void SSLError(int16_t& Number, std::string& Description) override;

  std::shared_ptr<SecureChannel> channel_;
  MessageFraming framing_;
  bool opened_ = false;
  bool sendPending_ = false;  // a Send whose records have not all left
  std::string spare_;         // the emptied buffer of the last delivery, for the channel to fill next
};

}  // namespace netcourier
