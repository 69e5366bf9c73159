// What a handler may call before ErrorIn: releasing its objects, closing its files and
// asking a COM server for the details of its failure. Each keeps the current error
// intact for the ErrorIn that follows.
#pragma once

#include <concepts>
#include <initializer_list>
#include <string_view>

#include "platform/com/Variant.h"

namespace HuntERR31 {

using platform::com::ObjectRef;

// Releases up to eight objects and names them on the report's "Released Objects" line;
// the first connection among them (or of a command or recordset) is kept for the report.
void ReleaseObjectList(std::initializer_list<ObjectRef*> objects);

template <class... Refs>
requires(sizeof...(Refs) <= 8 && (std::same_as<Refs, ObjectRef> && ...)) void ReleaseObjects(Refs&... objects) {
  ReleaseObjectList({&objects...});
}

// Closes the open files (descriptors) in the list; 0 stands for none, failures are
// ignored. The error stays preserved for the ErrorIn that follows.
void CloseFiles(std::initializer_list<int> fileNumbers);

// Asks an extractor (an object, or the ProgID to create one from) for the error details
// of `server` and keeps them, indented, for the next report.
void ExtractComServerErrors(const platform::com::Variant& extractor, const platform::com::Variant& server,
                            const platform::com::Variant& argument, std::string_view note = {});

}  // namespace HuntERR31
