// One address of `get`: its object and listener, the request (blocking, or reported through
// the message loop), then -D and -w, the complaints, and the body where -o or -O puts it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "netcourier/Netcourier.h"
#include "tools/netcourier/BodyFile.h"
#include "tools/netcourier/CliHost.h"
#include "tools/netcourier/Commands.h"
#include "tools/netcourier/MaxTime.h"

namespace netcourier_cli {

class GetTransfer {
 public:
  // options are the address's own: its output, -O and whether -D appends. Bytes meant for
  // stdout, the body's and those of -D - and -w, go to the writer.
  GetTransfer(std::string url, int port, RequestOptions options, StdoutWriter writer = WriteToStdout);
  GetTransfer(const GetTransfer&) = delete;
  GetTransfer& operator=(const GetTransfer&) = delete;

  // Makes the object and its listener: kExitSuccess, or the exit code that ends the address
  // without a request (a bad proxy, a FILE -o may not replace).
  int Prepare();
  // Sends the request and waits for its reply.
  void Run();
  // Sends the request and returns; the reply arrives through the thread's message loop.
  void Start();
  bool Busy() const { return courier_->isBusy(); }
  // The last percentage of the body reported.
  int16_t Percent() const { return host_->Percent(); }
  void Abort() { courier_->Abort(); }
  // Once the request ended: kExitSuccess when it succeeded and its body went where asked;
  // stdoutFailed when a write to stdout failed, which ends the command.
  int Finish(bool& stdoutFailed);

 private:
  void Send(bool blocking);
  std::string OutputFolder() const;

  std::string url_;
  int port_;
  RequestOptions options_;
  StdoutWriter writer_;
  std::shared_ptr<netcourier::Netcourier> courier_;
  std::shared_ptr<CliHost> host_;
  std::unique_ptr<MaxTime> maxTime_;
  std::unique_ptr<BodyFile> bodyFile_;  // with -o or -O
  std::chrono::steady_clock::time_point started_;
  int64_t sizeUpload_ = 0;
};

}  // namespace netcourier_cli
