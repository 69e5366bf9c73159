// Failing paths that handle a password, driven against real peers: no output of the
// error framework (the log file, the system log, database rows) holds the password or
// any Base64 form of it.
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "errors/ErrorLogDb.h"
#include "errors/ErrorTestSupport.h"
#include "errors/HuntERR31.h"
#include "net/SocketTestSupport.h"
#include "netcourier/Netcourier.h"
#include "platform/loop/MessageLoop.h"
#include "support/SecretForms.h"
#include "util/component_log.h"

namespace {

using namespace nettest;
using testpeer::Hold;
using testpeer::ReadRequest;
using testpeer::Reset;
using testpeer::Script;

using testpeer::BasicRequest;
using testpeer::FoundSecretForm;
using testpeer::kSecretPassword;
using testpeer::kSecretUser;

// A request sent on a connection the server reset, to a host whose error handler fails.
void SendOnResetConnection() {
  ScriptedPeer peer(Script({{Reset()}}));
  auto events = std::make_shared<Recorder>();
  auto socket = MakeSocket(events);
  socket->Connect("127.0.0.1", peer.Port());
  PumpUntil([&] { return events->Saw("Close") || !events->errors.empty(); });
  socket->CloseSocket();
  events->error = [](int16_t) { throw std::runtime_error("host failed in OnError"); };
  socket->sendData(platform::com::Variant(BasicRequest()));
}

// getHTTP with Basic credentials fails when a host's own timer fails during its wait.
void GetWhileHostTimerFails() {
  ScriptedPeer peer(Script({{ReadRequest(), Hold()}}));
  auto courier = netcourier::Netcourier::Create();
  courier->SetTimeouts(2, 5);
  const uint32_t timer = platform::SetTimer(0, 100, [](uint32_t) { throw std::runtime_error("host timer failed"); });
  courier->getHTTP(peer.Url(), peer.Port(), false, kSecretUser, kSecretPassword, "", "");
  platform::KillTimer(timer);
}

// The reports the database log stored.
std::string StoredReports(const std::filesystem::path& file) {
  sqlite3* database = nullptr;
  std::string reports;
  if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, "SELECT ErrReport FROM spErrorLogInsert", -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW)
        reports += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(database);
  return reports;
}

struct PathCase {
  const char* name;
  std::function<void()> drive;
  const char* shown;  // what the report shows in place of the secret
};

void PrintTo(const PathCase& path, std::ostream* out) { *out << path.name; }

class SecretReportsTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SecretReportsTest, no_output_holds_the_password) {
  errors_test::ResetErrorState();
  errors_test::TempFolder folder;
  errors_test::SyslogReceiver syslog(folder.Path());
  const std::streamoff mark = util_test::ComponentLogMark();
  GetParam().drive();
  const std::string logged = util_test::ComponentLogSince(mark);
  ASSERT_NE(logged.find(GetParam().shown), std::string::npos) << logged;
  ASSERT_TRUE(HuntERR31::ErrorLogEvent());
  const std::string database = "Data Source=" + (folder.Path() / "errors.db").string();
  ASSERT_TRUE(HuntERR31::ErrorLogDb(database, 1));
  const std::map<std::string, std::string> outputs = {
      {"log file", logged},
      {"system log", syslog.NextMessage()},
      {"database row", StoredReports(folder.Path() / "errors.db")},
  };
  for (const auto& [output, text] : outputs) {
    EXPECT_FALSE(text.empty()) << output;
    EXPECT_EQ(FoundSecretForm(text), std::nullopt) << output << ":\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SecretReportsTest,
                         ::testing::Values(PathCase{"request_sent_after_a_reset", SendOnResetConnection,
                                                    "Call Stack: CSocket.SendData(varData={Text})"},
                                           PathCase{"getHTTP_with_basic_credentials", GetWhileHostTimerFails,
                                                    "username='alice', password='***'"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
