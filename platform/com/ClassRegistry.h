// The class registry: creatable classes by ProgID and by CLSID. A library registers
// its classes when it is loaded, through a static ClassRegistrar:
//
//     const platform::com::ClassRegistrar registrar{"Corvane.Netcourier",
//         "{8AF5A549-2644-4305-97EA-BBFDCFB3D5F0}", [] { return std::make_shared<Netcourier>(); }};
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/com/Variant.h"

namespace platform::com {

using ClassFactory = std::function<ObjectRef()>;

// Registers a class for its lifetime: while the library that holds it is loaded.
// A later registration of the same ProgID or CLSID takes its place.
class ClassRegistrar {
 public:
  ClassRegistrar(std::string progId, std::string clsid, ClassFactory factory);
  ~ClassRegistrar();
  ClassRegistrar(const ClassRegistrar&) = delete;
  ClassRegistrar& operator=(const ClassRegistrar&) = delete;

 private:
  uint64_t id_;
};

// A new object of the class registered under that ProgID or CLSID (GUID text, braces
// optional); both compare in any letter case, as the system registry does. 429 when none is.
ObjectRef CreateObject(std::string_view progIdOrClsid);

// Loads a library of classes by path; its registrars register its classes. A library
// that cannot be loaded raises 48 with the loader's message.
void LoadClassLibrary(const std::string& path);

}  // namespace platform::com
