// The queue of requests PushURL leaves for later: records of eight tab-separated fields
// (URL, port, redirect "1"/"0", user, password, referrer, form data, uniqueID), one per
// CRLF-separated line, oldest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace netcourier {

struct QueuedRequest {
  std::string URL;
  int32_t Port = 80;
  bool redirect = true;
  std::string UserName;
  std::string Password;
  std::string Referrer;
  std::string postQuery;
  std::string uniqueID;
};

// Appends the request's record to the queue.
void PushRecord(std::string& urlQueue, const QueuedRequest& request);

// Takes the oldest record off the queue. None when the queue is empty or the record
// does not hold exactly eight fields with a numeric port: such a record is dropped.
std::optional<QueuedRequest> PopRecord(std::string& urlQueue);

}  // namespace netcourier
