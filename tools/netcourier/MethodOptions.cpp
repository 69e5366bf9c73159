/*
 * Turns the curl-style request options into a netcourier::HttpRequest and expands the -w text.
 * AddMethodOptions registers the options and makes the body sources exclude each other.
 * GeneralRequestOf picks the method, fills the body from the one source given, then adds default
 * type fields before the user's -H lines. KnownUploadSize supplies size_upload ahead of the send,
 * and WriteOutText reads the rest from the finished object.
 */
#include "tools/netcourier/MethodOptions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <CLI/CLI.hpp>

#include "platform/com/TextForms.h"

namespace netcourier_cli {
namespace {

// Stdin is read through this path, so "@-" and "-T -" go through bodyFile like any named file.
constexpr std::string_view kStdinName = "/dev/stdin";

// "@FILE" names a file and "@-" stdin, read as the body is sent; anything else is the body.
void TakeBody(const std::string& given, netcourier::HttpRequest& request) {
  // Only a leading '@' names a file: "@data.json" sets bodyFile to "data.json", "@-" sets it to
  // stdin, and "a@b" stays body text.
  if (!given.starts_with('@')) {
    request.body = given;
    return;
  }
  const std::string file = given.substr(1);
  request.bodyFile = file == "-" ? std::string(kStdinName) : file;
}

// Compares the name before the first ':' or ';' without regard to case, so "content-type;" and
// "Content-Type: x" both count.
bool GivesField(const MethodOptions& options, std::string_view name) {
  const std::string wanted = platform::com::LowerCase(name);
  return std::any_of(options.headers.begin(), options.headers.end(), [&](const std::string& header) {
    return platform::com::LowerCase(header.substr(0, header.find_first_of(":;"))) == wanted;
  });
}

void AddField(std::string& fields, const std::string& line) { fields.append(line).append("\r\n"); }

// The body's own type, unless the user gives one with -H.
void AddTypeFields(const MethodOptions& options, std::string& fields) {
  // --json adds both JSON fields and the other inline body options the form type, each only when
  // -H names none; -T and a bodiless request add nothing.
  if (options.json) {
    if (!GivesField(options, "Content-Type")) AddField(fields, "Content-Type: application/json");
    if (!GivesField(options, "Accept")) AddField(fields, "Accept: application/json");
  } else if ((options.dataBinary || options.dataRaw || !options.dataUrlencode.empty()) &&
             !GivesField(options, "Content-Type")) {
    AddField(fields, "Content-Type: application/x-www-form-urlencoded");
  }
}

bool GivesBody(const MethodOptions& options) {
  return options.dataBinary || options.dataRaw || options.json || !options.dataUrlencode.empty();
}

// Used only without -X: -I beats -T, which beats a body, so "-I --data-raw x" is a HEAD.
std::string DefaultMethod(const MethodOptions& options) {
  if (options.head) return "HEAD";
  if (!options.uploadFile.empty()) return "PUT";
  if (GivesBody(options)) return "POST";
  return "GET";
}

// One --data-urlencode piece: "content", "=content", "name=content", "@file" or "name@file".
std::optional<std::string> EncodedPiece(const std::string& given, std::string& failure) {
  // The first '=' or '@' splits: "a=b@c" encodes "b@c" after "a=", while "a@b=c" reads the file
  // "b=c". An empty name drops the prefix, so "=x y" gives "x%20y".
  const size_t split = given.find_first_of("=@");
  if (split == std::string::npos) return UrlEncoded(given);
  const std::string name = given.substr(0, split);
  const std::string prefix = name.empty() ? "" : name + "=";
  if (given[split] == '=') return prefix + UrlEncoded(given.substr(split + 1));
  const std::string file = given.substr(split + 1);
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  // The insertion fails when nothing could be copied from the file; failure is then set and the
  // whole request is refused.
  if (!(content << in.rdbuf())) {
    failure = "--data-urlencode: cannot read " + file;
    return std::nullopt;
  }
  return prefix + UrlEncoded(content.str());
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// Zero-padded to three digits: 0 prints "000", 200 prints "200".
std::string StatusCodeText(int32_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", code);
  return text;
}

}  // namespace

// allow_extra_args(false) makes -H and --data-urlencode take one value per occurrence, so the
// argument that follows is not swallowed; the excludes chains make any two of --data-binary,
// --data-raw, --json, -T and --data-urlencode a parse error.
void AddMethodOptions(CLI::App& command, MethodOptions& options) {
  command.add_option("-X,--request", options.method, "Method to use (GET, PUT, DELETE, ...)");
  command
      .add_option("-H,--header", options.headers,
                  "Header field to send, repeatable: \"Name: value\" (replaces the component's own), \"Name:\" "
                  "removes it, \"Name;\" sends it empty")
      ->allow_extra_args(false);
  command.add_option("--data-binary", options.dataBinary, "Body to POST as it is; @FILE or @- (stdin) reads it");
  command.add_option("--data-raw", options.dataRaw, "Body to POST as it is, a leading @ included");
  command
      .add_option("--data-urlencode", options.dataUrlencode,
                  "Body to POST, percent-encoded, repeatable (joined by &): CONTENT, NAME=CONTENT, @FILE or "
                  "NAME@FILE")
      ->allow_extra_args(false);
  command.add_option("--max-redirs", options.maxRedirs, "Follow at most N redirects (-1: no limit; default 20)")
      ->check(CLI::Range(-1, 1000000));
  command.add_option("--json", options.json,
                     "JSON body to POST (@FILE or @- reads it); sends Content-Type and Accept application/json");
  command.add_option("-T,--upload-file", options.uploadFile, "Send FILE (- for stdin, chunked) with PUT");
  command.add_flag("-I,--head", options.head, "Ask for the head only (HEAD) and write it");
  command.add_option("-D,--dump-header", options.dumpHeader, "Write the reply head to FILE (- for stdout)");
  command.add_option("-w,--write-out", options.writeOut,
                     "Write this text after the reply, with %{http_code}, %{content_type}, %{size_download}, "
                     "%{size_upload}, %{time_total}, %{url_effective} and %{num_redirects} replaced");
  command.add_flag("-L,--location", options.location, "Follow redirects (the default; --no-redirect turns it off)");
  command.get_option("--data-binary")
      ->excludes("--data-raw")
      ->excludes("--json")
      ->excludes("--upload-file")
      ->excludes("--data-urlencode");
  command.get_option("--data-raw")->excludes("--json")->excludes("--upload-file")->excludes("--data-urlencode");
  command.get_option("--json")->excludes("--upload-file")->excludes("--data-urlencode");
  command.get_option("--upload-file")->excludes("--data-urlencode");
}

// Any -X, -H, body, -T, -I or --max-redirs moves the address off the classic request; -D, -w or -L
// alone do not.
bool NeedsGeneralRequest(const MethodOptions& options) {
  return !options.method.empty() || !options.headers.empty() || GivesBody(options) || !options.uploadFile.empty() ||
         options.head || options.maxRedirs;
}

// Keeps letters and digits as isalnum sees them and "-._~"; every other byte becomes %XX in
// upper-case hex, so a space gives "%20".
std::string UrlEncoded(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += c;
    } else {
      encoded.append({'%', kHex[byte >> 4], kHex[byte & 0xF]});
    }
  }
  return encoded;
}

// With the body sources exclusive, at most one source below fills body or bodyFile;
// --data-urlencode pieces join with '&', so "a=1" and "b=2" give "a=1&b=2". A piece that fails
// returns nullopt with failure set.
std::optional<netcourier::HttpRequest> GeneralRequestOf(const MethodOptions& options, std::string& failure) {
  netcourier::HttpRequest request;
  request.method = options.method.empty() ? DefaultMethod(options) : options.method;
  if (options.dataBinary) TakeBody(*options.dataBinary, request);
  if (options.json) TakeBody(*options.json, request);
  if (options.dataRaw) request.body = *options.dataRaw;
  for (const std::string& piece : options.dataUrlencode) {
    const std::optional<std::string> encoded = EncodedPiece(piece, failure);
    if (!encoded) return std::nullopt;
    request.body += (request.body.empty() ? "" : "&") + *encoded;
  }
  if (options.maxRedirs) request.maxRedirects = *options.maxRedirs;
  if (!options.uploadFile.empty()) {
    request.bodyFile = options.uploadFile == "-" ? std::string(kStdinName) : options.uploadFile;
  }
  // Type fields come first, then every -H line in order, its "Name:" and "Name;" forms as given.
  AddTypeFields(options, request.fields);
  for (const std::string& header : options.headers) AddField(request.fields, header);
  return request;
}

// Inline bodies count their bytes; a body file counts only when stat finds a regular file, so
// stdin, a pipe or a missing file give 0.
int64_t KnownUploadSize(const netcourier::HttpRequest& request) {
  if (request.bodyFile.empty()) return static_cast<int64_t>(request.body.size());
  struct stat info {};
  if (::stat(request.bodyFile.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_size;
  return 0;
}

// Scans left to right: "%{name}" with a known name is replaced and the scan jumps past '}'; an
// unknown name or a missing '}' copies "%{" as it is. A backslash before n or t becomes a newline
// or tab. E.g. "%{http_code} %{x}\n" gives "200 %{x}" and a newline.
std::string WriteOutText(const std::string& format, const netcourier::Netcourier& courier, int64_t sizeUpload,
                         int64_t sizeDownload, double seconds) {
  const std::map<std::string, std::string> values = {
      {"http_code", StatusCodeText(courier.StatusCode())},
      {"content_type", courier.ReplyField("Content-Type")},
      {"size_upload", std::to_string(sizeUpload)},
      {"size_download", std::to_string(sizeDownload)},
      {"time_total", Seconds(seconds)},
      {"url_effective", courier.EffectiveURL()},
      {"num_redirects", std::to_string(courier.RedirectsFollowed())},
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
