/*
 * Turns the text head of an HTTP/1.1 request into an Http2RequestHead. The request line gives the
 * method and target, each later line goes through TakeField, which lower-cases names, drops
 * connection-only fields and sets the body framing, and the four pseudo-header fields are then put
 * in front. Any field line that cannot be used makes the whole result none.
 */
#include "netcourier/request/Http2Request.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "netcourier/request/ReplyProcessing.h"
#include "netcourier/util/LineEnd.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"

namespace netcourier {
namespace {

// Fields of the HTTP/1.1 connection, which HTTP/2 forbids; Host becomes :authority.
constexpr std::array<std::string_view, 6> kConnectionFields = {"connection", "keep-alive",        "proxy-connection",
                                                               "upgrade",    "transfer-encoding", "host"};

// The path of an absolute target ("https://host/path?query"), "/" when it names none; an
// origin-form target as it is.
std::string_view PathOf(std::string_view target) {
  const size_t scheme = target.find("://");
  // A target starting with "/" or without "://" is returned unchanged.
  if (target.starts_with('/') || scheme == std::string_view::npos) return target;
  const size_t path = target.find('/', scheme + 3);
  return path == std::string_view::npos ? std::string_view("/") : target.substr(path);
}

std::string_view AuthorityOf(std::string_view target) {
  const size_t scheme = target.find("://");
  if (target.starts_with('/') || scheme == std::string_view::npos) return {};
  const std::string_view rest = target.substr(scheme + 3);
  return rest.substr(0, rest.find('/'));
}

std::optional<int64_t> LengthOf(std::string_view value) {
  int64_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  // The whole value must be digits; trailing text or a negative number such as "-5" gives none.
  if (error != std::errc() || end != value.data() + value.size() || length < 0) return std::nullopt;
  return length;
}

// A field line into the head; false for one that cannot go.
bool TakeField(std::string_view line, Http2RequestHead& request, std::string& authority) {
  const size_t colon = line.find(':');
  // A line without a colon, or starting with one, cannot be a field.
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string name = platform::com::LowerCase(line.substr(0, colon));
  const std::string_view value = platform::com::TrimBlanks(line.substr(colon + 1));
  // A Host field replaces the authority taken from the target, since it is read after the request
  // line.
  if (name == "host") authority = value;
  // Chunked wins whatever order the fields come in: Content-Length sets Length only while framing
  // is still None.
  if (name == "transfer-encoding" && NamesToken(value, "chunked")) request.framing = Http2BodyFraming::Chunked;
  // A TE field is kept only when its value is "trailers"; any other TE is dropped without failing
  // the request.
  if (name == "te" && platform::com::LowerCase(value) != "trailers") return true;
  if (name == "content-length") {
    const std::optional<int64_t> length = LengthOf(value);
    if (!length) return false;
    request.bodyLength = *length;
    // A Content-Length of 0 leaves framing None, so the HEADERS end the stream.
    if (request.framing == Http2BodyFraming::None && *length > 0) request.framing = Http2BodyFraming::Length;
  }
  if (std::find(kConnectionFields.begin(), kConnectionFields.end(), name) == kConnectionFields.end()) {
    request.fields.emplace_back(std::move(name), std::string(value));
  }
  return true;
}

}  // namespace

std::optional<Http2RequestHead> Http2RequestOf(std::string_view head) {
  const size_t lineEnd = head.find(kCrLf);
  const std::string_view requestLine = head.substr(0, lineEnd);
  const size_t methodEnd = requestLine.find(' ');
  if (methodEnd == std::string_view::npos || methodEnd == 0) return std::nullopt;
  const std::string_view rest = requestLine.substr(methodEnd + 1);
  const std::string_view target = rest.substr(0, rest.find(' '));
  if (target.empty()) return std::nullopt;

  Http2RequestHead request;
  std::string authority(AuthorityOf(target));
  // Each pass steps over the line break and reads up to the next one, or to the end of the head;
  // with no line break the loop never runs.
  size_t start = lineEnd;
  while (start != std::string_view::npos) {
    start += kCrLf.size();
    const size_t end = head.find(kCrLf, start);
    const std::string_view line = head.substr(start, end - start);
    // Empty lines are skipped; a single bad field fails the whole conversion.
    if (!line.empty() && !TakeField(line, request, authority)) return std::nullopt;
    start = end;
  }
  // With chunked coding the length is not known in advance, so any Content-Length value is
  // cleared.
  if (request.framing == Http2BodyFraming::Chunked) request.bodyLength = 0;
  // The scheme is always "https"; the method is the request line up to its first space.
  std::vector<std::pair<std::string, std::string>> pseudo = {{":method", std::string(requestLine.substr(0, methodEnd))},
                                                             {":scheme", "https"},
                                                             {":authority", authority},
                                                             {":path", std::string(PathOf(target))}};
  if (request.framing == Http2BodyFraming::Chunked) {
    // The Content-Length field is removed as well, so a chunked body goes out without a declared
    // length.
    std::erase_if(request.fields, [](const auto& field) { return field.first == "content-length"; });
  }
  request.fields.insert(request.fields.begin(), pseudo.begin(), pseudo.end());
  return request;
}

}  // namespace netcourier
