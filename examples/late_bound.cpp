// Late-bound use: the class created by its ProgID, members called by name, events at a sink.
//   netcourier-late-bound URL PORT
#include <netcourier/Netcourier.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int32_t kOnCompleted = 2;
constexpr int32_t kOnError = 3;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: netcourier-late-bound URL PORT\n";
    return 2;
  }
  try {
    auto courier = netcourier::CreateObject("Corvane.Netcourier");
    bool done = false;
    bool succeeded = false;
    courier->Advise([&](int32_t dispid, std::span<netcourier::Value> args) {
      if (dispid == kOnCompleted) {  // URL, portIn, RetValue, isBinary, success, uniqueID
        succeeded = std::get<bool>(args[4]);
        std::cout << std::get<std::string>(args[2]);
        done = true;
      } else if (dispid == kOnError) {  // Number, Description, ...
        std::cerr << "error " << std::get<int32_t>(args[0]) << ": " << std::get<std::string>(args[1]) << '\n';
        done = true;
      }
    });
    std::vector<netcourier::Value> request{std::string(argv[1]), static_cast<int32_t>(std::stoi(argv[2]))};
    courier->Invoke("FetchURL", netcourier::CallKind::Method, request);
    // FetchURL returns at once; the events arrive while the loop is pumped.
    while (!done) {
      netcourier::WaitMessage(std::chrono::milliseconds(1000));
      netcourier::PumpMessages();
    }
    return succeeded ? 0 : 1;
  } catch (const netcourier::Error& error) {
    std::cerr << "error " << error.Number() << ": " << error.what() << '\n';
    return 1;
  }
}
