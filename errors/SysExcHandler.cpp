/*
 * Installs a process-wide fault filter that logs a fault as an error report. The report is
 * prepared at installation, so the handler only has to put the fault's description into it and
 * write it. The installed flag makes a second install remove the first filter before setting the
 * new one. The handler builds its text in a fixed-size buffer and looks the name up in a constant
 * table.
 */
#include "errors/SysExcHandler.h"

#include <array>
#include <atomic>
#include <utility>

#include "errors/FaultReport.h"
#include "errors/HuntERR31.h"
#include "platform/fault/FixedText.h"

namespace HuntERR31 {
namespace {

constexpr std::array<std::pair<uint32_t, std::string_view>, 23> kExceptionNames = {{
    {0x80000001, "Guard Page Violation"},
    {0x80000002, "Datatype misalignment"},
    {0x80000003, "Breakpoint"},
    {0x80000004, "Single step"},
    {0xC0000005, "Access violation"},
    {0xC0000006, "In Page Error"},
    {0xC0000008, "Invalid Handle"},
    {0xC000001D, "Illegal Instruction"},
    {0xC0000025, "Non Continuable Exception"},
    {0xC0000026, "Invalid Disposition"},
    {0xC000008C, "Array bounds exceeded"},
    {0xC000008D, "Float Denormal Operand"},
    {0xC000008E, "Divide By Zero"},
    {0xC000008F, "Floating Point Inexact Result"},
    {0xC0000090, "Invalid Operation"},
    {0xC0000091, "Float Overflow"},
    {0xC0000092, "Float Stack Check"},
    {0xC0000093, "Float Underflow"},
    {0xC0000094, "Integer Divide By Zero"},
    {0xC0000095, "Integer Overflow"},
    {0xC0000096, "Privileged Instruction"},
    {0xC00000FD, "Stack Overflow"},
    {0xC000013A, "Control-C Exit"},
}};

std::atomic<bool> installed{false};

std::string_view NameOf(uint32_t code) {
  for (const auto& [known, name] : kExceptionNames) {
    if (known == code) return name;
  }
  // An unknown code gives an empty name, so its description ends right after "(&H<code>) ".
  return {};
}

}  // namespace

std::string ExceptionName(uint32_t code) { return std::string(NameOf(code)); }

void InstallSysExcHandler(std::string_view logFile) {
  if (installed) RemoveSysExcHandler();
  PrepareFaultReport(logFile);
  platform::SetFaultFilter(SysExcHandler);
  installed = true;
}

void RemoveSysExcHandler() {
  // Removal runs between ErrPreserve and ErrRestore and swallows any exception, so it raises no
  // error of its own.
  ErrPreserve();
  try {
    if (installed) platform::SetFaultFilter(nullptr);
    installed = false;
  } catch (...) {
  }
  ErrRestore();
}

bool IsSysExcHandlerInstalled() { return installed; }

// The error 0x80041001 "(&H<code>) <name>" goes to the log as the head and call-stack
// line that ErrorIn would give it, from the report prepared at installation: the
// handlers of the faulting thread cannot be run from a signal handler.
void SysExcHandler(const platform::FaultRecord& record) {
  // Code 0xC0000005 gives "(&HC0000005) Access violation", and 96 characters hold the longest name
  // with its prefix.
  platform::FixedText<96> description;
  description.Append("(&H");
  description.AppendHex(record.ExceptionCode);
  description.Append(") ");
  description.Append(NameOf(record.ExceptionCode));
  WriteFaultReport(description.View());
}

}  // namespace HuntERR31
