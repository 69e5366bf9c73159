// What the request tests share: a Netcourier object with a recording host, and the
// pieces of peer scripts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "netcourier/Netcourier.h"
#include "request/RecordingHost.h"
#include "request/ScriptedPeer.h"

namespace testpeer {

using nlohmann::json;

inline json Send(const std::string& bytes) { return json::array({"send", Hex(bytes)}); }
inline json Pause(int ms) { return json::array({"pause", ms}); }
inline json ExpectEof(int ms = 3000) { return json::array({"expect_eof", ms}); }
inline json ExpectNoEof(int ms) { return json::array({"expect_no_eof", ms}); }
inline json ReadRequest() { return json::array({"read_request"}); }
inline json Read(size_t count) { return json::array({"read", count}); }
inline json Hold() { return json::array({"hold"}); }
inline json Close() { return json::array({"close"}); }
inline json Reset() { return json::array({"reset"}); }
inline json Drip(const std::string& bytes, int ms) { return json::array({"drip", Hex(bytes), ms}); }

// One connection: read the request, then the actions.
inline json Answer(std::vector<json> actions) {
  json connection = json::array({ReadRequest()});
  for (json& action : actions) connection.push_back(std::move(action));
  return connection;
}

// A peer that answers each connection in turn.
inline json Script(std::vector<json> connections, bool repeatLast = false) {
  return json{{"connections", connections}, {"repeat_last", repeatLast}};
}

// A peer that answers one connection with one complete reply and closes.
inline json OneReply(const std::string& reply) { return Script({Answer({Send(reply), Close()})}); }

class RequestTest : public testing::Test {
 protected:
  void SetUp() override {
    courier->Advise(host);
    courier->SetTimeouts(2, 5);
  }

  std::shared_ptr<netcourier::Netcourier> courier = netcourier::Netcourier::Create();
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
};

// A loopback port with nothing listening on it.
int ClosedPort();

}  // namespace testpeer
