// netcourier: fetch and post web resources from the command line with the Netcourier
// component.
//
//   netcourier get URL... [options]   blocking requests one after another, or at once with -Z;
//                                     bodies go to stdout
//   netcourier fetch URL... [options] the first fetched, the rest queued behind it
//   netcourier escape TEXT [--unix]   escapes a form value
//   netcourier demo                   serves a page and a file on loopback and fetches both
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <CLI/CLI.hpp>

#include "netcourier/Netcourier.h"
#include "tools/netcourier/Commands.h"
#include "tools/netcourier/MethodOptions.h"

namespace {

using netcourier_cli::RequestOptions;

// Shared by get and fetch, which both write into the one RequestOptions in main; only the
// subcommand that is parsed fills it.
void AddRequestOptions(CLI::App& command, RequestOptions& options) {
  command
      .add_option("-p,--port", options.port, "Server port for an address without one (default 443 for https, else 80)")
      ->check(CLI::Range(1, 65535));
  command.add_flag("--no-redirect", options.noRedirect, "Report a redirect instead of following it");
  command.add_flag("--location-trusted", options.locationTrusted,
                   "Send the credentials and the cookie to every address a redirect leads to, not only to "
                   "the scheme, host and port given");
  command.add_option("-u,--user", options.user, "Basic credentials USER:PASSWORD");
  command.add_option("-e,--referer", options.referer, "Referer to send");
  command.add_option("-d,--data", options.data, "Form body (makes the request a POST)");
  command.add_option("-b,--cookie", options.cookie, "Cookie text to send");
  command.add_option("-A,--user-agent", options.userAgent, "User-Agent to send");
  command.add_flag("--no-cache", options.noCache, "Ask caches not to answer");
  command.add_flag("--compressed", options.compressed,
                   "Ask for a compressed body (gzip, deflate, br, zstd) and write it decoded, as curl --compressed");
  CLI::Option* http2 =
      command.add_flag("--http2", options.http2,
                       "Offer HTTP/2 to an https server, which may answer in HTTP/1.1 (the default; plain http "
                       "stays HTTP/1.1)");
  // Both flags write the same bool: the "{false}" suffix makes CLI11 store false when --http1.1 is
  // given, and excludes makes giving both a parse error.
  CLI::Option* http1 =
      command.add_flag("--http1.1{false}", options.http2, "Ask an https server in HTTP/1.1 only")->excludes(http2);
  // Refused together with --http1.1, since for https servers it would offer HTTP/2 as --http2
  // does.
  command
      .add_flag("--http2-prior-knowledge", options.http2PriorKnowledge,
                "Speak HTTP/2 to a plain http server from the first byte, without asking (an https server is "
                "offered HTTP/2 as with --http2)")
      ->excludes(http1);
  // The check rejects a folder that does not exist while the command line is parsed, before any
  // request is made.
  command.add_option("--save-dir", options.saveDir, "Folder for binary downloads (default: $TMPDIR or /tmp)")
      ->check(CLI::ExistingDirectory);
  command.add_flag("--force", options.force, "Let --output or --remote-name replace an existing file");
  command.add_option("--connect-timeout", options.connectTimeout, "Seconds to connect (default 30)")
      ->check(CLI::Range(1, 32767));
  command
      .add_option("--request-timeout", options.requestTimeout,
                  "Seconds to send the request, 0 for no limit (default 60)")
      ->check(CLI::Range(0, 32767));
  // The range starts at one millisecond, so -m 0 is a parse error rather than no limit.
  command
      .add_option("-m,--max-time", options.maxTime,
                  "Seconds for the whole request, then it is stopped (exit 1). Without it a server that "
                  "accepts and never answers is waited for")
      ->check(CLI::Range(0.001, 2000000.0));
  // Giving both -4 and -6 is a parse error.
  CLI::Option* ipv4 = command.add_flag("-4,--ipv4", options.ipv4Only, "Resolve names to IPv4 addresses only");
  command.add_flag("-6,--ipv6", options.ipv6Only, "Resolve names to IPv6 addresses only")->excludes(ipv4);
  command.add_flag("--no-keepalive", options.noKeepAlive, "Open a new connection for every request");
  command.add_flag("-i,--include", options.out.includeHead, "Write the reply head before the body");
  command.add_flag("-s,--silent", options.out.silent, "No progress, notes or error messages");
  command.add_flag("--events", options.out.events, "Write every event as a JSON line to stderr");
  command.add_flag("-v,--verbose", options.out.verbose, "Write the reply head and every event in words to stderr");
  command.add_flag("-f,--fail", options.out.fail,
                   "Fail (exit 1) on any 4xx or 5xx status, not only on those the component reports");
  // The proxy and https options are registered by their own modules into the nested structs.
  netcourier_cli::AddProxyOptions(command, options.proxy);
  netcourier_cli::AddSecureOptions(command, options.secure);
}

// -o and -O of get, to be paired with its addresses in the order given.
struct OutputFlags {
  CLI::Option* file;
  CLI::Option* remoteName;
};

OutputFlags AddOutputOptions(CLI::App& get, std::string& outputDir) {
  // No variable is bound, so the values are read from results(). TakeAll keeps every -o, and
  // allow_extra_args(false) lets each take exactly one value, so later addresses are not
  // swallowed.
  CLI::Option* file = get.add_option("-o,--output")
                          ->description("Write the body, decoded, to FILE instead of stdout; one per address")
                          ->type_name("FILE")
                          ->allow_extra_args(false)
                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // A flag with TakeAll, so that each -O occurrence stays a separate entry in parse_order.
  CLI::Option* remoteName = get.add_flag("-O,--remote-name")
                                ->description(
                                    "Save the body under the server's name for it (Content-Disposition, else the "
                                    "last segment of the path); one per address")
                                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  get.add_option("--output-dir", outputDir, "Folder for the files of -o and -O")->check(CLI::ExistingDirectory);
  return {file, remoteName};
}

void AddParallelOptions(CLI::App& get, RequestOptions& options) {
  get.add_flag("-Z,--parallel", options.parallel,
               "Fetch the addresses at once; bodies for stdout still go out in address order");
  // A value outside 1 to 300 is a parse error, which main turns into kExitUsage.
  get.add_option("--parallel-max", options.parallelMax, "Transfers at once with -Z (default 50)")
      ->check(CLI::Range(1, 300));
}

// Rebuilds the order of -o and -O across the command line. parse_order lists an option once per
// occurrence, so each -O adds nullopt and each -o adds its next value. For "get A B -O -o b.txt"
// the result is {nullopt, "b.txt"}, to be paired with A and B in turn.
std::vector<netcourier_cli::OutputChoice> OutputChoices(const CLI::App& get, const OutputFlags& options) {
  std::vector<netcourier_cli::OutputChoice> choices;
  const std::vector<std::string>& files = options.file->results();
  size_t nextFile = 0;
  for (const CLI::Option* option : get.parse_order()) {
    if (option == options.remoteName) choices.emplace_back(std::nullopt);
    // nextFile stays below the size of results, so an occurrence without a stored value adds
    // nothing.
    if (option == options.file && nextFile < files.size()) choices.emplace_back(files[nextFile++]);
  }
  return choices;
}

}  // namespace

// Declares all four subcommands, parses once, then runs the one that was parsed; between parsing
// and running, the options are completed.
int main(int argc, char** argv) {
  // A consumer that exits early makes writing to stdout fail with EPIPE, which the command
  // reports, instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app{"Fetches and posts web resources with the Netcourier component.", "netcourier"};
  // Exactly one subcommand is required; none or two is a parse error and ends with kExitUsage.
  app.require_subcommand(1);
  app.set_version_flag("--version", netcourier::Version(), "Print the component's version and end");

  RequestOptions options;
  // Decided before parsing, from stderr alone; no option registered here changes it.
  options.out.progressBar = isatty(STDERR_FILENO) != 0;

  // Each subcommand has its own positional vector, so main can pass the right list to RunGet or
  // RunFetch.
  std::vector<std::string> getUrls;
  CLI::App* get = app.add_subcommand("get", "One request per address, one after another; bodies go to stdout");
  get->add_option("URL", getUrls, "Addresses (http[s]://host[:port]/path)")->required();
  AddRequestOptions(*get, options);
  netcourier_cli::AddMethodOptions(*get, options.general);
  const OutputFlags outputFlags = AddOutputOptions(*get, options.outputDir);
  AddParallelOptions(*get, options);
  get->footer(
      "Piped or redirected, stdout receives the body of any reply, decoded, as it arrives. At a terminal,\n"
      "text, JSON and XML are printed; another binary body stays in the file it was saved to, whose path\n"
      "goes to stderr.\n"
      "Without -m, a server that accepts the connection and never answers is waited for.\n\n"
      "Examples:\n"
      "  netcourier get http://127.0.0.1:8080/api/items | jq .\n"
      "  netcourier get http://127.0.0.1:8080/logo.png > logo.png\n"
      "  netcourier get http://127.0.0.1:8080/files/report -O\n"
      "  netcourier get http://127.0.0.1:8080/data.xml -o data.xml --force\n"
      "  netcourier get http://127.0.0.1:8080/slow -m 10 -f -v\n"
      "  netcourier get http://127.0.0.1:8080/login -d \"user=ann&pass=x\" -b \"session=1\" -A \"probe/1.0\"\n"
      "  netcourier get http://127.0.0.1:8080/items/7 -X DELETE -H \"Authorization: Bearer T\" -w \"%{http_code}\\n\"\n"
      "  netcourier get http://127.0.0.1:8080/items --json '{\"name\":\"x\"}'\n"
      "  netcourier get http://127.0.0.1:8080/files/big.iso -T big.iso\n"
      "  netcourier get -Z http://127.0.0.1:8080/a.json http://127.0.0.1:8080/b.json -O -O");

  std::vector<std::string> urls;
  CLI::App* fetch = app.add_subcommand("fetch", "The first address fetched, the others queued behind it");
  fetch->add_option("URL", urls, "Addresses")->required();
  // fetch receives the request options, but not the method, output or parallel options that only
  // get has.
  AddRequestOptions(*fetch, options);

  std::string text;
  bool typeUnix = false;
  CLI::App* escape = app.add_subcommand("escape", "Escape a form value");
  escape->add_option("TEXT", text, "Text to escape")->required();
  escape->add_flag("--unix", typeUnix, "Blank as \"+\", and escape \"=\" and \"'\" too");

  CLI::App* demo = app.add_subcommand("demo", "Serve a page and a file on loopback and fetch both");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    // app.exit prints the message, but its return code is replaced with the command's own usage
    // code.
    app.exit(error);
    return netcourier_cli::kExitUsage;
  }

  options.out.outputIsTerminal = isatty(STDOUT_FILENO) != 0;
  // Giving --save-dir is what marks downloads as kept; the folder itself stays in options.saveDir.
  options.out.keepDownloads = !options.saveDir.empty();
  if (get->parsed()) {
    // options.general.head also turns on includeHead, so the head is written just as with -i.
    options.out.includeHead = options.out.includeHead || options.general.head;
    size_t unused = 0;
    // PairOutputs gets the choices in command-line order and the address count. It returns the
    // targets passed to RunGet, and sets unused to the count that the note below reports.
    const auto targets =
        netcourier_cli::PairOutputs(OutputChoices(*get, outputFlags), getUrls.size(), options.outputDir, unused);
    // This is only a note: the run goes on with the pairs that were made, and -s hides it.
    if (unused > 0 && !options.out.silent) std::cerr << "netcourier: " << unused << " -o/-O left without an address\n";
    return netcourier_cli::RunGet(getUrls, targets, options);
  }
  if (fetch->parsed()) return netcourier_cli::RunFetch(urls, options);
  if (escape->parsed()) return netcourier_cli::RunEscape(text, typeUnix);
  if (demo->parsed()) return netcourier_cli::RunDemo();
  // Reached only when none of the four subcommands reports being parsed.
  return netcourier_cli::kExitUsage;
}
