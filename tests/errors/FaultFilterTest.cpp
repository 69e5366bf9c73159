// The fault filter: a child that faults leaves its report and ends by the signal.
#include <signal.h>

#include <csignal>

#include <gtest/gtest.h>

#include "errors/ErrorTestSupport.h"
#include "errors/HuntERR31.h"

namespace {

using namespace errors_test;

struct FaultCase {
  const char* name;
  void (*fault)();
  int signal;
  std::string description;
};

// Real faults of the machine: the undefined-behaviour checker would report them first.
__attribute__((no_sanitize("undefined"))) void ReadNull() {
  volatile int* nowhere = nullptr;
  (void)*nowhere;
}
__attribute__((no_sanitize("undefined"))) void DivideByZero() {
  volatile int one = 1;
  volatile int zero = 0;
  volatile int quotient = one / zero;
  (void)quotient;
}
void Trap() { __builtin_trap(); }
void BusSignal() { std::raise(SIGBUS); }

class FaultFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  std::string LogPath() const { return (folder_.Path() / "errors.txt").string(); }
  TempFolder folder_;
};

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
              std::string::npos) << c.name;
    EXPECT_NE(report.find("  Source: HuntERR.SysExcHandler \r\n  Description: " + c.description + "\r\n"),
              std::string::npos) << c.name;
    EXPECT_TRUE(report.ends_with(Padded("  Call Stack: HuntERR.SysExcHandler() ") + "\r\n\r\n\r\n")) << c.name;
  }
}

void CountSignal(int) {}

TEST_F(FaultFilterTest, remove_puts_the_previous_handler_back) {
  struct sigaction own {}, previous {}, seen {};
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

TEST_F(FaultFilterTest, exception_names_follow_the_table) {
  EXPECT_EQ(HuntERR31::ExceptionName(0xC00000FD), "Stack Overflow");
  EXPECT_EQ(HuntERR31::ExceptionName(0x80000001), "Guard Page Violation");
  EXPECT_EQ(HuntERR31::ExceptionName(0xC000013A), "Control-C Exit");
  EXPECT_EQ(HuntERR31::ExceptionName(0xC0000007), "");
}

}  // namespace
