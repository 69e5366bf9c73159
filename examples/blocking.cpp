// The two-line use: one blocking request, which pumps the thread's messages itself.
//   netcourier-blocking URL PORT
#include <netcourier/Netcourier.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: netcourier-blocking URL PORT\n";
    return 2;
  }
  auto courier = netcourier::Netcourier::Create();
  if (!courier->getHTTP(argv[1], std::stoi(argv[2]))) {
    std::cerr << courier->ErrorMessage() << '\n';
    return 1;
  }
  std::cout << courier->Body();
  return 0;
}
