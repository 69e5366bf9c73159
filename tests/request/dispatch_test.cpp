// The late-bound face of libnetcourier.so: the class registered when the library is
// loaded, created by ProgID and CLSID, driven by DISPID and by name, events at a sink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/Object.h"
#include "request/PeerFixture.h"

namespace testpeer {
namespace {

using platform::com::InvokeKind;
using platform::com::ObjectRef;
using platform::com::Variant;

constexpr int32_t kGetHttp = 0x60030033;
constexpr int32_t kBody = 0x6803002E;
constexpr int32_t kIsBusy = 0x68030029;

class DispatchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { platform::com::LoadClassLibrary(NETCOURIER_LIBRARY); }
};

// Every event as its DISPID and argument texts.
struct EventLog {
  std::vector<std::vector<std::string>> events;
  void Attach(const ObjectRef& source) {
    source->Events().Attach([this](int32_t dispid, std::span<Variant> args) {
      std::vector<std::string> event{std::to_string(dispid)};
      for (const Variant& arg : args) event.push_back(arg.ToText());
      events.push_back(std::move(event));
    });
  }
};

TEST_F(DispatchTest, class_is_created_by_progid_and_by_clsid_in_any_form) {
  for (const char* name : {"Corvane.Netcourier", "{8AF5A549-2644-4305-97EA-BBFDCFB3D5F0}",
                           "8af5a549-2644-4305-97ea-bbfdcfb3d5f0"}) {
    const ObjectRef object = platform::com::CreateObject(name);
    ASSERT_TRUE(object) << name;
    EXPECT_EQ(object->TypeName(), "Netcourier");
    EXPECT_EQ(object->Get(kIsBusy), Variant(false));
  }
}

TEST_F(DispatchTest, getHTTP_by_dispid_takes_the_defaults_and_events_reach_the_sink) {
  ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi"));
  const ObjectRef courier = platform::com::CreateObject("Corvane.Netcourier");
  EventLog log;
  log.Attach(courier);
  Variant args[] = {peer.Url("/x"), static_cast<int32_t>(peer.Port())};
  EXPECT_EQ(courier->Call(kGetHttp, args), Variant(true));
  EXPECT_EQ(courier->Get(kBody), Variant("hi"));
  const std::string port = std::to_string(peer.Port());
  EXPECT_THAT(log.events, testing::ElementsAre(std::vector<std::string>{"2", "http://127.0.0.1/x", port, "hi",
                                                                        "False", "True", ""}));
  // The defaults: follow redirects, no credentials, a GET.
  EXPECT_TRUE(peer.Received(0).starts_with("GET /x HTTP/1.1\r\n"));
  EXPECT_EQ(peer.Received(0).find("Authorization"), std::string::npos);
}

TEST_F(DispatchTest, members_answer_by_name_with_by_reference_arguments_left_unchanged) {
  const ObjectRef courier = platform::com::CreateObject("Corvane.Netcourier");
  Variant typeUnix(true);
  Variant args[] = {"a b=c", typeUnix};
  EXPECT_EQ(courier->InvokeByName("fixforquery", InvokeKind::Method, args), Variant("a+b%3Dc"));
  EXPECT_EQ(args[1], Variant(true));

  Variant agent[] = {"Host/2"};
  courier->InvokeByName("Agent", InvokeKind::PropertyPut, agent);
  EXPECT_EQ(courier->InvokeByName("AGENT", InvokeKind::PropertyGet, {}), Variant("Host/2"));
}

TEST_F(DispatchTest, secure_channel_settings_have_their_own_dispids_and_tls_is_the_default) {
  constexpr int32_t kSecureProtocol = 0x68030022;
  constexpr int32_t kCAFile = 0x68030021;
  const ObjectRef courier = platform::com::CreateObject("Corvane.Netcourier");
  EXPECT_EQ(courier->Get(kSecureProtocol), Variant("TLS"));
  courier->Put(kSecureProtocol, Variant("SSL2"));
  EXPECT_EQ(courier->InvokeByName("SecureProtocol", InvokeKind::PropertyGet, {}), Variant("SSL2"));
  EXPECT_EQ(courier->Get(kCAFile), Variant(""));
  courier->Put(kCAFile, Variant("/etc/test-ca.pem"));
  EXPECT_EQ(courier->InvokeByName("cafile", InvokeKind::PropertyGet, {}), Variant("/etc/test-ca.pem"));
}

TEST_F(DispatchTest, failure_reaches_the_sink_as_OnError_with_all_its_parameters) {
  const ObjectRef courier = platform::com::CreateObject("Corvane.Netcourier");
  EventLog log;
  log.Attach(courier);
  Variant args[] = {""};
  EXPECT_EQ(courier->Call(kGetHttp, args), Variant(false));
  EXPECT_THAT(log.events, testing::ElementsAre(std::vector<std::string>{"3", "99", "mailFormed URL", "0", "", "",
                                                                        "0", "False", ""}));
}

}  // namespace
}  // namespace testpeer
