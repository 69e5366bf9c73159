#include "tools/netcourier/MethodOptions.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <CLI/CLI.hpp>

namespace netcourier_cli {
namespace {

constexpr std::string_view kStdinName = "/dev/stdin";

// "@FILE" names a file and "@-" stdin, read as the body is sent; anything else is the body.
void TakeBody(const std::string& given, netcourier::HttpRequest& request) {
  if (!given.starts_with('@')) {
    request.body = given;
    return;
  }
  const std::string file = given.substr(1);
  request.bodyFile = file == "-" ? std::string(kStdinName) : file;
}

bool GivesField(const MethodOptions& options, std::string_view name) {
  for (const std::string& header : options.headers) {
    const std::string given = header.substr(0, header.find_first_of(":;"));
    if (given.size() == name.size() && std::equal(given.begin(), given.end(), name.begin(),
                                                  [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return true;
    }
  }
  return false;
}

void AddField(std::string& fields, const std::string& line) { fields.append(line).append("\r\n"); }

// The body's own type, unless the user gives one with -H.
void AddTypeFields(const MethodOptions& options, std::string& fields) {
  if (options.json) {
    if (!GivesField(options, "Content-Type")) AddField(fields, "Content-Type: application/json");
    if (!GivesField(options, "Accept")) AddField(fields, "Accept: application/json");
  } else if ((options.dataBinary || options.dataRaw) && !GivesField(options, "Content-Type")) {
    AddField(fields, "Content-Type: application/x-www-form-urlencoded");
  }
}

std::string DefaultMethod(const MethodOptions& options) {
  if (options.head) return "HEAD";
  if (!options.uploadFile.empty()) return "PUT";
  if (options.dataBinary || options.dataRaw || options.json) return "POST";
  return "GET";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

std::string StatusCodeText(int32_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", code);
  return text;
}

}  // namespace

void AddMethodOptions(CLI::App& command, MethodOptions& options) {
  command.add_option("-X,--request", options.method, "Method to use (GET, PUT, DELETE, ...)");
  command.add_option("-H,--header", options.headers,
                     "Header field to send, repeatable: \"Name: value\" (replaces the component's own), \"Name:\" "
                     "removes it, \"Name;\" sends it empty");
  command.add_option("--data-binary", options.dataBinary, "Body to POST as it is; @FILE or @- (stdin) reads it");
  command.add_option("--data-raw", options.dataRaw, "Body to POST as it is, a leading @ included");
  command.add_option("--json", options.json,
                     "JSON body to POST (@FILE or @- reads it); sends Content-Type and Accept application/json");
  command.add_option("-T,--upload-file", options.uploadFile, "Send FILE (- for stdin, chunked) with PUT");
  command.add_flag("-I,--head", options.head, "Ask for the head only (HEAD) and write it");
  command.add_option("-D,--dump-header", options.dumpHeader, "Write the reply head to FILE (- for stdout)");
  command.add_option("-w,--write-out", options.writeOut,
                     "Write this text after the reply, with %{http_code}, %{content_type}, %{size_download}, "
                     "%{size_upload} and %{time_total} replaced");
  command.add_flag("-L,--location", options.location, "Follow redirects (the default; --no-redirect turns it off)");
  command.get_option("--data-binary")->excludes("--data-raw")->excludes("--json")->excludes("--upload-file");
  command.get_option("--data-raw")->excludes("--json")->excludes("--upload-file");
  command.get_option("--json")->excludes("--upload-file");
}

bool NeedsGeneralRequest(const MethodOptions& options) {
  return !options.method.empty() || !options.headers.empty() || options.dataBinary || options.dataRaw || options.json ||
         !options.uploadFile.empty() || options.head;
}

netcourier::HttpRequest GeneralRequestOf(const MethodOptions& options) {
  netcourier::HttpRequest request;
  request.method = options.method.empty() ? DefaultMethod(options) : options.method;
  if (options.dataBinary) TakeBody(*options.dataBinary, request);
  if (options.json) TakeBody(*options.json, request);
  if (options.dataRaw) request.body = *options.dataRaw;
  if (!options.uploadFile.empty()) {
    request.bodyFile = options.uploadFile == "-" ? std::string(kStdinName) : options.uploadFile;
  }
  AddTypeFields(options, request.fields);
  for (const std::string& header : options.headers) AddField(request.fields, header);
  return request;
}

int64_t KnownUploadSize(const netcourier::HttpRequest& request) {
  if (request.bodyFile.empty()) return static_cast<int64_t>(request.body.size());
  struct stat info {};
  if (::stat(request.bodyFile.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_size;
  return 0;
}

std::string WriteOutText(const std::string& format, const netcourier::Netcourier& courier, int64_t sizeUpload,
                         int64_t sizeDownload, double seconds) {
  const std::map<std::string, std::string> values = {
      {"http_code", StatusCodeText(courier.StatusCode())},
      {"content_type", courier.ReplyField("Content-Type")},
      {"size_upload", std::to_string(sizeUpload)},
      {"size_download", std::to_string(sizeDownload)},
      {"time_total", Seconds(seconds)},
  };
  std::string text;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 2, "%{") == 0) {
      const size_t end = format.find('}', i);
      const auto value = end == std::string::npos ? values.end() : values.find(format.substr(i + 2, end - i - 2));
      if (value != values.end()) {
        text += value->second;
        i = end;
        continue;
      }
    }
    if (format[i] == '\\' && i + 1 < format.size() && (format[i + 1] == 'n' || format[i + 1] == 't')) {
      text += format[++i] == 'n' ? '\n' : '\t';
      continue;
    }
    text += format[i];
  }
  return text;
}

}  // namespace netcourier_cli
