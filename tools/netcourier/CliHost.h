// The command's listener on a Netcourier object: writes bodies to stdout or a file (as they arrive
// when it takes them as a body listener), notes, a progress bar and with -v the reply head
// and events in words to stderr, every event as a JSON line with --events, and keeps the
// outcome of each request by its uniqueID.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "netcourier/Netcourier.h"

namespace netcourier_cli {

struct OutputOptions {
  bool includeHead = false;       // -i: the head before the body
  bool silent = false;            // -s: no progress, notes or error messages
  bool events = false;            // --events: every event as JSON on stderr
  bool verbose = false;           // -v: the reply head and every event in words on stderr
  bool fail = false;              // -f: any 4xx/5xx status fails the request
  bool progressBar = false;       // stderr is a terminal
  bool outputIsTerminal = false;  // binary bodies other than JSON/XML are then left in their file
  bool keepDownloads = false;     // --save-dir: a binary body written to stdout keeps its file
  bool wholeBodies = false;       // -Z: a body for stdout is taken whole (text in memory, binary in a file)
};

// True for a Content-Type a person reads as text: JSON and XML ("application/json",
// "application/problem+json", "image/svg+xml", ...).
bool IsReadableType(const std::string& head);

// Texts hold bytes; JSON wants UTF-8: each byte of 0x80 and above becomes U+0080-U+00FF.
std::string BytesAsUtf8(const std::string& bytes);

// A progress bar of fixed width: "#" for the part done, "." for the rest.
std::string ProgressBar(int16_t percent);

// True when bodies go to the output as they arrive: a file's (-o/-O), or stdout when it is a
// pipe or a file and -Z does not hold them.
bool TakesBodiesAsTheyArrive(const OutputOptions& options);

// Takes bytes meant for the output: 0 when they went through, else the errno of the failure.
using StdoutWriter = std::function<int(std::string_view bytes)>;

// Writes to stdout and flushes, so that a consumer gets what arrived at once.
int WriteToStdout(std::string_view bytes);

class CliHost : public netcourier::NetcourierEvents, public netcourier::NetcourierBodyEvents {
 public:
  CliHost(std::shared_ptr<netcourier::Netcourier> courier, OutputOptions options, StdoutWriter writer = WriteToStdout)
      : courier_(std::move(courier)), options_(options), writer_(std::move(writer)) {}

  // True when the request of that uniqueID was reported processed and nothing failed.
  bool Succeeded(const std::string& uniqueID) const;
  // True when the component's last report of that uniqueID was a processed reply, whatever -f says of it.
  bool Processed(const std::string& uniqueID) const;
  // The last percentage of the body reported.
  int16_t Percent() const { return percent_; }
  // The text of the last reply processed as text, decoded.
  const std::string& LastText() const { return lastText_; }
  // The errno of a failed write to stdout, 0 when every write went through.
  int OutputError() const { return outputError_; }
  // The body bytes that went to stdout as they arrived.
  int64_t StreamedBytes() const { return streamedBytes_; }

  void OnPercentComplete(int16_t val, const std::string& uniqueID) override;
  void OnCompleted(const std::string& URL, int32_t portIn, const std::string& RetValue, bool isBinary, bool success,
                   const std::string& uniqueID) override;
  void OnError(int16_t Number, const std::string& Description, int32_t Scode, const std::string& source,
               const std::string& HelpFile, int32_t HelpContext, bool CancelDisplay,
               const std::string& uniqueID) override;
  void OnBodyStart(const std::string& head, const std::string& uniqueID) override;
  void OnBodyData(std::string_view data, const std::string& uniqueID) override;

 private:
  void Note(const std::string& text) const;
  // Where the object stored a binary body, and the server's name for it.
  void NoteSaved() const;
  void Verbose(const std::string& text) const;
  // The content coding of a reply, and whether the component undid it.
  void VerboseCoding(const std::string& head) const;
  void EndProgressLine();
  // Said before the head of a reply that came over a kept connection.
  void VerboseReuse() const;
  void WriteBody(const std::string& RetValue, bool isBinary, const std::string& head);
  void WriteOut(std::string_view bytes);
  void WriteHead(const std::string& head);
  bool FailsByStatus(const std::string& head) const;

  std::shared_ptr<netcourier::Netcourier> courier_;
  OutputOptions options_;
  StdoutWriter writer_;
  std::map<std::string, bool> outcomes_;
  std::map<std::string, bool> processed_;
  int16_t percent_ = 0;
  bool progressShown_ = false;
  std::string lastText_;
  bool replyStreamed_ = false;  // the body of the reply being reported went out as it arrived
  int outputError_ = 0;
  int64_t streamedBytes_ = 0;
};

}  // namespace netcourier_cli
