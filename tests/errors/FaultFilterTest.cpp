// The fault filter: a child that faults leaves its report and ends by the signal, within
// a bound, whatever else goes wrong on the way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "errors/ErrorTestSupport.h"
#include "errors/HuntERR31.h"
#include "platform/err/ErrObject.h"
#include "platform/fault/FaultFilter.h"
#include "platform/loop/MessageLoop.h"

namespace {

using namespace errors_test;

// One fault kind: the function that causes it, the signal the child must die of, and the report
// head the filter must write.
struct FaultCase {
  const char* name;
  void (*fault)();
  int signal;
  std::string description;
};

// Real faults of the machine: the undefined-behaviour checker would report them first.
__attribute__((no_sanitize("undefined"))) void ReadNull() {
  // volatile keeps the compiler from dropping the read, so the fault really happens.
  volatile int* nowhere = nullptr;
  (void)*nowhere;
}
__attribute__((no_sanitize("undefined"))) void DivideByZero() {
  volatile int one = 1;
  volatile int zero = 0;
  // volatile operands keep the division at run time, so the machine itself faults.
  volatile int quotient = one / zero;
  (void)quotient;
}
void Trap() { __builtin_trap(); }
// The bus case is sent as a signal rather than caused by a memory access.
void BusSignal() { std::raise(SIGBUS); }

class FaultFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  std::string LogPath() const { return (folder_.Path() / "errors.txt").string(); }
  TempFolder folder_;
};

// EXPECT_EXIT runs each body in a child, so the filter is installed there and the parent's
// handlers stay as they were. The log is removed first so it holds this case's report only. That
// report must open with the case's description, carry the fixed method, number and source, and end
// with one padded call-stack line and the entry end.
TEST_F(FaultFilterTest, fault_is_reported_then_ends_the_process) {
  const FaultCase cases[] = {
      {"memory", ReadNull, SIGSEGV, "(&HC0000005) Access violation"},
      {"integer division", DivideByZero, SIGFPE, "(&HC0000094) Integer Divide By Zero"},
      {"instruction", Trap, SIGILL, "(&HC000001D) Illegal Instruction"},
      {"bus", BusSignal, SIGBUS, "(&H80000002) Datatype misalignment"},
  };
  for (const FaultCase& c : cases) {
    std::filesystem::remove(LogPath());
    EXPECT_EXIT(
        {
          HuntERR31::InstallSysExcHandler(LogPath());
          c.fault();
        },
        ::testing::KilledBySignal(c.signal), "")
        << c.name;
    const std::string report = Normalised(ReadFile(LogPath()));
    EXPECT_TRUE(report.starts_with(c.description + " \r\n")) << c.name << ": " << report;
    EXPECT_NE(report.find("  Method: HuntERR.SysExcHandler \r\n"), std::string::npos) << c.name;
    EXPECT_NE(report.find("  Number: -2147217407 = &H80041001 = vbObjectError + 4097 = ERRMAP_APP_FIRST - 1101 \r\n"),
              std::string::npos)
        << c.name;
    EXPECT_NE(report.find("  Source: HuntERR.SysExcHandler \r\n  Description: " + c.description + "\r\n"),
              std::string::npos)
        << c.name;
    EXPECT_TRUE(report.ends_with(Padded("  Call Stack: HuntERR.SysExcHandler() ") + "\r\n\r\n\r\n")) << c.name;
  }
}

// Does nothing; its address tells whose SIGFPE handler is installed.
void CountSignal(int) {}

// The test's own handler goes in first. After two installs SIGFPE is no longer it, and one removal
// brings it back rather than the first install's handler. The original action is restored at the
// end.
TEST_F(FaultFilterTest, remove_puts_the_previous_handler_back) {
  struct sigaction own {
  }, previous{}, seen{};
  own.sa_handler = CountSignal;
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(sigaction(SIGFPE, &own, &previous), 0);
  HuntERR31::InstallSysExcHandler(LogPath());
  HuntERR31::InstallSysExcHandler(LogPath());  // a second install replaces the first
  EXPECT_TRUE(HuntERR31::IsSysExcHandlerInstalled());
  sigaction(SIGFPE, nullptr, &seen);
  EXPECT_NE(seen.sa_handler, CountSignal);
  HuntERR31::RemoveSysExcHandler();
  EXPECT_FALSE(HuntERR31::IsSysExcHandlerInstalled());
  sigaction(SIGFPE, nullptr, &seen);
  EXPECT_EQ(seen.sa_handler, CountSignal);
  sigaction(SIGFPE, &previous, nullptr);
}

// Runs `body` in a child process and waits two seconds at most for it to end: its wait
// status, or nothing when it had to be killed.
std::optional<int> RunChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    // _exit, so the child never returns into the test program.
    _exit(0);
  }
  // pidfd_open gives a descriptor that polls readable when the child ends; if it fails, the child
  // counts as late and is killed.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  pollfd ended{pidfd, POLLIN, 0};
  const bool inTime = pidfd >= 0 && poll(&ended, 1, 2000) == 1;
  // Killing first keeps the waitpid below from blocking; the status of a killed child is then
  // dropped.
  if (!inTime) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (pidfd >= 0) close(pidfd);
  return inTime ? std::optional<int>(status) : std::nullopt;
}

// The local time's "MM/DD/YY HH" now.
std::string LocalHour() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  // "MM/DD/YY HH" is 11 characters and fits in text; strftime returns the count written.
  return std::string(text, std::strftime(text, sizeof text, "%m/%d/%y %H", &local));
}

// Global because InstallReportingFilter and the case bodies take no arguments; the loop sets it
// before each fork, and the child inherits it.
std::string logPath;  // the log of the child's filter

void InstallReportingFilter() { HuntERR31::InstallSysExcHandler(logPath); }

// Filters that report and then go wrong themselves.
__attribute__((no_sanitize("undefined"))) void ReportThenReadNull(const platform::FaultRecord& record) {
  HuntERR31::SysExcHandler(record);
  ReadNull();
}
// Writes the report, then never returns; the cases still expect the child to die of SIGSEGV within
// two seconds.
void ReportThenHang(const platform::FaultRecord& record) {
  HuntERR31::SysExcHandler(record);
  for (;;) pause();
}

// The reporting filter is installed with logPath first, then the SIGALRM setup is applied, then
// the hanging filter replaces the reporting one just before the fault.
void HangWithAlarm(void (*setAlarm)()) {
  InstallReportingFilter();
  setAlarm();
  platform::SetFaultFilter(ReportThenHang);
  ReadNull();
}

void AlarmNoop(int) {}

volatile int deepest = -1;  // never reached: the recursion ends by overflowing the stack

// Each level keeps a 512-byte volatile frame and uses frame[0] after the call returns, so the
// recursion stays real. Address checking is off so the overflow reaches the filter instead of a
// sanitizer.
__attribute__((no_sanitize("address", "undefined"))) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == deepest) return 0;
  return Recurse(depth + 1) + frame[0];
}

// With libraryThread set, the thread first makes a message window. Without it, the thread is one
// the library never saw, and a report is expected only when every thread has an alternate stack.
void OverflowOnSecondThread(bool libraryThread) {
  InstallReportingFilter();
  std::thread([libraryThread] {
    if (libraryThread) platform::CreateMessageWindow("worker");  // the thread's loop
    Recurse(0);
  }).join();
}

// A thread of the child holds the log's lock until the child ends.
void FaultWhileLogIsLocked() {
  InstallReportingFilter();
  // The main thread spins until the lock is taken, so the fault surely comes while the log is
  // locked.
  std::atomic<bool> locked{false};
  std::thread([&locked] {
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    flock(fd, LOCK_EX);
    locked = true;
    for (;;) pause();
  }).detach();
  while (!locked) std::this_thread::yield();
  ReadNull();
}

// ErrPreserve holds an older error when the fault comes; the report must describe the access
// violation and never mention "Older failure".
void FaultAfterErrPreserve() {
  InstallReportingFilter();
  try {
    platform::Raise(kTestError, "TestSource", "Older failure");
  } catch (...) {
    HuntERR31::ErrPreserve();
    ReadNull();
  }
}

// A sanitizer gives every thread an alternate stack of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kEveryThreadHasAStack = true;
#else
constexpr bool kEveryThreadHasAStack = false;
#endif

struct ChildCase {
  const char* name;
  std::function<void()> body;
  int signal;
  std::string description;  // of the report in the log; empty: no report can be written
};

// Each case runs under RunChild's two-second bound. A child still running counts as a failure, and
// the loop moves to the next case. Otherwise the child must end by the case's signal, and its log
// must hold the report, or be empty when the description is.
TEST_F(FaultFilterTest, every_child_ends_by_its_signal_within_the_bound) {
  const std::string violation = "(&HC0000005) Access violation";
  const std::string overflow = "(&HC00000FD) Stack Overflow";
  const ChildCase cases[] = {
      {"a second fault inside the filter ends by that fault",
       [] {
         InstallReportingFilter();
         platform::SetFaultFilter(ReportThenReadNull);
         DivideByZero();
       },
       SIGSEGV, "(&HC0000094) Integer Divide By Zero"},
      {"another thread holds the log's lock", FaultWhileLogIsLocked, SIGSEGV, violation},
      {"a hanging filter with SIGALRM blocked",
       [] {
         HangWithAlarm([] {
           sigset_t alarm;
           sigemptyset(&alarm);
           sigaddset(&alarm, SIGALRM);
           sigprocmask(SIG_BLOCK, &alarm, nullptr);
         });
       },
       SIGSEGV, violation},
      {"a hanging filter with SIGALRM ignored", [] { HangWithAlarm([] { signal(SIGALRM, SIG_IGN); }); }, SIGSEGV,
       violation},
      {"a hanging filter with SIGALRM handled by the host", [] { HangWithAlarm([] { signal(SIGALRM, AlarmNoop); }); },
       SIGSEGV, violation},
      {"a stack overflow on the installing thread",
       [] {
         InstallReportingFilter();
         Recurse(0);
       },
       SIGSEGV, overflow},
      {"a stack overflow on a second thread that runs a loop", [] { OverflowOnSecondThread(true); }, SIGSEGV, overflow},
      {"a stack overflow on a thread the library never saw", [] { OverflowOnSecondThread(false); }, SIGSEGV,
       kEveryThreadHasAStack ? overflow : ""},
      {"a fault between ErrPreserve and ErrorIn is reported as itself", FaultAfterErrPreserve, SIGSEGV, violation},
  };
  for (const ChildCase& c : cases) {
    logPath = LogPath();
    std::filesystem::remove(logPath);
    // The hour is taken before and after the child, so a report written across an hour change
    // still matches one of them.
    const std::string hourBefore = LocalHour();
    const std::optional<int> status = RunChild(c.body);
    if (!status) {
      ADD_FAILURE() << c.name << ": still running after two seconds";
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << c.name << ": status " << *status;
    const std::string report = ReadFile(logPath);
    if (c.description.empty()) {
      EXPECT_EQ(report, "") << c.name;
      continue;
    }
    EXPECT_TRUE(report.starts_with(c.description + " \r\n  Time='")) << c.name << ": " << report;
    // The 11 characters after Time=' are the report's "MM/DD/YY HH".
    const std::string time = report.substr(report.find("Time='") + 6, 11);
    EXPECT_TRUE(time == hourBefore || time == LocalHour()) << c.name << ": " << time;
    EXPECT_NE(report.find("  Description: " + c.description + "\r\n"), std::string::npos) << c.name;
    EXPECT_TRUE(report.ends_with(Padded("  Call Stack: HuntERR.SysExcHandler() ") + "\r\n\r\n\r\n")) << c.name;
    EXPECT_EQ(report.find("Older failure"), std::string::npos) << c.name;
  }
}

// A code missing from ExceptionName's table gives an empty string.
TEST_F(FaultFilterTest, exception_names_follow_the_table) {
  EXPECT_EQ(HuntERR31::ExceptionName(0xC00000FD), "Stack Overflow");
  EXPECT_EQ(HuntERR31::ExceptionName(0x80000001), "Guard Page Violation");
  EXPECT_EQ(HuntERR31::ExceptionName(0xC000013A), "Control-C Exit");
  EXPECT_EQ(HuntERR31::ExceptionName(0xC0000007), "");
}

}  // namespace
