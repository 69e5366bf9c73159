// A Qt program that drives the component from Qt's own event loop: a QSocketNotifier on the
// component's loop descriptor calls the pump; the typed events end the program.
//   netcourier-qt URL PORT
#include <netcourier/Netcourier.h>

#include <iostream>
#include <QCoreApplication>
#include <QSocketNotifier>

namespace {

class Printer : public netcourier::NetcourierEvents {
 public:
  void OnCompleted(const std::string&, int32_t, const std::string& RetValue, bool, bool success,
                   const std::string&) override {
    std::cout << RetValue;
    QCoreApplication::exit(success ? 0 : 1);
  }
  void OnError(int16_t Number, const std::string& Description, int32_t, const std::string&, const std::string&, int32_t,
               bool, const std::string&) override {
    std::cerr << "error " << Number << ": " << Description << '\n';
    QCoreApplication::exit(1);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: netcourier-qt URL PORT\n";
    return 2;
  }
  QSocketNotifier loop(netcourier::LoopFd(), QSocketNotifier::Read);
  QObject::connect(&loop, &QSocketNotifier::activated, [] { netcourier::PumpMessages(); });

  auto printer = std::make_shared<Printer>();
  auto courier = netcourier::Netcourier::Create();
  courier->Advise(printer);
  courier->FetchURL(argv[1], std::stoi(argv[2]));
  return app.exec();
}
