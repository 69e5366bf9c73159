/*
 * Helpers a handler calls before ErrorIn. Each starts with ErrPreserve, so the current error is
 * copied before the helper's own calls can change it. Their results go into the thread's error
 * state: released type names, a kept connection and extracted server details. ErrorIn's report
 * reads these later. ReleaseObjectList and ExtractComServerErrors end with ErrRestore, putting the
 * error back.
 */
#include "errors/HandlerAids.h"

#include <unistd.h>

#include <array>

#include "errors/ArgFormat.h"
#include "errors/ErrorState.h"
#include "errors/HuntERR31.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Object.h"
#include "platform/com/TextFunctions.h"
#include "platform/err/ErrObject.h"

namespace HuntERR31 {
namespace {

using platform::com::InvokeKind;
using platform::com::ReplaceAll;
using platform::com::Variant;

// Searched with find, so any type name found within this text counts as a database object.
constexpr std::string_view kDatabaseTypes = "Connection,Command,Recordset";
constexpr std::string_view kServerIndent = "      ";

// An object is used as given; any other value is taken as a ProgID and an object is created from
// it.
ObjectRef ExtractorObject(const Variant& extractor) {
  if (extractor.IsObject()) return extractor.ToObject();
  return platform::com::CreateObject(extractor.ToText());
}

// Trimmed, without blanks at the start of its lines or a final CR LF, every line
// indented by six blanks.
std::string IndentedServerText(std::string_view text) {
  std::string lines = platform::com::Trim(text);
  while (lines.find("\r\n ") != std::string::npos) lines = ReplaceAll(lines, "\r\n ", "\r\n");
  if (lines.ends_with("\r\n")) lines.resize(lines.size() - 2);
  // "x\r\ny" becomes six blanks, x, CR LF, six blanks, y.
  return std::string(kServerIndent) + ReplaceAll(lines, "\r\n", "\r\n" + std::string(kServerIndent));
}

}  // namespace

void ReleaseObjectList(std::initializer_list<ObjectRef*> objects) {
  ErrPreserve();
  ErrorState& state = State();
  // Cleared so the line lists only the objects of this call.
  state.releasedObjects.clear();
  for (ObjectRef* object : objects) {
    // Null references are skipped and not named.
    if (!*object) continue;
    try {
      const std::string type = (*object)->TypeName();
      if (!state.releasedObjects.empty()) state.releasedObjects += ", ";
      state.releasedObjects += "[" + type + "]";
      // Only the first database object found supplies a connection; it is detached from the object
      // before release.
      if (!state.preservedConnection && kDatabaseTypes.find(type) != std::string_view::npos) {
        state.preservedConnection = GetConnectionOf(*object, true);
      }
    } catch (...) {
    }
    // Runs even when naming the object failed, so every non-null object is released.
    object->reset();
  }
  ErrRestore();
}

void CloseFiles(std::initializer_list<int> fileNumbers) {
  ErrPreserve();
  for (const int fileNumber : fileNumbers) {
    if (fileNumber != 0) ::close(fileNumber);
  }
}

void ExtractComServerErrors(const Variant& extractor, const Variant& server, const Variant& argument,
                            std::string_view note) {
  ErrPreserve();
  std::string header = "    COM Server Errors: Server=" + FormatValue(server) + " Extractor=" + FormatValue(extractor);
  if (!note.empty()) header += "  [" + std::string(note) + "]";
  std::string& block = State().comServerErrors;
  try {
    const ObjectRef extractorObject = ExtractorObject(extractor);
    // The preserved error is made current again before Extract is called.
    ErrRestore();
    std::array<Variant, 2> byReference = {argument, server};
    const std::string text =
        platform::com::Required(extractorObject).InvokeByName("Extract", InvokeKind::Method, byReference).ToText();
    // Empty details add nothing, not even the header.
    if (!text.empty()) block += header + "\r\n" + IndentedServerText(text) + "\r\n";
  } catch (...) {
    // A failure still records the header, followed by the exception's description on the same
    // line.
    block += header + "\r\n    ErrorIn failed to extract error information: " + platform::CurrentExceptionDescription();
  }
  ErrRestore();
}

}  // namespace HuntERR31
