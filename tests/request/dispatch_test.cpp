// The late-bound face of libnetcourier.so: the class registered when the library is
// loaded, created by ProgID and CLSID, driven by DISPID and by name, events at a sink,
// through the public header alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "netcourier/Netcourier.h"
#include "platform/loop_test_support.h"
#include "request/PeerFixture.h"

namespace testpeer {
namespace {

using netcourier::CallKind;
using netcourier::Value;

// Drives the library's late-bound object through its public header alone. CreateObject resolves a
// ProgID or a CLSID string, and Invoke calls members by DISPID or by name with a CallKind. Advise
// routes every event to one callback as a DISPID and a span of Values. Text flattens a Value into
// a string, so EventLog can keep each event as its DISPID followed by its arguments and compare
// whole events as string vectors. Errors arrive as netcourier::Error exceptions carrying a number
// and a message. Many cases put a property one way and read it back the other, by DISPID or by
// name in a different case.
constexpr int32_t kGetHttp = 0x60030033;
constexpr int32_t kBody = 0x6803002E;
constexpr int32_t kIsBusy = 0x68030029;
constexpr int32_t kStatusCode = 0x6803001D;
constexpr int32_t kStatusReason = 0x6803001C;
constexpr int32_t kReplyField = 0x60030038;

// Empty for monostate, True or False for bool, and the string itself for text. Every numeric
// alternative goes through std::to_string, so a double shows with six decimals.
std::string Text(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "";
        else if constexpr (std::is_same_v<T, bool>) return v ? "True" : "False";
        else if constexpr (std::is_same_v<T, std::string>) return v;
        else return std::to_string(v);
      },
      value);
}

// Every event as its DISPID and argument texts.
struct EventLog {
  std::vector<std::vector<std::string>> events;
  void Attach(netcourier::LateBoundObject& source) {
    // The callback captures this, so the log must outlive the object's events. Each test keeps the
    // log beside the object in the same scope.
    source.Advise([this](int32_t dispid, std::span<Value> args) {
      std::vector<std::string> event{std::to_string(dispid)};
      for (const Value& arg : args) event.push_back(Text(arg));
      events.push_back(std::move(event));
    });
  }
};

TEST(DispatchTest, class_is_created_by_progid_and_by_clsid_in_any_form) {
  // The ProgID, the braced upper-case CLSID and the bare lower-case CLSID must all resolve to the
  // same class.
  for (const char* name :
       {"Corvane.Netcourier", "{8AF5A549-2644-4305-97EA-BBFDCFB3D5F0}", "8af5a549-2644-4305-97ea-bbfdcfb3d5f0"}) {
    const auto object = netcourier::CreateObject(name);
    ASSERT_TRUE(object) << name;
    EXPECT_EQ(object->TypeName(), "Netcourier");
    // A fresh object answers IsBusy with false, so it is usable at once, not merely creatable.
    EXPECT_EQ(object->Invoke(kIsBusy, CallKind::PropertyGet), Value(false));
  }
}

TEST(DispatchTest, failures_arrive_as_errors_with_their_numbers) {
  // Passes only if the call throws an Error with the given number; a call that returns normally is
  // itself a failure.
  const auto expectError = [](int32_t number, auto&& call) {
    try {
      call();
      ADD_FAILURE() << "no error " << number;
    } catch (const netcourier::Error& error) {
      EXPECT_EQ(error.Number(), number) << error.what();
    }
  };
  // An unknown ProgID gives 429, and an unknown member name gives 438.
  expectError(429, [] { netcourier::CreateObject("No.SuchClass"); });
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  expectError(438, [&] { courier->Invoke("NoSuchMember", CallKind::Method); });
  // Twelve arguments are more than getHTTP accepts, which is reported as 450.
  std::vector<Value> tooMany(12, Value(1));
  expectError(450, [&] { courier->Invoke(kGetHttp, CallKind::Method, tooMany); });
}

TEST(DispatchTest, getHTTP_by_dispid_takes_the_defaults_and_events_reach_the_sink) {
  ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi"));
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  EventLog log;
  log.Attach(*courier);
  // Only the URL and port are passed; every other getHTTP parameter takes its default.
  std::vector<Value> args{peer.Url("/x"), static_cast<int32_t>(peer.Port())};
  EXPECT_EQ(courier->Invoke(kGetHttp, CallKind::Method, args), Value(true));
  EXPECT_EQ(courier->Invoke(kBody, CallKind::PropertyGet), Value(std::string("hi")));
  const std::string port = std::to_string(peer.Port());
  // Exactly one event reaches the sink: DISPID 2 with seven arguments, among them the URL, the
  // port and the body hi. No other event is raised for this reply.
  EXPECT_THAT(log.events, testing::ElementsAre(
                              std::vector<std::string>{"2", "http://127.0.0.1/x", port, "hi", "False", "True", ""}));
  // The defaults: follow redirects, no credentials, a GET. The peer records the connection
  // once the client has closed it, which follows the reply.
  ASSERT_TRUE(loop_test::PumpUntil([&] { return peer.Connections().size() == 1; }));
  // Only the method, path and version are checked; later header lines are free.
  EXPECT_TRUE(peer.Received(0).starts_with("GET /x HTTP/1.1\r\n"));
  // The absence of an Authorization line shows that no credentials were sent by default.
  EXPECT_EQ(peer.Received(0).find("Authorization"), std::string::npos);
}

TEST(DispatchTest, members_answer_by_name_with_by_reference_arguments_left_unchanged) {
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  std::vector<Value> args{std::string("a b=c"), true};
  // fixforquery form-encodes its first argument: a b=c becomes a+b%3Dc, with the space turned into
  // + and = into %3D.
  EXPECT_EQ(courier->Invoke("fixforquery", CallKind::Method, args), Value(std::string("a+b%3Dc")));
  // The second argument still holds true after the call: arguments are not written back.
  EXPECT_EQ(args[1], Value(true));

  std::vector<Value> agent{std::string("Host/2")};
  courier->Invoke("Agent", CallKind::PropertyPut, agent);
  // Put as Agent and read as AGENT, so member names match in any case.
  EXPECT_EQ(courier->Invoke("AGENT", CallKind::PropertyGet), Value(std::string("Host/2")));
}

TEST(DispatchTest, secure_channel_settings_have_their_own_dispids_and_tls_is_the_default) {
  constexpr int32_t kSecureProtocol = 0x68030022;
  constexpr int32_t kCAFile = 0x68030021;
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  // TLS is the secure protocol before any put.
  EXPECT_EQ(courier->Invoke(kSecureProtocol, CallKind::PropertyGet), Value(std::string("TLS")));
  std::vector<Value> ssl2{std::string("SSL2")};
  courier->Invoke(kSecureProtocol, CallKind::PropertyPut, ssl2);
  EXPECT_EQ(courier->Invoke("SecureProtocol", CallKind::PropertyGet), Value(std::string("SSL2")));
  // CAFile starts empty. The put by DISPID is then read back by lower-case name.
  EXPECT_EQ(courier->Invoke(kCAFile, CallKind::PropertyGet), Value(std::string()));
  std::vector<Value> caFile{std::string("/etc/test-ca.pem")};
  courier->Invoke(kCAFile, CallKind::PropertyPut, caFile);
  EXPECT_EQ(courier->Invoke("cafile", CallKind::PropertyGet), Value(std::string("/etc/test-ca.pem")));
}

TEST(DispatchTest, location_trusted_has_its_own_dispid_and_is_off_by_default) {
  constexpr int32_t kLocationTrusted = 0x68030020;
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  // LocationTrusted starts false; after a put by DISPID it reads true by name.
  EXPECT_EQ(courier->Invoke(kLocationTrusted, CallKind::PropertyGet), Value(false));
  std::vector<Value> on{true};
  courier->Invoke(kLocationTrusted, CallKind::PropertyPut, on);
  EXPECT_EQ(courier->Invoke("LocationTrusted", CallKind::PropertyGet), Value(true));
}

TEST(DispatchTest, content_coding_settings_have_their_own_dispids_and_defaults) {
  constexpr int32_t kAcceptEncoding = 0x68030019;
  constexpr int32_t kMaxDecodedSize = 0x6803001E;
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  // AcceptEncoding starts empty and takes a list of codings as one string.
  EXPECT_EQ(courier->Invoke(kAcceptEncoding, CallKind::PropertyGet), Value(std::string()));
  std::vector<Value> codings{std::string("gzip, br")};
  courier->Invoke(kAcceptEncoding, CallKind::PropertyPut, codings);
  EXPECT_EQ(courier->Invoke("AcceptEncoding", CallKind::PropertyGet), Value(std::string("gzip, br")));

  // MaxDecodedSize starts at 1073741824, which is 2^30, and is read as a double.
  EXPECT_EQ(courier->Invoke(kMaxDecodedSize, CallKind::PropertyGet), Value(1073741824.0));
  // Past a Long's range, fractions dropped; below 1 (no limit) it reads 0.
  const struct {
    double put;
    double read;
  } cases[] = {{5368709120.5, 5368709120.0}, {-3.0, 0.0}, {0.25, 0.0}};
  for (const auto& c : cases) {
    std::vector<Value> size{c.put};
    courier->Invoke("MaxDecodedSize", CallKind::PropertyPut, size);
    EXPECT_EQ(courier->Invoke(kMaxDecodedSize, CallKind::PropertyGet), Value(c.read)) << c.put;
  }
}

TEST(DispatchTest, keep_alive_has_its_own_dispid_and_is_off_by_default) {
  constexpr int32_t kKeepAlive = 0x68030018;
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  // KeepAlive starts false and reads true after a put of true.
  EXPECT_EQ(courier->Invoke(kKeepAlive, CallKind::PropertyGet), Value(false));
  std::vector<Value> on{true};
  courier->Invoke(kKeepAlive, CallKind::PropertyPut, on);
  EXPECT_EQ(courier->Invoke("keepalive", CallKind::PropertyGet), Value(true));
}

TEST(DispatchTest, connection_reused_is_read_only_and_true_only_for_a_reply_over_a_kept_connection) {
  constexpr int32_t kConnectionReused = 0x68030017;
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi";
  ScriptedPeer peer(Script({Answer({Send(reply), ReadRequest(), Send(reply), Close()})}));
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  // ConnectionReused is false before any request.
  EXPECT_EQ(courier->Invoke(kConnectionReused, CallKind::PropertyGet), Value(false)) << "no request yet";
  std::vector<Value> on{true};
  try {
    // A put on this read-only property raises 438, the same number as an unknown member.
    courier->Invoke(kConnectionReused, CallKind::PropertyPut, on);
    ADD_FAILURE() << "ConnectionReused took a value";
  } catch (const netcourier::Error& error) {
    EXPECT_EQ(error.Number(), 438) << error.what();
  }
  // With KeepAlive on, the peer's single scripted connection must carry both requests. The peer
  // reads the second request on it before sending the second reply.
  courier->Invoke("KeepAlive", CallKind::PropertyPut, on);
  std::vector<Value> args{peer.Url("/x"), static_cast<int32_t>(peer.Port())};
  // The first request opens the connection, so it reads not reused; the second goes over the kept
  // connection and reads true.
  for (const bool reused : {false, true}) {
    EXPECT_EQ(courier->Invoke(kGetHttp, CallKind::Method, args), Value(true));
    EXPECT_EQ(courier->Invoke("connectionreused", CallKind::PropertyGet), Value(reused));
  }
}

TEST(DispatchTest, http_version_takes_1_1_or_2_and_refuses_anything_else_unchanged) {
  constexpr int32_t kHttpVersion = 0x68030016;
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  EXPECT_EQ(courier->Invoke(kHttpVersion, CallKind::PropertyGet), Value(std::string("1.1")));
  const struct {
    std::string put;
    std::string read;
  } cases[] = {{"2", "2"}, {"3", "2"}, {"2.0", "2"}, {"", "2"}, {"1.1", "1.1"}, {"h2", "1.1"}, {"1.0", "1.1"}};
  for (const auto& c : cases) {
    std::vector<Value> version{c.put};
    // A refused put leaves the property at its earlier value, which differs from the put, so
    // equality marks the accepted rows.
    const bool valid = c.put == c.read;
    try {
      courier->Invoke("HttpVersion", CallKind::PropertyPut, version);
      EXPECT_TRUE(valid) << "no error for " << c.put;
    } catch (const netcourier::Error& error) {
      EXPECT_FALSE(valid) << error.what();
      EXPECT_EQ(error.Number(), 5) << c.put;
      EXPECT_EQ(std::string(error.what()), "Invalid procedure call or argument");
    }
    EXPECT_EQ(courier->Invoke("httpversion", CallKind::PropertyGet), Value(c.read)) << c.put;
  }
}

TEST(DispatchTest, reply_status_and_fields_are_values_by_dispid) {
  ScriptedPeer peer(
      OneReply("HTTP/1.1 418 I'm a teapot\r\nX-Pot: brass\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nx-pot: "
               "tin\r\n\r\n"));
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  // StatusCode is 0 before any reply.
  EXPECT_EQ(courier->Invoke(kStatusCode, CallKind::PropertyGet), Value(int32_t{0})) << "no reply yet";
  std::vector<Value> args{peer.Url("/tea"), static_cast<int32_t>(peer.Port())};
  // The result is not checked here; the 418 reply is read only through the status and field
  // members.
  courier->Invoke(kGetHttp, CallKind::Method, args);
  EXPECT_EQ(courier->Invoke(kStatusCode, CallKind::PropertyGet), Value(int32_t{418}));
  EXPECT_EQ(courier->Invoke("statusreason", CallKind::PropertyGet), Value(std::string("I'm a teapot")));
  EXPECT_EQ(courier->Invoke(kStatusReason, CallKind::PropertyGet), Value(std::string("I'm a teapot")));
  const std::pair<std::string, std::string> fields[] = {
      {"X-POT", "brass, tin"}, {"content-length", "0"}, {"X-Kettle", ""}};
  for (const auto& [name, value] : fields) {
    std::vector<Value> field{name};
    EXPECT_EQ(courier->Invoke(kReplyField, CallKind::Method, field), Value(value)) << name;
  }
}

TEST(DispatchTest, failure_reaches_the_sink_as_OnError_with_all_its_parameters) {
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  EventLog log;
  log.Attach(*courier);
  // An empty URL fails at once. getHTTP returns false and the sink gets one event, DISPID 3,
  // carrying 99 and its message.
  std::vector<Value> args{std::string()};
  EXPECT_EQ(courier->Invoke(kGetHttp, CallKind::Method, args), Value(false));
  EXPECT_THAT(log.events, testing::ElementsAre(
                              std::vector<std::string>{"3", "99", "mailFormed URL", "0", "", "", "0", "False", ""}));
}

// The server reads the connection preface and closes: HTTP/2 went from the first byte.
TEST(DispatchTest, http_version_2_prior_knowledge_by_dispid_opens_an_http_request_with_the_http2_preface) {
  constexpr int32_t kHttpVersion = 0x68030016;
  const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  // The peer reads exactly the preface's length and then closes without replying. The request
  // therefore fails, and only the bytes the peer received matter.
  ScriptedPeer peer(Script({json::array({Read(preface.size()), Close()})}));
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  EventLog log;
  log.Attach(*courier);
  std::vector<Value> version{std::string("2-prior-knowledge")};
  // 2-prior-knowledge is accepted and reads back as given, unlike the refused values in the
  // HttpVersion case.
  courier->Invoke(kHttpVersion, CallKind::PropertyPut, version);
  EXPECT_EQ(courier->Invoke("httpversion", CallKind::PropertyGet), Value(std::string("2-prior-knowledge")));
  std::vector<Value> args{peer.Url("/x"), static_cast<int32_t>(peer.Port())};
  EXPECT_EQ(courier->Invoke(kGetHttp, CallKind::Method, args), Value(false));
  // The closed connection yields exactly one event, not one per attempt.
  ASSERT_EQ(log.events.size(), size_t{1});
  EXPECT_EQ(log.events[0][0], "3") << "one OnError";
  ASSERT_TRUE(loop_test::PumpUntil([&] { return peer.Connections().size() == 1; }));
  // The received bytes begin with the HTTP/2 preface, so no HTTP/1.1 request line came first.
  EXPECT_TRUE(peer.Received(0).starts_with(preface)) << peer.Received(0);
}

}  // namespace
}  // namespace testpeer
