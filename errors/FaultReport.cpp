/*
 * Builds a fault report while normal calls are still allowed, then writes it from a signal
 * handler. Preparation fills a fixed-size template with one-character marks where the description
 * and time belong, stores the log path in another fixed buffer, and only then sets the ready flag.
 * Writing copies the template into a static buffer, replacing each mark, and appends it with open,
 * flock and write. Until PrepareFaultReport has finished, WriteFaultReport does nothing.
 */
#include "errors/FaultReport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <string>

#include "errors/ErrorLog.h"
#include "errors/HuntERR31.h"
#include "errors/ReportHead.h"
#include "platform/fault/FixedText.h"
#include "platform/fault/SignalSafeClock.h"

namespace HuntERR31 {
namespace {

constexpr std::string_view kFilterSource = "HuntERR.SysExcHandler";
// Marks in the prepared report where the fault's description and the time go.
constexpr char kDescriptionMark = '\x01';
constexpr char kTimeMark = '\x02';
// Another writer's lock on the log is waited for this long, then the report is written
// all the same: one write(2) in append mode does not interleave with another.
constexpr int kLockTries = 10;
// Ten tries 50 ms apart give up after about half a second, then the entry is written without the
// lock.
constexpr long kLockPauseNanoseconds = 50'000'000;

// Fixed buffers so that the handler never allocates; the path is resolved here, not in the
// handler.
platform::FixedText<4096> prepared;
platform::FixedText<PATH_MAX> logPath;
std::atomic<bool> ready{false};

// "MM/DD/YY HH:NN:SS", as the report head's time.
template <size_t N>
void AppendTime(platform::FixedText<N>& text) {
  const platform::CivilTime now = platform::LocalTimeNow();
  // The year keeps two digits, so 2024 gives 24.
  const int fields[] = {now.month, now.day, now.year % 100, now.hour, now.minute, now.second};
  constexpr std::string_view kSeparators = "// ::";
  for (size_t i = 0; i < std::size(fields); ++i) {
    // Separator i-1 goes before field i: fields 1 to 5 get '/', '/', ' ', ':', ':', giving
    // month/day/year hour:minute:second.
    if (i > 0) text.Append(kSeparators[i - 1]);
    text.AppendDecimal(static_cast<uint64_t>(fields[i]), 2);
  }
}

void LockForAWhile(int fd) {
  for (int tries = 0; tries < kLockTries; ++tries) {
    // LOCK_NB returns at once when another writer holds the lock; the lock ends with close below.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    timespec pause{0, kLockPauseNanoseconds};
    nanosleep(&pause, nullptr);
  }
}

void AppendToLog(const char* path, std::string_view entry) {
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  // When the file cannot be opened the report is dropped; a handler has nowhere else to send it.
  if (fd < 0) return;
  LockForAWhile(fd);
  while (!entry.empty()) {
    const ssize_t written = write(fd, entry.data(), entry.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    entry.remove_prefix(static_cast<size_t>(written));
  }
  close(fd);
}

}  // namespace

void PrepareFaultReport(std::string_view logFile) {
  // Cleared first so a fault during preparation does not read half-filled buffers.
  ready.store(false);
  PreservedErrorData error;
  error.Number = kSystemException;
  error.Source = kFilterSource;
  // The description becomes the single mark, and the time callback returns the other mark, so both
  // end up inside the head text.
  error.Description = std::string(1, kDescriptionMark);
  std::string report;
  FillReportHead(report, kFilterSource, error, [] { return std::string(1, kTimeMark); });
  report += CallStackLine(kFilterSource, {}, 0) + "\r\n";
  report += kLogEntryEnd;
  prepared.Clear();
  prepared.Append(report);
  logPath.Clear();
  logPath.Append(LogFilePath(logFile));
  ready.store(true);
}

void WriteFaultReport(std::string_view description) noexcept {
  if (!ready.load()) return;
  // Static and 8192 long: twice the template's room, leaving space for the description and time.
  static platform::FixedText<8192> entry;
  entry.Clear();
  for (const char c : prepared.View()) {
    // Every description mark is replaced by the text given; a time mark gets the local time as it
    // is now.
    if (c == kDescriptionMark) entry.Append(description);
    else if (c == kTimeMark) AppendTime(entry);
    else entry.Append(c);
  }
  AppendToLog(logPath.CString(), entry.View());
}

}  // namespace HuntERR31
