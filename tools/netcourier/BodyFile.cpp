#include "tools/netcourier/BodyFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace netcourier_cli {
namespace {

constexpr std::string_view kNamePrefix = "ncb";

// Only a regular file, or none, is replaced by renaming the body into place.
bool IsReplaceable(const std::string& output) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(output, error);
  return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

// The usual mode of a new file, 0666 less the umask.
void GiveUsualMode(const std::string& file) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(file.c_str(), 0666 & ~mask);
}

std::error_code ErrorOf(int number) { return {number, std::generic_category()}; }

// Not platform::CopyFileBytes: its writer removes the file it could not finish, a device included.
std::error_code CopyInto(const std::string& output, const std::string& body) {
  std::ifstream source(body, std::ios::binary);
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  std::string piece(64 * 1024, '\0');
  while (file && (source.read(piece.data(), static_cast<std::streamsize>(piece.size())) || source.gcount() > 0)) {
    file.write(piece.data(), source.gcount());
  }
  file.close();
  return file && !source.bad() ? std::error_code() : ErrorOf(errno != 0 ? errno : EIO);
}

}  // namespace

BodyFile::BodyFile(const std::string& folder) {
  const std::string path = platform::GetTempFileName(folder, kNamePrefix);
  if (path.empty()) {
    openError_ = errno != 0 ? errno : EIO;
    return;
  }
  writer_ = std::make_unique<platform::FileWriter>(path);
  openError_ = writer_->OpenError();
}

int BodyFile::Write(std::string_view bytes) { return writer_ ? writer_->Append(bytes) : openError_; }

std::error_code BodyFile::PutInPlace(const std::string& output) {
  if (!writer_) return ErrorOf(openError_);
  if (!IsReplaceable(output)) return CopyInto(output, writer_->Path());  // the body's file goes with writer_
  if (const int closed = writer_->Finish(); closed != 0) return ErrorOf(closed);
  std::error_code error;
  std::filesystem::rename(writer_->Path(), output, error);
  if (error) {
    std::filesystem::remove(writer_->Path(), error);
    return error;
  }
  GiveUsualMode(output);
  return {};
}

}  // namespace netcourier_cli
