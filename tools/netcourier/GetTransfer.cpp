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
#include "tools/netcourier/BodyFile.h"
#include "tools/netcourier/CourierSetup.h"
#include "tools/netcourier/RemoteName.h"
#include "tools/netcourier/UrlPort.h"

namespace netcourier_cli {
namespace {

// The body for -o is written in FILE's folder, to be renamed into place.
std::string FolderOf(const std::string& file) {
  const std::string folder = std::filesystem::path(file).parent_path().string();
  return folder.empty() ? "." : folder;
}

// A device or a pipe (-o /dev/null) is written to, not replaced: --force is not needed.
bool IsStream(const std::string& output) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(output, error);
  return std::filesystem::is_character_file(status) || std::filesystem::is_fifo(status);
}

// An existing FILE is replaced only with --force.
bool MayWrite(const std::string& output, const RequestOptions& options) {
  std::error_code error;
  if (!std::filesystem::exists(output, error) || options.force || IsStream(output)) return true;
  Complain(options, output + ": File already exist (--force replaces it)");
  return false;
}

// -o FILE or -O: the body, decoded as the host wants it, put in place.
bool WriteOutput(BodyFile& body, const std::string& output, const RequestOptions& options) {
  if (!MayWrite(output, options)) return false;
  const std::error_code error = body.PutInPlace(output);
  if (error) Complain(options, output + ": " + error.message());
  return !error;
}

// The body's file takes it as stdout would, whatever stdout is and whether -Z holds bodies for it.
RequestOptions ToBodyFile(RequestOptions options) {
  options.out.outputIsTerminal = false;
  options.out.wholeBodies = false;
  return options;
}

// -o FILE, or with -O the server's name for the body in the current folder.
int SaveBody(const netcourier::Netcourier& courier, BodyFile& body, const std::string& url,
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
  if (!WriteOutput(body, file, options)) return kExitFailed;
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
  if (!options_.output.empty() || options_.remoteName) {
    bodyFile_ = std::make_unique<BodyFile>(OutputFolder());
    if (const int error = bodyFile_->OpenError(); error != 0) {
      Complain(options_, OutputFolder() + ": " + std::generic_category().message(error));
      return kExitFailed;
    }
  }
  host_ = bodyFile_ ? AdviseHost(courier_, ToBodyFile(options_),
                                 [file = bodyFile_.get()](std::string_view bytes) { return file->Write(bytes); })
                    : AdviseHost(courier_, options_, writer_);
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
  stdoutFailed = !bodyFile_ && ComplainOfOutput(options_, *host_);
  if (stdoutFailed) return kExitFailed;
  if (bodyFile_ && host_->OutputError() != 0) {
    const std::string shown = options_.output.empty() ? OutputFolder() : options_.output;
    Complain(options_, shown + ": " + std::generic_category().message(host_->OutputError()));
    return kExitFailed;
  }
  if (!host_->Processed("")) {
    // A request refused before it started was complained of already, and left no message.
    const std::string why = maxTime_->Expired() ? MaxTimeMessage(*options_.maxTime) : courier_->ErrorMessage();
    if (!why.empty()) Complain(options_, why);
    return kExitFailed;
  }
  // Only -f fails a processed reply; the host said why.
  if (!host_->Succeeded("")) return kExitFailed;
  return bodyFile_ ? SaveBody(*courier_, *bodyFile_, url_, options_) : kExitSuccess;
}

// The folder of -o's FILE, or the one -O writes into.
std::string GetTransfer::OutputFolder() const {
  if (!options_.output.empty()) return FolderOf(options_.output);
  return options_.outputDir.empty() ? "." : options_.outputDir;
}

}  // namespace netcourier_cli
