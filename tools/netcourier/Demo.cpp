// The demo: a page and a binary file served on loopback by the component's own
// listening socket, fetched with getHTTP and FetchURL, every event shown.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "netcourier/Netcourier.h"
#include "tools/netcourier/Commands.h"
#include "tools/netcourier/DemoServer.h"

namespace netcourier_cli {
namespace {

// 4 << 20 is 4,194,304 bytes (4 MiB). The banner prints kFileSize >> 20, which is 4.
constexpr size_t kFileSize = 4 << 20;

const char* const kPage =
    "<html><head><title>Netcourier demo</title></head>\n"
    "<body><h1>Hello from 127.0.0.1</h1><p>Served by a listening CSocket, fetched by getHTTP.</p></body></html>\n";

std::string RandomBytes(size_t size) {
  // The fixed seed gives the same bytes on every run. The served copy and the saved file are
  // compared in full afterwards.
  std::mt19937 random{2024};
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string FileContent(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Quotes up to 60 characters, with CR and LF turned into spaces so the event stays on one line.
// For a 200-character body it shows the first 60 characters, then ..." and (200 characters).
std::string Shown(const std::string& text) {
  constexpr size_t kShownLength = 60;
  std::string shown = text.substr(0, kShownLength);
  for (char& c : shown) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return "\"" + shown + (text.size() > kShownLength ? "...\"" : "\"") + " (" + std::to_string(text.size()) +
         " characters)";
}

// Shows every event as it comes.
class DemoHost : public netcourier::NetcourierEvents {
 public:
  void OnPercentComplete(int16_t val, const std::string& uniqueID) override {
    // On a terminal the bar is redrawn in place with a carriage return. Otherwise a line is
    // printed only when val enters a new quarter: values 10, 30 and 55 print at 10 (quarter 0), 30
    // (quarter 1) and 55 (quarter 2).
    if (isatty(STDOUT_FILENO)) {
      std::cout << "\r   OnPercentComplete [" << ProgressBar(val) << "] " << val << "% uniqueID=\"" << uniqueID << "\""
                << std::flush;
      barShown_ = true;
    } else if (val / 25 != lastQuarter_) {
      lastQuarter_ = val / 25;
      std::cout << "   OnPercentComplete val=" << val << " uniqueID=\"" << uniqueID << "\"\n";
    }
  }
  void OnCompleted(const std::string& URL, int32_t portIn, const std::string& RetValue, bool isBinary, bool success,
                   const std::string& uniqueID) override {
    EndBar();
    std::cout << "   OnCompleted URL=\"" << URL << "\" portIn=" << portIn << " isBinary=" << isBinary
              << " success=" << success << " uniqueID=\"" << uniqueID << "\"\n      RetValue=" << Shown(RetValue)
              << "\n";
  }
  void OnError(int16_t Number, const std::string& Description, int32_t, const std::string&, const std::string&, int32_t,
               bool, const std::string& uniqueID) override {
    EndBar();
    std::cout << "   OnError Number=" << Number << " Description=\"" << Description << "\" uniqueID=\"" << uniqueID
              << "\"\n";
  }

 private:
  // This moves past an in-place bar and resets lastQuarter_ to -1, so the next transfer's progress
  // is printed again from quarter 0.
  void EndBar() {
    if (barShown_) std::cout << '\n';
    barShown_ = false;
    lastQuarter_ = -1;
  }
  bool barShown_ = false;
  int lastQuarter_ = -1;
};

}  // namespace

int RunDemo() {
  const std::string file = RandomBytes(kFileSize);
  const auto server = DemoServer::Start({
      {"/", {"text/html", kPage, ""}},
      {"/files/demo.bin",
       {"application/octet-stream", file, "Content-Disposition: attachment; filename=\"demo.bin\"\r\n"}},
  });
  if (!server) {
    std::cerr << "netcourier demo: no free port on 127.0.0.1\n";
    return kExitFailed;
  }
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why folder.data() is
  // passed and folder then holds the real name.
  std::string folder = (std::filesystem::temp_directory_path() / "netcourier-demoXXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::cerr << "netcourier demo: cannot make a download folder\n";
    return kExitFailed;
  }
  const int port = server->Port();
  std::cout << std::boolalpha;
  std::cout << "Serving on 127.0.0.1:" << port << ": a page at / and a " << (kFileSize >> 20)
            << " MiB file at /files/demo.bin\n\n";

  auto courier = netcourier::Netcourier::Create();
  auto host = std::make_shared<DemoHost>();
  courier->Advise(host);
  courier->SavePath(folder);

  std::cout << "1. getHTTP(\"http://127.0.0.1/\", " << port << ") blocks until the page is in:\n";
  const bool pageOk = courier->getHTTP("http://127.0.0.1/", port);
  // Head up to the first carriage return is the status line.
  std::cout << "   returned " << pageOk << "; Head starts \"" << courier->Head().substr(0, courier->Head().find('\r'))
            << "\"\n\n";

  std::cout << "2. FetchURL(\"http://127.0.0.1/files/demo.bin\", " << port << ", uniqueID \"file\") returns at once;"
            << " the events follow while the loop runs:\n";
  // FetchURL only starts the transfer. Its progress and completion events reach DemoHost while
  // PumpWhileBusy runs the thread's loop.
  courier->FetchURL("http://127.0.0.1/files/demo.bin", port, true, "", "", "", "", "file");
  PumpWhileBusy(*courier);
  // This needs both a saved file name and a byte-for-byte match with the generated content; an
  // empty name counts as a failure.
  const bool fileOk = !courier->SavedFileName().empty() && FileContent(courier->SavedFileName()) == file;
  std::cout << "   SavedFileName=\"" << courier->SavedFileName()
            << "\" DownloadedFileName=" << courier->DownloadedFileName() << "\n   the saved file "
            << (fileOk ? "equals" : "DIFFERS FROM") << " the served one\n\n";

  std::cout << "3. getHTTP(\"http://127.0.0.1/missing\", " << port << "): a 404 is reported twice:\n";
  const bool missingOk = courier->getHTTP("http://127.0.0.1/missing", port);
  std::cout << "   returned " << missingOk << "; ErrorMessage=\"" << courier->ErrorMessage() << "\"\n";

  std::error_code ignored;
  // The error_code overload means a failed cleanup neither throws nor changes the exit code.
  std::filesystem::remove_all(folder, ignored);
  // Success requires the page fetched, the file identical, and the request for the missing page
  // returning false.
  return pageOk && fileOk && !missingOk ? kExitSuccess : kExitFailed;
}

}  // namespace netcourier_cli
