// ErrorLogDb on real SQLite files: the report arrives intact, whatever it quotes.
#include <sqlite3.h>

#include <regex>

#include <gtest/gtest.h>

#include "errors/ErrorLogDb.h"
#include "errors/ErrorTestSupport.h"
#include "errors/HuntERR31.h"

namespace {

using namespace errors_test;

// One logged entry as read back: the error number, the report text and the LoggedAt text.
struct Row {
  int64_t number = 0;
  std::string report;
  std::string loggedAt;
};

// Opens read-only, so reading can never create the database, and a failed open or prepare gives an
// empty vector. The table name is put inside double quotes as given, so a caller must pass any
// inner double quote already doubled.
std::vector<Row> ReadRows(const std::filesystem::path& file, const std::string& table) {
  sqlite3* database = nullptr;
  std::vector<Row> rows;
  if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT ErrNumber, ErrReport, LoggedAt FROM \"" + table + "\" ORDER BY rowid";
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int64(statement, 0),
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, 2))});
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(database);
  return rows;
}

// Each test gets a fresh temporary folder and a reset error state. DatabaseFile is only a path;
// the file exists once ErrorLogDb has written to it.
class DatabaseLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  std::filesystem::path DatabaseFile() const { return folder_.Path() / "errors.db"; }

  TempFolder folder_;
};

TEST_F(DatabaseLogTest, report_with_quotes_arrives_intact) {
  // With no report built yet, the call returns true but writes nothing, and so creates no file.
  EXPECT_TRUE(HuntERR31::ErrorLogDb("Data Source=" + DatabaseFile().string(), 1));  // no report yet
  EXPECT_FALSE(std::filesystem::exists(DatabaseFile()));
  // The argument mixes a quote, a statement end and a comment marker; the stored row must hold the
  // report exactly as built.
  const std::string report = FailAtStep(20, "modCustomers.Save(strName)", "O'Brien'); DROP TABLE x; --");
  ASSERT_NE(report.find("O'Brien'); DROP"), std::string::npos);
  EXPECT_TRUE(HuntERR31::ErrorLogDb("Data Source=" + DatabaseFile().string(), kTestError));
  // Logs the same report again under another number, so the table holds two rows in write order.
  EXPECT_TRUE(HuntERR31::ErrorLogDb("Data Source=" + DatabaseFile().string(), 7));
  const std::vector<Row> rows = ReadRows(DatabaseFile(), "spErrorLogInsert");
  // ReadRows orders by rowid, so rows[0] is the first write.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, kTestError);
  EXPECT_EQ(rows[0].report, report);
  EXPECT_EQ(rows[1].number, 7);
  // LoggedAt is stored as date and time text in the form YYYY-MM-DD HH:MM:SS.
  EXPECT_TRUE(std::regex_match(rows[0].loggedAt, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << rows[0].loggedAt;
}

// The third argument names the table. A name holding a double quote and SQL becomes a table of its
// own, its identifier with the quote doubled, while spErrorLogInsert keeps its single row.
TEST_F(DatabaseLogTest, table_is_named_after_the_procedure_even_with_quotes) {
  const std::string report = FailAtStep(20, "modCustomers.Save");
  const std::string procedure = "spLog\"; DROP TABLE spErrorLogInsert; --";
  EXPECT_TRUE(HuntERR31::ErrorLogDb("Data Source=" + DatabaseFile().string(), 3, "spErrorLogInsert"));
  EXPECT_TRUE(HuntERR31::ErrorLogDb("Data Source=" + DatabaseFile().string(), 4, procedure));
  EXPECT_EQ(ReadRows(DatabaseFile(), "spErrorLogInsert").size(), 1u);
  const std::vector<Row> rows = ReadRows(DatabaseFile(), "spLog\"\"; DROP TABLE spErrorLogInsert; --");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].report, report);
}

// SyslogReceiver collects system-log messages under the folder; the failure note shows the
// connection text with the Pwd value as ***.
TEST_F(DatabaseLogTest, connection_that_fails_is_noted_in_the_system_log) {
  SyslogReceiver syslog(folder_.Path());
  FailAtStep(20, "modCustomers.Save");
  // The parent folder does not exist, so the open fails.
  const std::string unreachable = (folder_.Path() / "missing-folder" / "errors.db").string();
  EXPECT_FALSE(HuntERR31::ErrorLogDb("Data Source=" + unreachable + ";Pwd=hunter2", kTestError));
  EXPECT_EQ(syslog.NextMessage(),
            "Failed to save error report to database. \r\nConnectString = 'Data Source=" + unreachable + ";Pwd=***'");
}

// A text that names no database is refused: no file named after it (password and all)
// appears in the working folder, and the system log shows it masked.
TEST_F(DatabaseLogTest, connection_text_without_a_data_source_is_refused_and_creates_nothing) {
  SyslogReceiver syslog(folder_.Path());
  const std::filesystem::path work = folder_.Path() / "work";
  std::filesystem::create_directory(work);
  const std::filesystem::path before = std::filesystem::current_path();
  // Works inside an empty folder, so a file created from either text would make is_empty fail
  // below.
  std::filesystem::current_path(work);
  FailAtStep(20, "modCustomers.Save");
  const bool logged = HuntERR31::ErrorLogDb("Provider=SQLOLEDB;Server=db;User ID=sa;Password=hunter2", kTestError);
  // A bare file name without "Data Source=" is refused as well.
  const bool bare = HuntERR31::ErrorLogDb("errors.db", kTestError);
  // Restores the folder before the checks run.
  std::filesystem::current_path(before);
  EXPECT_FALSE(logged);
  EXPECT_FALSE(bare);
  EXPECT_TRUE(std::filesystem::is_empty(work));
  EXPECT_EQ(syslog.NextMessage(),
            "Failed to save error report to database. \r\n"
            "ConnectString = 'Provider=SQLOLEDB;Server=db;User ID=sa;Password=***'");
}

// What a report stores holds no secret: the row, and the connection text in the database
// section of the next report.
TEST_F(DatabaseLogTest, rows_hold_no_secret_of_the_report) {
  const std::string report =
      FailAtStep(20, "modCustomers.Login(strUser,strPassword)", {"ann", HuntERR31::Secret("hunter2")});
  // The quoted database password contains a semicolon. The row stores the report built above,
  // whose Secret argument shows as '***'.
  ASSERT_TRUE(HuntERR31::ErrorLogDb(
      "Data Source=" + DatabaseFile().string() + ";Jet OLEDB:Database Password=\"a;hunter2\"", kTestError));
  const std::vector<Row> rows = ReadRows(DatabaseFile(), "spErrorLogInsert");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].report.find("strUser='ann', strPassword='***'"), std::string::npos) << rows[0].report;
  EXPECT_EQ(rows[0].report.find("hunter2"), std::string::npos) << rows[0].report;
}

}  // namespace
