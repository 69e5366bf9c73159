// The body meant for -o or -O, written as it arrives into a new file in the folder of the
// file it is for, which it becomes only once the request succeeded: a failed request leaves
// no part of a body behind, and a file it was to replace as it was.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs/TempFiles.h"

namespace netcourier_cli {

class BodyFile {
 public:
  // Makes the file in that folder; OpenError says whether it could.
  explicit BodyFile(const std::string& folder);

  // 0, or the errno of the failure to make the file.
  int OpenError() const { return openError_; }
  // 0 when the bytes were written, else the errno of the failing call.
  int Write(std::string_view bytes);
  // The body becomes output: renamed into place when output is a regular file or none, copied
  // into it otherwise (a device, a pipe or a link stays what it is).
  std::error_code PutInPlace(const std::string& output);

 private:
  std::unique_ptr<platform::FileWriter> writer_;
  int openError_ = 0;
};

}  // namespace netcourier_cli
