/*
 * Keeps a queue of requests as one string. PushRecord appends a record of eight tab-joined fields,
 * and PopRecord cuts the first record off the front and parses it back into a QueuedRequest.
 */
#include "netcourier/request/UrlQueue.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "platform/com/TextFunctions.h"

namespace netcourier {
namespace {

constexpr std::string_view kRecordSeparator = "\r\n";
constexpr char kFieldSeparator = '\t';
constexpr size_t kFieldCount = 8;

// Only a text that is wholly a base-10 number in int32 range gives a port: "443" gives 443, while
// "443x", "" or " 443" give none.
std::optional<int32_t> PortOf(std::string_view text) {
  int32_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

}  // namespace

void PushRecord(std::string& urlQueue, const QueuedRequest& request) {
  const std::string fields[kFieldCount] = {request.URL,
                                           std::to_string(request.Port),
                                           request.redirect ? "1" : "0",
                                           request.UserName,
                                           request.Password,
                                           request.Referrer,
                                           request.postQuery,
                                           request.uniqueID};
  // The CRLF goes only between records, so a queue never starts or ends with one and an empty
  // queue takes its first record bare.
  if (!urlQueue.empty()) urlQueue += kRecordSeparator;
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (i > 0) urlQueue += kFieldSeparator;
    urlQueue += fields[i];
  }
}

std::optional<QueuedRequest> PopRecord(std::string& urlQueue) {
  if (urlQueue.empty()) return std::nullopt;
  const size_t end = urlQueue.find(kRecordSeparator);
  const std::string record = urlQueue.substr(0, end);
  // With no CRLF left, the record is the whole rest and the queue empties. Otherwise the record
  // and its CRLF go, so the next pop starts at the next record.
  urlQueue.erase(0, end == std::string::npos ? std::string::npos : end + kRecordSeparator.size());

  const std::vector<std::string_view> fields = platform::com::Split(record, kFieldSeparator);
  // The record is already erased here, so a malformed one is dropped rather than blocking the
  // queue.
  if (fields.size() != kFieldCount) return std::nullopt;
  const std::optional<int32_t> port = PortOf(fields[1]);
  if (!port) return std::nullopt;
  return QueuedRequest{std::string(fields[0]), *port,
                       fields[2] == "1",       std::string(fields[3]),
                       std::string(fields[4]), std::string(fields[5]),
                       std::string(fields[6]), std::string(fields[7])};
}

}  // namespace netcourier
