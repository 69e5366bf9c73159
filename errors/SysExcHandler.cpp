#include "errors/SysExcHandler.h"

#include <array>
#include <atomic>
#include <utility>

#include "errors/HuntERR31.h"
#include "errors/ReportHead.h"
#include "platform/err/ErrObject.h"

namespace HuntERR31 {
namespace {

constexpr std::string_view kFilterSource = "HuntERR.SysExcHandler";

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
// Set before the filter is registered and only read by it afterwards.
std::string filterLogFile;

}  // namespace

std::string ExceptionName(uint32_t code) {
  for (const auto& [known, name] : kExceptionNames) {
    if (known == code) return std::string(name);
  }
  return {};
}

void InstallSysExcHandler(std::string_view logFile) {
  if (installed) RemoveSysExcHandler();
  filterLogFile = logFile;
  platform::SetFaultFilter(SysExcHandler);
  installed = true;
}

void RemoveSysExcHandler() {
  ErrPreserve();
  try {
    if (installed) platform::SetFaultFilter(nullptr);
    installed = false;
  } catch (...) {
  }
  ErrRestore();
}

bool IsSysExcHandlerInstalled() { return installed; }

// Building a report allocates, which a fault inside the allocator would stall; the
// platform's alarm then ends the process without the report.
void SysExcHandler(const platform::FaultRecord& record) {
  try {
    platform::Raise(kSystemException, std::string(kFilterSource),
                    "(&H" + UpperHex(record.ExceptionCode) + ") " + ExceptionName(record.ExceptionCode));
  } catch (...) {
    ErrorIn(kFilterSource);
    ErrorExit(filterLogFile);
  }
}

}  // namespace HuntERR31
