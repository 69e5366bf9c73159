// The command's options for a request of any method, as curl names them: the method, header
// fields, bodies from text, files and stdin, uploads, HEAD, and what is written out after the
// reply (-D, -w). Without any of them, `get` makes the component's classic request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "netcourier/Netcourier.h"

namespace CLI {
class App;
}

namespace netcourier_cli {

struct MethodOptions {
  std::string method;                     // -X
  std::vector<std::string> headers;       // -H, each "Name: value", "Name:" or "Name;"
  std::optional<std::string> dataBinary;  // --data-binary: the text, or @FILE, @- for stdin
  std::optional<std::string> dataRaw;     // --data-raw: the text as it is, "@" included
  std::optional<std::string> json;        // --json: as --data-binary, sent as JSON
  std::string uploadFile;                 // -T: FILE, or - for stdin, sent with PUT
  bool head = false;                      // -I
  std::string dumpHeader;                 // -D: the reply head to FILE ("-": stdout)
  std::string writeOut;                   // -w
  bool location = false;                  // -L: accepted; redirects are followed anyway
};

void AddMethodOptions(CLI::App& command, MethodOptions& options);

// Whether the request needs more than the classic GET and form POST.
bool NeedsGeneralRequest(const MethodOptions& options);

// The request of any method these options make, with the rest of it filled in by the caller.
netcourier::HttpRequest GeneralRequestOf(const MethodOptions& options);

// The -w text with its variables replaced: %{http_code}, %{content_type}, %{size_upload},
// %{size_download} and %{time_total}; "\n" and "\t" as curl reads them.
std::string WriteOutText(const std::string& format, const netcourier::Netcourier& courier, int64_t sizeUpload,
                         int64_t sizeDownload, double seconds);

// The number of bytes the request's body has when known ahead, else 0.
int64_t KnownUploadSize(const netcourier::HttpRequest& request);

}  // namespace netcourier_cli
