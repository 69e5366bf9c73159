// What the request tests share: a Netcourier object with a recording host, and the
// scripted peer.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "netcourier/Netcourier.h"
#include "request/RecordingHost.h"
#include "support/ScriptedPeer.h"

namespace testpeer {

class RequestTest : public testing::Test {
 protected:
  void SetUp() override {
    courier->Advise(host);
    courier->SetTimeouts(2, 5);
  }

  std::shared_ptr<netcourier::Netcourier> courier = netcourier::Netcourier::Create();
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
};

}  // namespace testpeer
