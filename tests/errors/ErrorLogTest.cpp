// ErrorExit and the log file: entries, chains, user messages, the lock and the retry.
// This program never names its identity, so reports carry the program file's name.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "errors/ErrorTestSupport.h"
#include "errors/HuntERR31.h"
#include "platform/err/ErrObject.h"
#include "support/OrdinaryUser.h"

namespace {

using namespace errors_test;
namespace fs = std::filesystem;

// Each log entry is the report followed by three CR LF pairs, so entries are separated by three
// empty lines; every test that reads a log expects report plus kEntryEnd per entry.
constexpr std::string_view kEntryEnd = "\r\n\r\n\r\n";

// Each test starts with cleared error state and a temporary folder of its own, removed with the
// fixture, so no log survives from one test to the next.
class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetErrorState();
    // TempFolder leaves its path empty when mkdtemp fails; stopping here keeps LogPath from
    // becoming the bare name "Errors.txt", which ErrorExit would place beside the program file.
    ASSERT_FALSE(folder_.Path().empty());
  }
  std::string LogPath() const { return (folder_.Path() / "Errors.txt").string(); }

  TempFolder folder_;
};

int32_t Inner(int32_t nCount) {
  int32_t result = 0;
  try {
    platform::ErrorSteps step;
    step = 10;
    step = 20;
    platform::Raise(kTestError, "modTest", "Inner failed");
  } catch (...) {
    // kReRaiseOptions makes ErrorIn add this frame to the chain and raise again, so the ErrorExit
    // after it does not run and the error goes on to Outer's handler.
    HuntERR31::ErrorIn("modTest.Inner(nCount)", nCount, HuntERR31::kReRaiseOptions);
    HuntERR31::ErrorExit("unused.txt");  // never reached: ErrorIn raised
  }
  return result;
}

// Outer passes step 30 and calls Inner; result becomes true only if Inner returns normally. With
// default options ErrorIn does not raise again, so ErrorExit runs and writes the whole chain to
// logPath.
bool Outer(const std::string& logPath, int32_t nCount) {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    step = 30;
    Inner(nCount);
    result = true;
  } catch (...) {
    HuntERR31::ErrorIn("modTest.Outer(nCount)", nCount);
    HuntERR31::ErrorExit(logPath);
  }
  return result;
}

// Worked trace: Outer(7) sets step 30, and Inner(7) sets 20 and raises. The head (method, number,
// source, description) comes from Inner's error, followed by one padded call-stack line per
// handler, innermost first, each with nCount=7 and its step.
TEST_F(ErrorLogTest, chain_of_35_inside_42_logs_one_head_and_two_call_stack_lines) {
  EXPECT_FALSE(Outer(LogPath(), 7));
  // ErrorReportText still holds the report after ErrorExit; Normalised masks the time and computer
  // name, which change with each run and host.
  const std::string report = HuntERR31::ErrorReportText();
  EXPECT_EQ(Normalised(report),
            "Inner failed \r\n"
            "  Time='T' App='errors_log_test:" +
                HuntERR31::AppVersion() +
                "' ADO-version='?' Computer='C' \r\n"
                "  Method: modTest.Inner \r\n"
                "  Number: -2147220804 = &H800402BC = vbObjectError + 700 = ERRMAP_APP_FIRST - "
                "4498 \r\n"
                "  Source: modTest \r\n"
                "  Description: Inner failed\r\n" +
                Padded("  Call Stack: modTest.Inner(nCount=7)  at Line 20 ") +
                Padded("  Call Stack: modTest.Outer(nCount=7)  at Line 30 "));
  // The log holds exactly one entry: the same report text plus the entry end.
  EXPECT_EQ(ReadFile(LogPath()), report + std::string(kEntryEnd));
  // Its absence from ModuleFolder shows that Inner's ErrorExit call was skipped by the re-raise.
  EXPECT_FALSE(fs::exists(HuntERR31::ModuleFolder() + "/unused.txt"));
}

// ErrorExit appends rather than truncates: each call adds one report and kEntryEnd, with nothing
// else between entries.
TEST_F(ErrorLogTest, entries_follow_one_another_each_with_three_empty_lines) {
  const std::string first = FailAtStep(10, "m.First");
  HuntERR31::ErrorExit(LogPath());
  const std::string second = FailAtStep(20, "m.Second");
  HuntERR31::ErrorExit(LogPath());
  EXPECT_EQ(ReadFile(LogPath()), first + std::string(kEntryEnd) + second + std::string(kEntryEnd));
}

TEST_F(ErrorLogTest, name_without_folder_goes_beside_the_program_file) {
  // readlink adds no terminating NUL, so the buffer starts zeroed and one byte is kept free for
  // it.
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  const fs::path expected = fs::path(exe).parent_path() / "huntErr-beside-test.txt";
  // Removed before and after, so a file from an earlier run cannot add a second entry to the
  // comparison, and none is left behind.
  fs::remove(expected);
  FailAtStep(10, "m.P");
  HuntERR31::ErrorExit("huntErr-beside-test.txt");
  EXPECT_EQ(ReadFile(expected), HuntERR31::ErrorReportText() + std::string(kEntryEnd));
  fs::remove(expected);
}

// number is written unsigned so the cases read as hex; reported says whether ErrorIn returns a
// report and ErrorExit then creates the log.
struct UserMessageCase {
  uint32_t number;
  bool reported;
};

class UserMessageTest : public ErrorLogTest, public ::testing::WithParamInterface<UserMessageCase> {};

// For a number in the user-message range, ErrorIn returns an empty report and ErrorExit creates no
// file, not even an empty one.
TEST_P(UserMessageTest, only_numbers_outside_the_user_message_range_are_reported) {
  const std::string report = FailAtStep(10, "m.P", {}, static_cast<int32_t>(GetParam().number));
  HuntERR31::ErrorExit(LogPath());
  EXPECT_EQ(!report.empty(), GetParam().reported);
  EXPECT_EQ(fs::exists(LogPath()), GetParam().reported);
}

// The cases sit on the range's edges: 0x80041064 just below and 0x8004144E just above are
// reported, while 0x80041065, 0x80041200 and 0x8004144D (the first, a middle and the last number
// inside) are not.
INSTANTIATE_TEST_SUITE_P(Bounds, UserMessageTest,
                         ::testing::Values(UserMessageCase{0x80041064u, true}, UserMessageCase{0x80041065u, false},
                                           UserMessageCase{0x80041200u, false}, UserMessageCase{0x8004144Du, false},
                                           UserMessageCase{0x8004144Eu, true}));

// 0x80041100 lies inside the user-message range. The inner handler raises it again, and the outer
// handler must still see the original source and description, not values rewritten by the inner
// ErrorIn.
TEST_F(ErrorLogTest, user_message_passes_through_a_chain_unchanged_and_unlogged) {
  const int32_t message = static_cast<int32_t>(0x80041100u);
  try {
    try {
      platform::Raise(message, "frmMain", "Please choose a folder");
    } catch (...) {
      HuntERR31::ErrorIn("m.Inner", {}, HuntERR31::kReRaiseOptions);
    }
  } catch (...) {
    // Makes the caught exception the current Err, so its fields can be checked before the outer
    // ErrorIn runs.
    platform::TakeCurrentException();
    EXPECT_EQ(platform::Err().Source, "frmMain");
    EXPECT_EQ(platform::Err().Description, "Please choose a folder");
    HuntERR31::ErrorIn("m.Outer");
    HuntERR31::ErrorExit(LogPath());
  }
  // Neither handler produced a report, and the log is never created.
  EXPECT_EQ(HuntERR31::ErrorReportText(), "");
  EXPECT_FALSE(fs::exists(LogPath()));
}

// A child process that takes the log file's lock and keeps it until told to go, or
// for `holdFor` at the most.
class LockHolder {
 public:
  // The locked pipe carries the child's one-byte answer ('1' once it holds the lock). The release
  // pipe's write end stays with the parent, and closing it gives the child's poll end-of-file so
  // the child exits early. If either pipe fails, no child starts and Locked() stays false.
  LockHolder(const std::string& path, std::chrono::milliseconds holdFor) {
    int locked[2], release[2];
    if (pipe(locked) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(locked[0]);
      close(release[1]);  // so that the parent closing its end wakes the poll below
      // O_CREAT makes the log exist from here on, so tests that expect no report read an empty
      // file rather than a missing one; flock takes an exclusive lock that lasts until the child's
      // descriptor closes at exit.
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const bool ok = fd >= 0 && flock(fd, LOCK_EX) == 0;
      (void)!write(locked[1], ok ? "1" : "0", 1);
      pollfd wait{release[0], POLLIN, 0};
      // Waits for the parent to close its end or for holdFor to pass, whichever comes first; _exit
      // then drops the lock without running the forked copy's exit handlers.
      poll(&wait, 1, static_cast<int>(holdFor.count()));
      _exit(0);
    }
    // With locked[1] closed here, a child that dies before answering gives end-of-file, so the
    // read fails and locked_ stays false.
    close(locked[1]);
    close(release[0]);
    release_ = release[1];
    char answer = 0;
    pollfd wait{locked[0], POLLIN, 0};
    // Waits up to ten seconds for the answer; a timeout, a failed read or '0' all leave locked_
    // false.
    locked_ = poll(&wait, 1, 10000) == 1 && read(locked[0], &answer, 1) == 1 && answer == '1';
    close(locked[0]);
  }
  // Closing release_ first wakes the child, so waitpid returns at once; waiting first would block
  // until holdFor ran out.
  ~LockHolder() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool Locked() const { return locked_; }

 private:
  // Stays -1 when fork fails, so the destructor does not wait.
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// The holder keeps the lock for ten seconds, longer than ErrorLogFile keeps retrying. The bounds
// check that it did wait at least 0.9 s but gave up by 3 s. It still returns true, and the file
// the holder created stays empty.
TEST_F(ErrorLogTest, file_locked_past_the_retry_time_drops_the_report_and_returns) {
  FailAtStep(10, "m.P");
  LockHolder holder(LogPath(), std::chrono::seconds(10));
  ASSERT_TRUE(holder.Locked());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(HuntERR31::ErrorLogFile(LogPath()));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LE(waited, std::chrono::milliseconds(3000));
  EXPECT_EQ(ReadFile(LogPath()), "");
}

// The holder's poll runs out after 300 ms and the child exits, freeing the lock while ErrorLogFile
// is still retrying, so the report is appended late rather than dropped.
TEST_F(ErrorLogTest, lock_released_within_the_retry_time_lets_the_report_in) {
  const std::string report = FailAtStep(10, "m.P");
  LockHolder holder(LogPath(), std::chrono::milliseconds(300));
  ASSERT_TRUE(holder.Locked());
  EXPECT_TRUE(HuntERR31::ErrorLogFile(LogPath()));
  EXPECT_EQ(ReadFile(LogPath()), report + std::string(kEntryEnd));
}

// A user-message number leaves the report empty; ErrorLogFile still returns true but creates no
// file.
TEST_F(ErrorLogTest, empty_report_writes_nothing) {
  FailAtStep(10, "m.P", {}, static_cast<int32_t>(0x80041100u));
  EXPECT_TRUE(HuntERR31::ErrorLogFile(LogPath()));
  EXPECT_FALSE(fs::exists(LogPath()));
}

// The user's store for logs of this program, under a state folder of the test's own.
class UserStoreTest : public ErrorLogTest {
 protected:
  // The state folder is handed to the ordinary user, and XDG_STATE_HOME points the user store
  // under it; the installed folder starts writable, and each test decides whether to make it
  // read-only.
  void SetUp() override {
    ErrorLogTest::SetUp();
    // Mode rwx--x--x: other users may pass through to the state and installed folders but cannot
    // list or write the temp folder itself.
    fs::permissions(folder_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(StateHome());
    test_support::GiveToOrdinaryUser(StateHome());
    fs::create_directory(ReadOnlyFolder());
    ::setenv("XDG_STATE_HOME", StateHome().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_STATE_HOME");
    fs::permissions(ReadOnlyFolder(), fs::perms::owner_all);  // so that the folder can go
  }

  fs::path StateHome() const { return folder_.Path() / "state"; }
  fs::path ReadOnlyFolder() const { return folder_.Path() / "installed"; }
  // A diverted log goes under the state folder, in a folder named after the program file, under
  // the requested log's own file name with its case kept.
  fs::path StoredLog(std::string_view name) const { return StateHome() / "errors_log_test" / name; }
};

// Writes the report to `path` and says whether it took less than the retry pause.
bool LogsAtOnce(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const bool logged = HuntERR31::ErrorLogFile(path);
  // 150 ms is far below the roughly one-second wait seen in the lock tests, so true means the
  // fallback did not first sit through lock retries.
  return logged && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(150);
}

// The write runs through AsOrdinaryUser, and the read-only folder refuses the new file; the report
// goes straight to the user store and nothing is made in place.
TEST_F(UserStoreTest, unwritable_folder_sends_the_report_to_the_user_store_at_once) {
  const std::string report = FailAtStep(10, "m.P");
  test_support::MakeReadOnlyFolder(ReadOnlyFolder());
  EXPECT_TRUE(test_support::AsOrdinaryUser([&] { return LogsAtOnce((ReadOnlyFolder() / "Errors.txt").string()); }));
  EXPECT_FALSE(fs::exists(ReadOnlyFolder() / "Errors.txt"));
  EXPECT_EQ(ReadFile(StoredLog("Errors.txt")), report + std::string(kEntryEnd));
  // The store's program folder is created with owner-only permissions.
  EXPECT_EQ(fs::status(StoredLog("Errors.txt").parent_path()).permissions(), fs::perms::owner_all);
}

// A missing folder is diverted the same way, without changing user, and the lower-case file name
// is kept.
TEST_F(UserStoreTest, missing_folder_sends_the_report_to_the_user_store) {
  const std::string report = FailAtStep(10, "m.P");
  EXPECT_TRUE(LogsAtOnce((folder_.Path() / "no" / "such" / "errors.txt").string()));
  EXPECT_EQ(ReadFile(StoredLog("errors.txt")), report + std::string(kEntryEnd));
}

// The file exists and is writable while its folder is read-only; appending needs no write
// permission on the folder, so the report stays in place and the store is not used.
TEST_F(UserStoreTest, writable_file_in_an_unwritable_folder_is_appended_in_place) {
  const fs::path log = ReadOnlyFolder() / "Errors.txt";
  { std::ofstream created(log); }
  // Read and write for owner, group and others; only the execute bits are cleared.
  fs::permissions(log, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  test_support::MakeReadOnlyFolder(ReadOnlyFolder());
  const std::string report = FailAtStep(10, "m.P");
  EXPECT_TRUE(test_support::AsOrdinaryUser([&] { return LogsAtOnce(log.string()); }));
  EXPECT_EQ(ReadFile(log), report + std::string(kEntryEnd));
  EXPECT_FALSE(fs::exists(StoredLog("Errors.txt")));
}

// The log's folder is missing and XDG_STATE_HOME names a regular file, so no store folder can be
// made either. The report then goes to the system log, whose socket is the receiver's, and
// ErrorLogFile still returns true.
TEST_F(UserStoreTest, report_with_nowhere_to_go_reaches_the_system_log) {
  SyslogReceiver syslog(folder_.Path());
  { std::ofstream blocker(folder_.Path() / "not-a-folder"); }
  ::setenv("XDG_STATE_HOME", (folder_.Path() / "not-a-folder").c_str(), 1);
  const std::string report = FailAtStep(10, "m.P");
  EXPECT_TRUE(HuntERR31::ErrorLogFile((folder_.Path() / "no" / "such" / "Errors.txt").string()));
  EXPECT_EQ(syslog.NextMessage(), report);
}

// Each writer appends its own large entry `count` times.
constexpr size_t kLargeDescription = 50000;

// The parent gets the writer's pid back at once. The child builds its own report with a
// description of 50000 copies of fill, appends it count times, and exits 0 only if every append
// returned true.
pid_t StartWriter(const std::string& path, char fill, int count) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  FailAtStep(10, "m.Writer", {}, kTestError, "Writer", std::string(kLargeDescription, fill));
  bool ok = true;
  // ErrorLogFile is called before && ok, so one failed append does not skip the remaining ones.
  for (int i = 0; i < count; ++i) ok = HuntERR31::ErrorLogFile(path) && ok;
  // _exit keeps the forked copy of the test program from running its exit handlers and test
  // teardown.
  _exit(ok ? 0 : 1);
}

// The entry with the time of its head masked; entries of another second compare equal.
std::string TimeMasked(std::string entry) {
  const size_t time = entry.find("Time='");
  // The 17 characters after Time=' cover the MM/DD/YY HH:NN:SS form; only the first occurrence
  // (the head's) is masked, and an entry without one comes back unchanged.
  if (time != std::string::npos) entry.replace(time + 6, 17, 17, 'T');
  return entry;
}

// Rebuilds in the parent the exact entry a writer appends, masked, so the log can be cut into
// entries of known length.
std::string EntryOf(char fill) {
  FailAtStep(10, "m.Writer", {}, kTestError, "Writer", std::string(kLargeDescription, fill));
  return TimeMasked(HuntERR31::ErrorReportText() + std::string(kEntryEnd));
}

// Each head begins with its description, so an entry's first character, a or b, names its writer.
// The scan reads that letter, takes that writer's entry length from pos and compares it with the
// time masked. An interleaved piece matches neither entry and stops the scan. Fifty whole entries
// per writer must come out.
TEST_F(ErrorLogTest, two_processes_appending_at_once_never_interleave) {
  constexpr int kEntries = 50;
  const pid_t writers[] = {StartWriter(LogPath(), 'a', kEntries), StartWriter(LogPath(), 'b', kEntries)};
  for (pid_t writer : writers) {
    int status = -1;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    // Status 0 means every one of that writer's appends returned true.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string entries[] = {EntryOf('a'), EntryOf('b')};
  const std::string content = ReadFile(LogPath());
  int counts[2] = {0, 0};
  for (size_t pos = 0; pos < content.size();) {
    const int writer = content[pos] - 'a';
    ASSERT_TRUE(writer == 0 || writer == 1) << "no entry starts at " << pos;
    const std::string& entry = entries[writer];
    ASSERT_EQ(TimeMasked(content.substr(pos, entry.size())), entry) << "entry at " << pos;
    ++counts[writer];
    pos += entry.size();
  }
  EXPECT_EQ(counts[0], kEntries);
  EXPECT_EQ(counts[1], kEntries);
}

}  // namespace
