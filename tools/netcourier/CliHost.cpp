#include "tools/netcourier/CliHost.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <utility>

#include "netcourier/request/ReplyProcessing.h"
#include "netcourier/util/ContentDecoder.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"

namespace netcourier_cli {
namespace {

constexpr int kBarWidth = 40;

constexpr int16_t kFirstFailureStatus = 400;
constexpr int16_t kLastFailureStatus = 599;

void EventLine(const nlohmann::ordered_json& event) { std::cerr << event.dump() << '\n' << std::flush; }

constexpr size_t kCopyPiece = 64 * 1024;

std::string StatusLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

}  // namespace

std::string BytesAsUtf8(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string ProgressBar(int16_t percent) {
  const int filled = percent * kBarWidth / 100;
  return std::string(filled, '#') + std::string(kBarWidth - filled, '.');
}

bool IsReadableType(const std::string& head) {
  const std::string type = platform::com::LowerCase(netcourier::GetHttpHeaderFieldValue(head, "Content-Type"));
  return type.find("json") != std::string::npos || type.find("xml") != std::string::npos;
}

bool TakesBodiesAsTheyArrive(const OutputOptions& options) { return !options.outputIsTerminal && !options.wholeBodies; }

int WriteToStdout(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

bool CliHost::Succeeded(const std::string& uniqueID) const {
  const auto found = outcomes_.find(uniqueID);
  return found != outcomes_.end() && found->second;
}

bool CliHost::Processed(const std::string& uniqueID) const {
  const auto found = processed_.find(uniqueID);
  return found != processed_.end() && found->second;
}

void CliHost::OnPercentComplete(int16_t val, const std::string& uniqueID) {
  if (options_.events) {
    EventLine({{"event", "OnPercentComplete"}, {"val", val}, {"uniqueID", BytesAsUtf8(uniqueID)}});
  }
  percent_ = val;
  Verbose("progress " + std::to_string(val) + "%");
  if (!options_.progressBar || options_.silent || options_.events || options_.verbose) return;
  std::cerr << '\r' << ProgressBar(val) << ' ' << val << '%' << std::flush;
  progressShown_ = true;
}

void CliHost::OnCompleted(const std::string& URL, int32_t portIn, const std::string& RetValue, bool isBinary,
                          bool success, const std::string& uniqueID) {
  EndProgressLine();
  if (options_.events) {
    EventLine({{"event", "OnCompleted"},
               {"URL", BytesAsUtf8(URL)},
               {"portIn", portIn},
               {"RetValue", BytesAsUtf8(RetValue)},
               {"isBinary", isBinary},
               {"success", success},
               {"uniqueID", BytesAsUtf8(uniqueID)}});
  }
  // A failure report follows the processed reply it belongs to and overrides it.
  outcomes_[uniqueID] = processed_[uniqueID] = success;
  const bool streamed = std::exchange(replyStreamed_, false);
  if (!success) {
    Verbose("failed: " + RetValue);
    return;
  }
  const std::string head = courier_->Head();
  if (!streamed) VerboseReuse();
  if (options_.verbose) {
    Verbose("protocol: " + head.substr(0, head.find(' ')));
    for (std::string_view line : platform::com::Split(head, '\n')) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      Verbose("< " + std::string(line));
    }
    VerboseCoding(head);
    const std::string saved = courier_->SavedFileName();
    Verbose("completed: " + (isBinary ? "binary body in " + (saved.empty() ? "the output, as it arrived" : saved)
                                      : "text body of " + std::to_string(RetValue.size()) + " bytes"));
  }
  if (FailsByStatus(head)) {
    outcomes_[uniqueID] = false;
    Note("netcourier: the server answered \"" + StatusLine(head) + "\" (-f/--fail)");
  }
  if (!isBinary) lastText_ = RetValue;
  // The head and the body went out as they arrived; --save-dir kept a copy of a binary one.
  if (streamed) {
    if (isBinary && options_.keepDownloads) NoteSaved();
    return;
  }
  if (options_.includeHead) WriteHead(head);
  WriteBody(RetValue, isBinary, head);
}

void CliHost::OnError(int16_t Number, const std::string& Description, int32_t, const std::string&, const std::string&,
                      int32_t, bool, const std::string& uniqueID) {
  EndProgressLine();
  if (options_.events) {
    EventLine({{"event", "OnError"},
               {"Number", Number},
               {"Description", BytesAsUtf8(Description)},
               {"uniqueID", BytesAsUtf8(uniqueID)}});
  }
  Verbose("error " + std::to_string(Number) + ": " + Description);
  outcomes_[uniqueID] = processed_[uniqueID] = false;
  replyStreamed_ = false;
}

void CliHost::OnBodyStart(const std::string& head, const std::string&) {
  replyStreamed_ = true;
  VerboseReuse();
  if (options_.includeHead) WriteHead(head);
}

void CliHost::OnBodyData(std::string_view data, const std::string&) {
  streamedBytes_ += static_cast<int64_t>(data.size());
  WriteOut(data);
}

void CliHost::Note(const std::string& text) const {
  if (!options_.silent) std::cerr << text << '\n';
}

void CliHost::NoteSaved() const {
  Note("saved " + courier_->SavedFileName() + " (server's name: " + courier_->DownloadedFileName() + ")");
}

void CliHost::VerboseCoding(const std::string& head) const {
  const std::string coding = netcourier::GetHttpHeaderFieldValue(head, "Content-Encoding");
  if (coding.empty()) return;
  const bool decoded = !courier_->AcceptEncoding().empty() && netcourier::MakeContentDecoder(coding) != nullptr;
  Verbose("content coding " + coding + (decoded ? ", decoded" : ", body as received"));
}

void CliHost::VerboseReuse() const {
  if (courier_->ConnectionReused()) Verbose("Re-used existing connection, kept from an earlier request");
}

void CliHost::Verbose(const std::string& text) const {
  if (options_.verbose) std::cerr << "* " << text << '\n';
}

// A text body is printed. A binary one is copied out of the file the object stored it in
// when the output is a pipe or a file, or when a person reads its type as text; otherwise the
// file stays and its path is given.
void CliHost::WriteBody(const std::string& RetValue, bool isBinary, const std::string& head) {
  if (!isBinary) {
    WriteOut(RetValue);
    return;
  }
  const std::string saved = courier_->SavedFileName();
  if (options_.outputIsTerminal && !IsReadableType(head)) {
    NoteSaved();
    return;
  }
  std::ifstream file(saved, std::ios::binary);
  std::string piece(kCopyPiece, '\0');
  while (file.read(piece.data(), static_cast<std::streamsize>(piece.size())) || file.gcount() > 0) {
    WriteOut(std::string_view(piece).substr(0, static_cast<size_t>(file.gcount())));
  }
  // The file was only the way to stdout; a folder the user named keeps what it received.
  std::error_code ignored;
  if (!options_.keepDownloads) std::filesystem::remove(saved, ignored);
}

// Once stdout fails (a consumer that has exited: EPIPE, as SIGPIPE is ignored) nothing more is
// written, and the request stops rather than fetch what nobody takes.
void CliHost::WriteOut(std::string_view bytes) {
  if (outputError_ == 0) outputError_ = writer_(bytes);
  if (outputError_ != 0) courier_->Abort();
}

void CliHost::WriteHead(const std::string& head) { WriteOut(head + "\r\n\r\n"); }

// Statuses in the object's table fail by themselves, with their message; -f adds every
// other 4xx and 5xx. The body is written all the same, as it is for the table's statuses.
bool CliHost::FailsByStatus(const std::string& head) const {
  const int16_t status = netcourier::GetHttpResponseCode(head);
  return options_.fail && status >= kFirstFailureStatus && status <= kLastFailureStatus &&
         !netcourier::StatusFailureMessage(status, head);
}

void CliHost::EndProgressLine() {
  if (!progressShown_) return;
  std::cerr << '\n';
  progressShown_ = false;
}

}  // namespace netcourier_cli
