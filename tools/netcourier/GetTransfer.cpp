#include "tools/netcourier/GetTransfer.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include "netcourier/request/ReplyProcessing.h"
#include "tools/netcourier/CourierSetup.h"
#include "tools/netcourier/RemoteName.h"
#include "tools/netcourier/UrlPort.h"

namespace netcourier_cli {
namespace {

// Without --save-dir, a download for -o is made in FILE's folder, to be renamed into place.
std::string FolderOf(const std::string& file) {
  const std::string folder = std::filesystem::path(file).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The usual mode of a new file, 0666 less the umask.
void GiveUsualMode(const std::string& file) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(file.c_str(), 0666 & ~mask);
}

// A device or a pipe (-o /dev/null) is written to, not replaced: --force is not needed.
bool IsStream(const std::string& output) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(output, error);
  return std::filesystem::is_character_file(status) || std::filesystem::is_fifo(status);
}

// Only a regular file, or none, is replaced by a download renamed into place; anything else
// (a device, a pipe, a link) is written through, so that it stays what it is.
bool IsReplaceable(const std::string& output) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(output, error);
  return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

// An existing FILE is replaced only with --force.
bool MayWrite(const std::string& output, const RequestOptions& options) {
  std::error_code error;
  if (!std::filesystem::exists(output, error) || options.force || IsStream(output)) return true;
  Complain(options, output + ": File already exist (--force replaces it)");
  return false;
}

std::error_code LastError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

std::error_code WriteInto(const std::string& output, std::string_view bytes) {
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return file ? std::error_code() : LastError();
}

// Not platform::CopyFileBytes: its writer removes the file it could not finish, a device included.
std::error_code CopyInto(const std::string& output, const std::string& download) {
  std::ifstream source(download, std::ios::binary);
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  std::string piece(64 * 1024, '\0');
  while (file && (source.read(piece.data(), static_cast<std::streamsize>(piece.size())) || source.gcount() > 0)) {
    file.write(piece.data(), source.gcount());
  }
  file.close();
  return file && !source.bad() ? std::error_code() : LastError();
}

// -o FILE or -O: the body decoded, as the host wants it. A download is renamed into place
// (no second copy), or copied when --save-dir keeps it too or when FILE is not a regular
// file. A download that was made only to become FILE goes when it cannot.
bool WriteOutput(netcourier::Netcourier& courier, const std::string& text, const std::string& output,
                 const RequestOptions& options) {
  const bool onlyForOutput = courier.isBinary() && options.saveDir.empty();
  std::error_code error;
  if (!MayWrite(output, options)) {
    if (onlyForOutput) std::filesystem::remove(courier.SavedFileName(), error);
    return false;
  }
  std::error_code ignored;
  if (!IsReplaceable(output)) {
    error = courier.isBinary() ? CopyInto(output, courier.SavedFileName()) : WriteInto(output, text);
    if (onlyForOutput) std::filesystem::remove(courier.SavedFileName(), ignored);
  } else if (courier.isBinary() && !options.saveDir.empty()) {
    if (courier.saveFile(output, true)) return true;
    Complain(options, output + ": " + courier.ErrorMessage());
    return false;
  } else if (onlyForOutput) {
    std::filesystem::rename(courier.SavedFileName(), output, error);
    if (!error) GiveUsualMode(output);
    if (error) std::filesystem::remove(courier.SavedFileName(), ignored);
  } else {
    error = WriteInto(output, text);
  }
  if (error) Complain(options, output + ": " + error.message());
  return !error;
}

// -o FILE, or with -O the server's name for the body in the current folder.
int SaveBody(netcourier::Netcourier& courier, const std::string& text, const std::string& url,
             const RequestOptions& options) {
  std::string file = options.output;
  if (options.remoteName) {
    file = RemoteFileName(netcourier::GetHttpHeaderFieldValue(courier.Head(), "Content-Disposition"), url);
    if (file.empty()) {
      Complain(options, "-O: neither the reply nor the address names a file; give one with -o FILE");
      return kExitFailed;
    }
    if (!options.outputDir.empty()) file = (std::filesystem::path(options.outputDir) / file).string();
  }
  if (file.empty()) return kExitSuccess;
  if (!WriteOutput(courier, text, file, options)) return kExitFailed;
  if (options.out.verbose) std::cerr << "* body saved as " << file << '\n';
  return kExitSuccess;
}

// The request of any method -X, -H, the body options or -I ask for; -d is then read as curl
// reads it, "@FILE" and "@-" included.
std::optional<netcourier::HttpRequest> GeneralRequestFor(const std::string& url, int port,
                                                         const RequestOptions& options) {
  MethodOptions general = options.general;
  if (!options.data.empty() && !general.dataBinary && !general.dataRaw && !general.json &&
      general.dataUrlencode.empty() && general.uploadFile.empty()) {
    general.dataBinary = options.data;
  }
  if (!options.referer.empty()) general.headers.insert(general.headers.begin(), "Referer: " + options.referer);
  std::string failure;
  std::optional<netcourier::HttpRequest> request = GeneralRequestOf(general, failure);
  if (!request) {
    Complain(options, failure);
    return std::nullopt;
  }
  request->URL = url;
  request->port = port;
  request->redirect = !options.noRedirect;
  std::tie(request->userName, request->password) = SplitCredentials(options.user);
  return request;
}

// The size of the body that arrived: streamed, kept as text, or stored in a file.
int64_t DownloadedSize(const netcourier::Netcourier& courier, const CliHost& host) {
  if (host.StreamedBytes() > 0) return host.StreamedBytes();
  if (!courier.isBinary()) return static_cast<int64_t>(host.LastText().size());
  std::error_code error;
  const auto size = std::filesystem::file_size(courier.SavedFileName(), error);
  return error ? 0 : static_cast<int64_t>(size);
}

// -D and -w, whatever the request's outcome: a failed status is what they often look for.
void WriteAfterReply(const netcourier::Netcourier& courier, const CliHost& host, const RequestOptions& options,
                     int64_t sizeUpload, std::chrono::steady_clock::time_point started, const StdoutWriter& writer) {
  const MethodOptions& general = options.general;
  if (!general.dumpHeader.empty() && !courier.Head().empty()) {
    const std::string head = courier.Head() + "\r\n\r\n";
    if (general.dumpHeader == "-") {
      writer(head);
    } else if (const auto mode = options.appendDumpedHead ? std::ios::app : std::ios::trunc;
               !(std::ofstream(general.dumpHeader, std::ios::binary | mode) << head)) {
      Complain(options, general.dumpHeader + ": the head could not be written");
    }
  }
  if (general.writeOut.empty()) return;
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
  writer(WriteOutText(general.writeOut, courier, sizeUpload, DownloadedSize(courier, host), seconds.count()));
}

}  // namespace

GetTransfer::GetTransfer(std::string url, int port, RequestOptions options, StdoutWriter writer)
    : url_(std::move(url)), port_(port), options_(std::move(options)), writer_(std::move(writer)) {}

int GetTransfer::Prepare() {
  courier_ = MakeCourier(options_);
  if (!ApplyProxy(*courier_, options_.proxy, url_)) return kExitUsage;
  // Known before the request: a body that could not be kept is not fetched.
  if (!options_.output.empty() && !MayWrite(options_.output, options_)) return kExitFailed;
  // The download is made where -o or -O puts it, to be renamed into place.
  if (options_.saveDir.empty() && !options_.output.empty()) courier_->SavePath(FolderOf(options_.output));
  if (options_.saveDir.empty() && options_.remoteName) {
    courier_->SavePath(options_.outputDir.empty() ? "." : options_.outputDir);
  }
  host_ = AdviseHost(courier_, options_, writer_);
  maxTime_ = std::make_unique<MaxTime>(options_.maxTime, *courier_);
  return kExitSuccess;
}

void GetTransfer::Run() { Send(true); }

void GetTransfer::Start() { Send(false); }

// Announces and sends the request: the classic GET or form POST, else one of any method.
// "-d @FILE" reads the body as curl does, which only the request of any method can.
void GetTransfer::Send(bool blocking) {
  started_ = std::chrono::steady_clock::now();
  if (!NeedsGeneralRequest(options_.general) && !options_.data.starts_with('@')) {
    Announce(options_, url_, port_);
    const auto [user, password] = SplitCredentials(options_.user);
    sizeUpload_ = static_cast<int64_t>(options_.data.size());
    const bool redirect = !options_.noRedirect;
    if (blocking) {
      courier_->getHTTP(url_, port_, redirect, user, password, options_.referer, options_.data);
    } else {
      courier_->FetchURL(url_, port_, redirect, user, password, options_.referer, options_.data, {});
    }
    return;
  }
  const std::optional<netcourier::HttpRequest> request = GeneralRequestFor(url_, port_, options_);
  if (!request) return;
  if (options_.out.verbose) std::cerr << "* " << request->method << ' ' << url_ << " (port " << port_ << ")\n";
  sizeUpload_ = KnownUploadSize(*request);
  if (blocking) {
    courier_->RequestHTTP(*request);
  } else {
    courier_->FetchRequest(*request);
  }
}

int GetTransfer::Finish(bool& stdoutFailed) {
  WriteAfterReply(*courier_, *host_, options_, sizeUpload_, started_, writer_);
  stdoutFailed = ComplainOfOutput(options_, *host_);
  if (stdoutFailed) return kExitFailed;
  if (!host_->Processed("")) {
    // A request refused before it started was complained of already, and left no message.
    const std::string why = maxTime_->Expired() ? MaxTimeMessage(*options_.maxTime) : courier_->ErrorMessage();
    if (!why.empty()) Complain(options_, why);
    return kExitFailed;
  }
  // Only -f fails a processed reply; the host said why.
  if (!host_->Succeeded("")) return kExitFailed;
  return SaveBody(*courier_, host_->LastText(), url_, options_);
}

}  // namespace netcourier_cli
