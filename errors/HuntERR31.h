// HuntERR31: the error framework every procedure with a handler reports through.
//
// A handler hands its label and its parameter values to ErrorIn, which turns the
// failure into a plain-text report (a head for the first failure, then one call-stack
// line per procedure it passed through), and either raises it again to the caller or
// lets the handler end the chain with ErrorExit, which appends the report to a log:
//
//     } catch (...) {
//       HuntERR31::ErrorIn("CSocket.Connect(sHost,nPort)", {sHost, nPort});
//       HuntERR31::ErrorExit(LogFile());
//     }
//
// All state is per thread; each deliverable links its own copy of the framework.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "errors/ArgFormat.h"
#include "errors/Check.h"
#include "errors/ErrorLog.h"
#include "errors/HandlerAids.h"
#include "errors/ModuleIdentity.h"
#include "errors/ReportExtensions.h"
#include "errors/ReportOutputs.h"
#include "errors/SysExcHandler.h"

namespace HuntERR31 {

// The option bits of ErrorIn; plain enumerators so that callers combine them as the
// options number.
enum ErrorInOption : int32_t {
  OptReRaise = 1,           // raise the error again to the caller at the end
  OptBuildReport = 2,       // build or extend the report and make it the description
  OptTxSetAbort = 4,        // transaction clean-up votes to abort
  OptTxDisableCommit = 8,   // transaction clean-up disables the commit
  OptTxRollback = 16,       // transaction clean-up rolls the connection back
  OptWebInfo = 32,          // add the web request section
  OptCloseConnection = 64,  // close the database connection
};
inline constexpr int32_t kDefaultOptions = OptBuildReport | OptTxDisableCommit | OptWebInfo;  // 42
inline constexpr int32_t kReRaiseOptions = OptReRaise | OptBuildReport | OptWebInfo;          // 35

// Error numbers of the framework.
inline constexpr int32_t vbObjectError = static_cast<int32_t>(0x80040000u);
inline constexpr int32_t ERRMAP_APP_FIRST = static_cast<int32_t>(0x8004144Eu);
inline constexpr int32_t ERR_GENERAL = ERRMAP_APP_FIRST;
inline constexpr int32_t kUserMessageFirst = static_cast<int32_t>(0x80041065u);
inline constexpr int32_t kUserMessageLast = static_cast<int32_t>(0x8004144Du);
inline constexpr int32_t kSystemException = static_cast<int32_t>(0x80041001u);

// The source of an error that has passed through ErrorIn.
inline constexpr std::string_view kReportSource = "HuntERR.ErrorIn";
inline constexpr std::string_view kLostInformation =
    "ErrorIn: Error information was lost. "
    "To fix: call ErrPreserve before doing anything in error handler.";

// The copy of the current error that a handler works from.
struct PreservedErrorData {
  int32_t Number = 0;
  std::string Description;
  std::string Source;
  std::string HelpFile;
  std::string HelpContext;  // decimal text; empty: ErrRestore leaves the help context alone
  int32_t Line = 0;
  int32_t LastDllError = 0;
  bool IsPreserved = false;
};

const PreservedErrorData& PreservedError();

// Copies the current error (an exception in flight first becomes the current error)
// unless a copy is already held or there is no error.
void ErrPreserve();
// Puts the preserved number, source, description and help fields back into the
// current error.
void ErrRestore();
void ErrClear();

bool IsPropagated();
bool IsUserMessageError();

// The report of the last ErrorIn, or the description of a propagated error.
std::string ErrorReportText();

// Appends a line (and CR LF) to the report being built, unless the error is a
// message for the user.
void AppendReportLine(std::string_view text);

// Builds the report for the current error (see the file comment). Returns the report,
// or empty text for a user-message error or without OptBuildReport. With OptReRaise
// it raises the error again instead of returning. A database object adds its
// connection's section and takes part in the transaction clean-up, as `txControl` does.
std::string ErrorIn(std::string_view label, const ArgList& args = {}, int32_t options = kDefaultOptions,
                    const ObjectRef& dbObject = nullptr, std::string_view envName = {}, const ArgList& envValue = {},
                    const ObjectRef& txControl = nullptr);

// Ends an error chain: logs the report unless the error is a message for the user.
// Never raises.
void ErrorExit(std::string_view logFile) noexcept;

// What ErrorExit runs to put the mouse pointer back to the arrow; a program with a
// screen installs it (a library has no pointer to reset).
void SetPointerReset(std::function<void()> reset);

// The whole handler in one call, for handlers that pass the default options.
void ErrorInExit(std::string_view label, const ArgList& args, std::string_view logFile);

}  // namespace HuntERR31
