#include "tools/netcourier/Commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>
#include <tuple>

#include "netcourier/Netcourier.h"
#include "netcourier/request/ReplyProcessing.h"
#include "netcourier/util/ContentDecoder.h"
#include "platform/loop/MessageLoop.h"
#include "tools/netcourier/RemoteName.h"
#include "tools/netcourier/UrlPort.h"

namespace netcourier_cli {
namespace {

constexpr long kHighestPort = 65535;

// The Port argument, or none (with a message) for a bad port. The address goes to the
// object whole, and the object connects to a port written in it; -p then applies only
// to an address without one.
std::optional<int> PortFor(const std::string& url, const RequestOptions& options) {
  const std::optional<long> written = SplitPort(url).port;
  if (!written) return options.port.value_or(DefaultPortFor(url));
  if (*written < 1 || *written > kHighestPort) {
    std::cerr << "netcourier: port " << *written << " in " << url << " is outside 1-65535\n";
    return std::nullopt;
  }
  return static_cast<int>(*written);
}

// -m: aborts the object's request once the whole of it has taken longer than allowed.
class MaxTime {
 public:
  MaxTime(const std::optional<double>& seconds, netcourier::Netcourier& courier) {
    if (!seconds) return;
    const auto milliseconds = static_cast<uint32_t>(*seconds * 1000);
    timer_ = platform::SetTimer(0, std::max(milliseconds, 1u), [this, &courier](uint32_t id) {
      platform::KillTimer(id);
      timer_ = 0;
      expired_ = true;
      courier.Abort();
    });
  }
  ~MaxTime() {
    if (timer_ != 0) platform::KillTimer(timer_);
  }
  MaxTime(const MaxTime&) = delete;
  MaxTime& operator=(const MaxTime&) = delete;

  bool Expired() const { return expired_; }

 private:
  uint32_t timer_ = 0;
  bool expired_ = false;
};

std::string MaxTimeMessage(double seconds) {
  std::ostringstream text;
  text << "no complete reply within " << seconds << " s (-m/--max-time); the request was stopped";
  return text.str();
}

std::shared_ptr<netcourier::Netcourier> MakeCourier(const RequestOptions& options) {
  auto courier = netcourier::Netcourier::Create();
  if (options.userAgent) courier->Agent(*options.userAgent);
  courier->SetCookie(options.cookie);
  courier->NoCache(options.noCache);
  if (options.compressed) courier->AcceptEncoding(std::string(netcourier::kSupportedContentCodings));
  courier->LocationTrusted(options.locationTrusted);
  courier->IPResolve(options.ipv4Only ? 4 : options.ipv6Only ? 6 : 0);
  courier->SavePath(options.saveDir);
  courier->SetTimeouts(static_cast<int16_t>(options.connectTimeout.value_or(30)),
                       static_cast<int16_t>(options.requestTimeout.value_or(60)));
  ApplySecureOptions(*courier, options.secure);
  return courier;
}

void Complain(const RequestOptions& options, const std::string& message) {
  if (!options.out.silent) std::cerr << "netcourier: " << message << '\n';
}

// The command's listener; bodies for stdout go out as they arrive, and with --save-dir a
// binary one is stored as well.
std::shared_ptr<CliHost> AdviseHost(const std::shared_ptr<netcourier::Netcourier>& courier,
                                    const RequestOptions& options) {
  auto host = std::make_shared<CliHost>(courier, options.out);
  courier->Advise(host);
  // A body on stdout is not kept as well, but for --events and -v, which report it.
  const bool keepText = options.out.events || options.out.verbose;
  if (StreamsToStdout(options.out)) courier->AdviseBody(host, options.out.keepDownloads, keepText);
  return host;
}

// A write to stdout that failed ends the command with its reason, whatever the request did.
bool ComplainOfOutput(const RequestOptions& options, const CliHost& host) {
  if (host.OutputError() == 0) return false;
  Complain(options, "writing to stdout failed: " + std::generic_category().message(host.OutputError()));
  return true;
}

void Announce(const RequestOptions& options, const std::string& url, int port) {
  if (!options.out.verbose) return;
  std::cerr << "* " << (options.data.empty() ? "GET " : "POST ") << url << " (port " << port << ")\n";
  if (options.compressed) std::cerr << "* Accept-Encoding: " << netcourier::kSupportedContentCodings << '\n';
}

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
                     int64_t sizeUpload, std::chrono::steady_clock::time_point started) {
  const MethodOptions& general = options.general;
  if (!general.dumpHeader.empty() && !courier.Head().empty()) {
    const std::string head = courier.Head() + "\r\n\r\n";
    if (general.dumpHeader == "-") {
      std::cout << head << std::flush;
    } else if (const auto mode = options.appendDumpedHead ? std::ios::app : std::ios::trunc;
               !(std::ofstream(general.dumpHeader, std::ios::binary | mode) << head)) {
      Complain(options, general.dumpHeader + ": the head could not be written");
    }
  }
  if (general.writeOut.empty()) return;
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
  std::cout << WriteOutText(general.writeOut, courier, sizeUpload, DownloadedSize(courier, host), seconds.count())
            << std::flush;
}

// Announces, sends and waits for the request: getHTTP, or a request of any method.
bool Request(netcourier::Netcourier& courier, const std::string& url, int port, const RequestOptions& options,
             int64_t& sizeUpload) {
  // "-d @FILE" reads the body as curl does, which only the request of any method can.
  if (!NeedsGeneralRequest(options.general) && !options.data.starts_with('@')) {
    Announce(options, url, port);
    const auto [user, password] = SplitCredentials(options.user);
    sizeUpload = static_cast<int64_t>(options.data.size());
    return courier.getHTTP(url, port, !options.noRedirect, user, password, options.referer, options.data);
  }
  const std::optional<netcourier::HttpRequest> request = GeneralRequestFor(url, port, options);
  if (!request) return false;
  if (options.out.verbose) std::cerr << "* " << request->method << ' ' << url << " (port " << port << ")\n";
  sizeUpload = KnownUploadSize(*request);
  return courier.RequestHTTP(*request);
}

// One address of get: 0 when the request succeeded and its body went where asked.
int GetOne(const std::string& url, int port, const RequestOptions& options, bool& stdoutFailed) {
  auto courier = MakeCourier(options);
  if (!ApplyProxy(*courier, options.proxy, url)) return kExitUsage;
  // Known before the request: a body that could not be kept is not fetched.
  if (!options.output.empty() && !MayWrite(options.output, options)) return kExitFailed;
  // The download is made where -o or -O puts it, to be renamed into place.
  if (options.saveDir.empty() && !options.output.empty()) courier->SavePath(FolderOf(options.output));
  if (options.saveDir.empty() && options.remoteName)
    courier->SavePath(options.outputDir.empty() ? "." : options.outputDir);
  const auto host = AdviseHost(courier, options);
  MaxTime maxTime(options.maxTime, *courier);
  const auto started = std::chrono::steady_clock::now();
  int64_t sizeUpload = 0;
  const bool fetched = Request(*courier, url, port, options, sizeUpload);
  WriteAfterReply(*courier, *host, options, sizeUpload, started);
  stdoutFailed = ComplainOfOutput(options, *host);
  if (stdoutFailed) return kExitFailed;
  if (!fetched) {
    // A request refused before it started was complained of already, and left no message.
    const std::string why = maxTime.Expired() ? MaxTimeMessage(*options.maxTime) : courier->ErrorMessage();
    if (!why.empty()) Complain(options, why);
    return kExitFailed;
  }
  // Only -f fails a request whose getHTTP succeeded; the host said why.
  if (!host->Succeeded("")) return kExitFailed;
  return SaveBody(*courier, host->LastText(), url, options);
}

// Standard input can be sent once: to one address.
bool ReadsStdin(const RequestOptions& options) {
  const MethodOptions& general = options.general;
  const auto fromStdin = [](const std::optional<std::string>& data) { return data && *data == "@-"; };
  return options.data == "@-" || fromStdin(general.dataBinary) || fromStdin(general.json) ||
         general.uploadFile == "-" ||
         std::any_of(general.dataUrlencode.begin(), general.dataUrlencode.end(),
                     [](const std::string& piece) { return piece.find("@-") != std::string::npos; });
}

// The port of each address, or none (with a message) when one is bad.
std::optional<std::vector<int>> PortsFor(const std::vector<std::string>& urls, const RequestOptions& options) {
  std::vector<int> ports;
  for (const std::string& url : urls) {
    const std::optional<int> port = PortFor(url, options);
    if (!port) return std::nullopt;
    ports.push_back(*port);
  }
  return ports;
}

}  // namespace

int RunGet(const std::vector<std::string>& urls, const std::vector<OutputTarget>& targets,
           const RequestOptions& options) {
  const std::optional<std::vector<int>> ports = PortsFor(urls, options);
  if (!ports) return kExitUsage;
  if (urls.size() > 1 && ReadsStdin(options)) {
    Complain(options, "standard input can be sent to one address only");
    return kExitUsage;
  }
  // As curl does, a failed address does not stop the next; a stdout that failed does, and so
  // does a usage fault.
  int result = kExitSuccess;
  for (size_t i = 0; i < urls.size(); ++i) {
    RequestOptions one = options;
    one.output = targets[i].file;
    one.remoteName = targets[i].remoteName;
    one.out.bodyToFile = !one.output.empty() || one.remoteName;
    one.appendDumpedHead = i > 0;
    bool stdoutFailed = false;
    const int outcome = GetOne(urls[i], (*ports)[i], one, stdoutFailed);
    if (outcome == kExitUsage) return kExitUsage;
    if (outcome != kExitSuccess) result = kExitFailed;
    if (stdoutFailed) break;
  }
  return result;
}

int RunFetch(const std::vector<std::string>& urls, const RequestOptions& options) {
  const std::optional<std::vector<int>> found = PortsFor(urls, options);
  if (!found) return kExitUsage;
  const std::vector<int>& ports = *found;
  auto courier = MakeCourier(options);
  // One object serves every address: the proxy is the one chosen for the first.
  if (!ApplyProxy(*courier, options.proxy, urls[0])) return kExitUsage;
  const auto host = AdviseHost(courier, options);
  const auto [user, password] = SplitCredentials(options.user);
  for (size_t i = 1; i < urls.size(); ++i) {
    courier->PushURL(urls[i], ports[i], !options.noRedirect, user, password, options.referer, options.data,
                     std::to_string(i + 1));
  }
  Announce(options, urls[0], ports[0]);
  MaxTime maxTime(options.maxTime, *courier);
  courier->FetchURL(urls[0], ports[0], !options.noRedirect, user, password, options.referer, options.data, "1");
  PumpWhileBusy(*courier);
  if (ComplainOfOutput(options, *host)) return kExitFailed;
  if (maxTime.Expired()) {
    Complain(options, MaxTimeMessage(*options.maxTime));
    return kExitFailed;
  }
  int failed = 0;
  for (size_t i = 0; i < urls.size(); ++i) failed += host->Succeeded(std::to_string(i + 1)) ? 0 : 1;
  if (failed > 0) {
    Complain(options, std::to_string(failed) + " of " + std::to_string(urls.size()) + " requests failed" +
                          (courier->ErrorMessage().empty() ? "" : "; last: " + courier->ErrorMessage()));
    return kExitFailed;
  }
  return kExitSuccess;
}

void PumpWhileBusy(const netcourier::Netcourier& courier) {
  while (courier.isBusy()) {
    platform::WaitMessage(std::chrono::milliseconds(50));
    platform::PumpMessages();
  }
}

int RunEscape(const std::string& text, bool typeUnix) {
  std::cout << netcourier::Netcourier::Create()->FixForQuery(text, typeUnix) << '\n';
  return kExitSuccess;
}

}  // namespace netcourier_cli
