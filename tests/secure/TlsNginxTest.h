// What the cases against the TLS nginx (tls_nginx_fixture.py) share: the fixture's state, and
// a Netcourier object that trusts its test CA. The program defines TLS_STATE, the state's file.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "request/PeerFixture.h"
#include "secure/SecureServers.h"

namespace testpeer {

inline const json kState = securetest::ReadState(TLS_STATE);

// A document of the fixture's, or a download, as bytes.
inline std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class TlsTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    ASSERT_TRUE(kState.contains("ports")) << "the TLS nginx is not running";
    courier->CAFile(kState["files"]["ca"]);
    // The handshake has the connect time-out: room for a slow first one (a busy machine,
    // valgrind's memcheck), which these cases are not about.
    courier->SetTimeouts(10, 10);
  }
  int Port(const char* name) const { return kState["ports"][name]; }
  const std::string kIndex = kState.value("index_text", "");
};

}  // namespace testpeer
