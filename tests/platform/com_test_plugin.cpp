// A library of one class, loaded by path by the registry tests: it registers
// "NcTest.Greeter" when it is loaded, as a component library does.
#include <memory>
#include <string>

#include "platform/com/ClassRegistry.h"
#include "platform/com/Dispatchable.h"

namespace {

using namespace platform::com;

class Greeter : public Dispatchable<Greeter> {
 public:
  Greeter() : Dispatchable("Greeter") {}

  // The Greeting get and put rows share one DISPID and differ by InvokeKind; Greet defaults its
  // name to "world" and its count to 1.
  static std::span<const Member<Greeter>> Members() {
    static const Member<Greeter> members[] = {
        {"Greeting",
         0x68030001,
         InvokeKind::PropertyGet,
         {},
         [](Greeter& self, Arguments&) { return Variant(self.greeting_); }},
        {"Greeting",
         0x68030001,
         InvokeKind::PropertyPut,
         {Required(VarType::String)},
         [](Greeter& self, Arguments& args) { return Variant(self.greeting_ = args[0].ToText()); }},
        {"Greet",
         0x60030002,
         InvokeKind::Method,
         {Optional(VarType::String, "world"), Optional(VarType::Integer, int16_t{1})},
         [](Greeter& self, Arguments& args) { return Variant(self.Greet(args[0].ToText(), args[1].ToInteger())); }},
    };
    return members;
  }

 private:
  // Repeats "greeting, name!" times times with nothing between; a count of zero or less gives
  // empty text.
  std::string Greet(const std::string& name, int16_t times) const {
    std::string text;
    for (int16_t i = 0; i < times; ++i) text += greeting_ + ", " + name + "!";
    return text;
  }

  std::string greeting_ = "Hello";
};

// Constructed when the library is loaded; the class stays registered by ProgID and CLSID for as
// long as this registrar exists.
const ClassRegistrar registrar{"NcTest.Greeter", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}",
                               [] { return std::make_shared<Greeter>(); }};

}  // namespace
