#include "tools/netcourier/Commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "netcourier/Netcourier.h"
#include "platform/loop/MessageLoop.h"
#include "tools/netcourier/UrlPort.h"

namespace netcourier_cli {
namespace {

constexpr int kDefaultPort = 80;
constexpr long kHighestPort = 65535;

struct Target {
  std::string url;
  int port = kDefaultPort;
};

// The address and port a request goes to, or none (with a message) for a bad port.
std::optional<Target> TargetOf(const std::string& url, const RequestOptions& options) {
  const AddressAndPort split = SplitPort(url);
  if (options.port) return Target{split.url, *options.port};
  if (!split.port) return Target{url, kDefaultPort};
  if (*split.port < 1 || *split.port > kHighestPort) {
    std::cerr << "netcourier: port " << *split.port << " in " << url << " is outside 1-65535\n";
    return std::nullopt;
  }
  return Target{split.url, static_cast<int>(*split.port)};
}

std::shared_ptr<netcourier::Netcourier> MakeCourier(const RequestOptions& options) {
  auto courier = netcourier::Netcourier::Create();
  if (options.userAgent) courier->Agent(*options.userAgent);
  courier->SetCookie(options.cookie);
  courier->NoCache(options.noCache);
  courier->SavePath(options.saveDir);
  courier->SetTimeouts(static_cast<int16_t>(options.connectTimeout.value_or(30)),
                       static_cast<int16_t>(options.requestTimeout.value_or(60)));
  return courier;
}

void Complain(const RequestOptions& options, const std::string& message) {
  if (!options.out.silent) std::cerr << "netcourier: " << message << '\n';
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

// -o FILE: the body decoded, as the host wants it. A download is renamed into place (no
// second copy), or copied when --save-dir keeps it too.
bool WriteOutput(netcourier::Netcourier& courier, const std::string& text, const RequestOptions& options) {
  std::error_code error;
  if (std::filesystem::exists(options.output, error) && !options.force) {
    Complain(options, options.output + ": File already exist");
    return false;
  }
  if (courier.isBinary() && !options.saveDir.empty()) {
    if (courier.saveFile(options.output, true)) return true;
    Complain(options, options.output + ": " + courier.ErrorMessage());
    return false;
  }
  if (courier.isBinary()) {
    std::filesystem::rename(courier.SavedFileName(), options.output, error);
    if (!error) GiveUsualMode(options.output);
  } else {
    std::ofstream file(options.output, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) error = std::error_code(errno, std::generic_category());
  }
  if (error) Complain(options, options.output + ": " + error.message());
  return !error;
}

}  // namespace

int RunGet(const std::string& url, const RequestOptions& options) {
  const std::optional<Target> target = TargetOf(url, options);
  if (!target) return kExitUsage;
  auto courier = MakeCourier(options);
  if (!ApplyProxy(*courier, options.proxy, target->url)) return kExitUsage;
  if (!options.output.empty() && options.saveDir.empty()) courier->SavePath(FolderOf(options.output));
  auto host = std::make_shared<CliHost>(courier, options.out);
  courier->Advise(host);
  const auto [user, password] = SplitCredentials(options.user);
  if (!courier->getHTTP(target->url, target->port, !options.noRedirect, user, password, options.referer,
                        options.data)) {
    Complain(options, courier->ErrorMessage());
    return kExitFailed;
  }
  if (!options.output.empty() && !WriteOutput(*courier, host->LastText(), options)) return kExitFailed;
  return kExitSuccess;
}

int RunFetch(const std::vector<std::string>& urls, const RequestOptions& options) {
  std::vector<Target> targets;
  for (const std::string& url : urls) {
    const std::optional<Target> target = TargetOf(url, options);
    if (!target) return kExitUsage;
    targets.push_back(*target);
  }
  auto courier = MakeCourier(options);
  // One object serves every address: the proxy is the one chosen for the first.
  if (!ApplyProxy(*courier, options.proxy, targets[0].url)) return kExitUsage;
  auto host = std::make_shared<CliHost>(courier, options.out);
  courier->Advise(host);
  const auto [user, password] = SplitCredentials(options.user);
  for (size_t i = 1; i < targets.size(); ++i) {
    courier->PushURL(targets[i].url, targets[i].port, !options.noRedirect, user, password, options.referer,
                     options.data, std::to_string(i + 1));
  }
  courier->FetchURL(targets[0].url, targets[0].port, !options.noRedirect, user, password, options.referer,
                    options.data, "1");
  PumpWhileBusy(*courier);
  int failed = 0;
  for (size_t i = 0; i < targets.size(); ++i) failed += host->Succeeded(std::to_string(i + 1)) ? 0 : 1;
  if (failed > 0) {
    Complain(options, std::to_string(failed) + " of " + std::to_string(targets.size()) + " requests failed" +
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
