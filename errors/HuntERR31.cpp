/*
 * Holds each thread's error state and the calls that preserve, restore and report an error.
 * ErrorIn copies the error, builds or extends the report, runs transaction clean-up, then rewrites
 * the preserved source and description so the error now carries the report. When the next handler
 * up the chain calls ErrorIn, IsPropagated is true, so it only adds its own call-stack line.
 * ErrorExit ends the chain by resetting the pointer and logging. Only the pointer-reset hook is
 * shared between threads.
 */
#include "errors/HuntERR31.h"

#include <charconv>
#include <mutex>

#include "errors/ErrorState.h"
#include "errors/ReportHead.h"
#include "platform/err/ErrObject.h"

namespace HuntERR31 {
namespace {

struct LabelParts {
  std::string_view procedureName;
  std::string_view parameterNames;
};

// "Module.Procedure(a,b)" gives "Module.Procedure" and "a,b".
LabelParts SplitLabel(std::string_view label) {
  const size_t open = label.find('(');
  if (open == std::string_view::npos) return {label, {}};
  std::string_view names = label.substr(open + 1);
  // Drops the last character, taken to be ")": "Mod.P()" gives empty names, and "Mod.P" with no
  // parenthesis keeps the whole label.
  if (!names.empty()) names.remove_suffix(1);
  return {label.substr(0, open), names};
}

// A report-building step that fails ends there and keeps what it had added; the
// report goes on with the next step.
template <class Step>
void Guarded(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

void BuildReport(std::string_view label, const ArgList& args, int32_t options, std::string_view envName,
                 const ArgList& envValue, const ObjectRef& dbObject, const ObjectRef& connection) {
  const LabelParts parts = SplitLabel(label);
  // A propagated error's description already holds the earlier report, so the head sections are
  // skipped and only lines are added.
  if (IsPropagated()) {
    State().currentReport = State().preserved.Description;
  } else {
    Guarded([&] { BuildReportHead(parts.procedureName); });
    Guarded(AppendSystemErrorLine);
    Guarded([&] { AppendDatabaseSection(dbObject, connection); });
    if (options & OptWebInfo) Guarded(AppendWebInfoSection);
  }
  // The call-stack line and the lines gathered by the handler aids are added in both cases.
  Guarded([&] { AppendCallStackLine(parts.procedureName, parts.parameterNames, args, envName, envValue); });
  Guarded(AppendComServerErrors);
  Guarded(AppendReleasedObjects);
}

// Unlike the rest, the hook is shared by every thread, hence the mutex.
std::mutex pointerResetMutex;
std::function<void()> pointerReset;

void ResetPointer() {
  // Copied under the lock and called outside it, so a reset that calls SetPointerReset does not
  // deadlock on the mutex.
  std::function<void()> reset;
  {
    std::lock_guard lock(pointerResetMutex);
    reset = pointerReset;
  }
  if (reset) reset();
}

}  // namespace

ErrorState& State() {
  // Each thread gets its own state, so handlers on different threads never mix reports.
  thread_local ErrorState state;
  return state;
}

const PreservedErrorData& PreservedError() { return State().preserved; }

void ErrPreserve() {
  platform::TakeCurrentException();
  const platform::ErrObject& err = platform::Err();
  PreservedErrorData& preserved = State().preserved;
  // The first copy wins: later calls keep it until ErrorIn clears IsPreserved.
  if (err.Number == 0 || preserved.IsPreserved) return;
  preserved =
      PreservedErrorData{err.Number, err.Description,  err.Source, err.HelpFile, std::to_string(err.HelpContext),
                         err.Line,   err.LastDllError, true};
}

void ErrRestore() {
  const PreservedErrorData& preserved = State().preserved;
  if (!preserved.IsPreserved) return;
  platform::ErrObject& err = platform::Err();
  err.Clear();
  err.Number = preserved.Number;
  err.Source = preserved.Source;
  err.Description = preserved.Description;
  const std::string& context = preserved.HelpContext;
  // Empty text leaves the help context as Clear left it.
  if (!context.empty()) std::from_chars(context.data(), context.data() + context.size(), err.HelpContext);
  err.HelpFile = preserved.HelpFile;
}

void ErrClear() {
  State().preserved = PreservedErrorData{};
  // The help context reads "0" after clearing.
  State().preserved.HelpContext = "0";
}

// Only an error that has passed through ErrorIn with OptBuildReport has this source.
bool IsPropagated() { return State().preserved.Source == kReportSource; }

bool IsUserMessageError() {
  const int32_t number = State().preserved.Number;
  return number >= kUserMessageFirst && number <= kUserMessageLast;
}

std::string ErrorReportText() {
  // The report being built comes first; otherwise a propagated error's description; otherwise
  // empty text.
  if (!State().currentReport.empty()) return State().currentReport;
  return IsPropagated() ? platform::Err().Description : std::string();
}

void AppendReportLine(std::string_view text) {
  // Errors in the user-message range get no report lines.
  if (IsUserMessageError()) return;
  std::string& report = State().currentReport;
  report += text;
  report += "\r\n";
}

std::string ErrorIn(std::string_view label, const ArgList& args, int32_t options, const ObjectRef& dbObject,
                    std::string_view envName, const ArgList& envValue, const ObjectRef& txControl) {
  platform::TakeCurrentException();
  ErrorState& state = State();
  platform::ErrObject& err = platform::Err();
  // With no error at all, a general error with the lost-information text is reported instead.
  if (err.Number == 0 && !state.preserved.IsPreserved) {
    err.Number = ERR_GENERAL;
    err.Description = kLostInformation;
  }
  ErrPreserve();
  const ObjectRef connection = GetConnectionOf(dbObject);
  const bool buildReport = (options & OptBuildReport) != 0;
  std::string result;
  // A message for the user gets no report, but its transaction clean-up still runs.
  if (IsUserMessageError()) {
    state.currentReport.clear();
    TxCleanup(options, connection, txControl);
  } else {
    // Built before clean-up, so the database section shows the connection's state and errors
    // before any rollback or close.
    if (buildReport) BuildReport(label, args, options, envName, envValue, dbObject, connection);
    TxCleanup(options, connection, txControl);
    if (options & OptCloseConnection) CloseConnection(connection);
    if (buildReport) {
      // The restored error now carries the report, so the caller's ErrorIn sees it as propagated.
      state.preserved.Source = kReportSource;
      state.preserved.Description = state.currentReport;
      result = state.currentReport;
    }
  }
  ForgetConnection();
  // Puts the rewritten values into the current error; IsPreserved is then cleared so the next
  // ErrPreserve copies afresh.
  ErrRestore();
  state.preserved.IsPreserved = false;
  if (options & OptReRaise) {
    platform::Raise(err.Number, err.Source, err.Description, err.HelpFile, err.HelpContext);
  }
  return result;
}

void ErrorExit(std::string_view logFile) noexcept {
  try {
    // The hook runs outside the framework, so anything it throws is swallowed to keep ErrorExit
    // from throwing.
    ResetPointer();
  } catch (...) {
  }
  if (IsUserMessageError()) return;
  ErrorLogFile(logFile);
}

void SetPointerReset(std::function<void()> reset) {
  std::lock_guard lock(pointerResetMutex);
  pointerReset = std::move(reset);
}

void ErrorInExit(std::string_view label, const ArgList& args, std::string_view logFile) {
  ErrorIn(label, args);
  ErrorExit(logFile);
}

}  // namespace HuntERR31
