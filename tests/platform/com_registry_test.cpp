/*
 * Tests the class registry that CreateObject consults: a ClassRegistrar maps a ProgID and an
 * optional CLSID to a factory for as long as it exists, names match in any letter case and CLSIDs
 * with or without braces, and LoadClassLibrary loads a shared library whose own registrar adds its
 * classes. Failures are RaisedError values whose numbers are compared with the ComErrors
 * constants. The plugin suite loads the test library once and then drives the created Greeter only
 * through DISPIDs and names.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ComErrors.h"
#include "platform/com/Dispatchable.h"
#include "platform/err/ErrObject.h"

namespace platform::com {
namespace {

// These equal the DISPIDs the Greeter plugin declares for Greeting and Greet.
constexpr int32_t kGreeting = 0x68030001, kGreet = 0x60030002;

// Returns the error the action raised, or one built from empty fields when none was raised.
RaisedError FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RaisedError& error) {
    return error;
  }
  return RaisedError({});
}

class Plain : public Dispatchable<Plain> {
 public:
  explicit Plain(std::string name) : Dispatchable(std::move(name)) {}
  // An empty member table; only the type name passed in matters here.
  static std::span<const Member<Plain>> Members() { return {}; }
};

TEST(ClassRegistry, UnknownClassesCannotBeCreated) {
  const RaisedError error = FailureOf([] { CreateObject("NcTest.Nowhere"); });
  EXPECT_EQ(error.Fields().Number, kErrCantCreateObject);
  EXPECT_STREQ(error.what(), "ActiveX component can't create object");
}

TEST(ClassRegistry, RegistrarsServeWhileTheyLive) {
  {
    const ClassRegistrar first{"NcTest.Plain", "11111111-2222-3333-4444-555555555555",
                               [] { return std::make_shared<Plain>("First"); }};
    // ProgID lookup ignores letter case.
    EXPECT_EQ(CreateObject("nctest.PLAIN")->TypeName(), "First");
    {
      // Registers the same ProgID with no CLSID; the newer registration wins while it lives.
      const ClassRegistrar second{"NcTest.Plain", "", [] { return std::make_shared<Plain>("Second"); }};
      EXPECT_EQ(CreateObject("NcTest.Plain")->TypeName(), "Second");
      // The first registrar's CLSID still resolves, braces included.
      EXPECT_EQ(CreateObject("{11111111-2222-3333-4444-555555555555}")->TypeName(), "First");
    }
    // Once the second is gone the ProgID does not return to the first registrar.
    EXPECT_EQ(FailureOf([] { CreateObject("NcTest.Plain"); }).Fields().Number, kErrCantCreateObject)
        << "the later registration took the ProgID and took it along when it went";
  }
  // With both registrars gone, the CLSID no longer resolves either.
  EXPECT_EQ(FailureOf([] { CreateObject("11111111-2222-3333-4444-555555555555"); }).Fields().Number,
            kErrCantCreateObject);
}

TEST(ClassRegistry, FactoryGivingNoObjectIsReported) {
  // A factory that gives an empty ObjectRef counts as a failed creation.
  const ClassRegistrar broken{"NcTest.Broken", "", [] { return ObjectRef(); }};
  EXPECT_EQ(FailureOf([] { CreateObject("NcTest.Broken"); }).Fields().Number, kErrCantCreateObject);
}

TEST(ClassRegistry, LibraryThatCannotBeLoadedReportsTheLoadersMessage) {
  const RaisedError error = FailureOf([] { LoadClassLibrary("/nonexistent/libnothing.so"); });
  EXPECT_EQ(error.Fields().Number, kErrDllLoad);
  const std::string description = error.what();
  // The description is a fixed prefix, the path, then the system loader's own message.
  EXPECT_TRUE(description.starts_with("Error in loading DLL: /nonexistent/libnothing.so")) << description;
  EXPECT_NE(description.find("No such file"), std::string::npos) << description;
}

class PluginTest : public ::testing::Test {
 protected:
  // Loaded once for the whole suite from the path COM_TEST_PLUGIN names.
  static void SetUpTestSuite() { LoadClassLibrary(COM_TEST_PLUGIN); }
};

TEST_F(PluginTest, LoadedLibraryRegistersItsClassByProgIdAndClsid) {
  // The ProgID in two letter cases, and the CLSID braced or bare, in upper or lower hex.
  for (const char* name : {"NcTest.Greeter", "nctest.greeter", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}",
                           "3f2504e0-4f89-11d3-9a0c-0305e82c3301"}) {
    const ObjectRef object = CreateObject(name);
    ASSERT_TRUE(object) << name;
    EXPECT_EQ(object->TypeName(), "Greeter") << name;
  }
  // Each CreateObject calls the factory again, so the two references differ.
  EXPECT_NE(CreateObject("NcTest.Greeter"), CreateObject("NcTest.Greeter")) << "a new object each time";
  LoadClassLibrary(COM_TEST_PLUGIN);  // loading again changes nothing
  EXPECT_EQ(CreateObject("NcTest.Greeter")->TypeName(), "Greeter");
}

TEST_F(PluginTest, CreatedObjectIsDrivenLateBound) {
  const ObjectRef greeter = CreateObject("NcTest.Greeter");
  // Both arguments omitted, so the defaults "world" and 1 apply.
  EXPECT_EQ(greeter->Call(kGreet), Variant("Hello, world!"));

  greeter->Put(kGreeting, "Hi");
  std::vector<Variant> args{"Ann", 2.0};
  // 2.0 converts to Integer 2, so the greeting repeats twice with nothing between.
  EXPECT_EQ(greeter->Call(kGreet, args), Variant("Hi, Ann!Hi, Ann!"));

  std::vector<Variant> greeting{"Hey"};
  greeter->InvokeByName("greeting", InvokeKind::PropertyPut, greeting);
  EXPECT_EQ(greeter->InvokeByName("Greeting", InvokeKind::PropertyGet, {}), Variant("Hey"));
  std::vector<Variant> named{Variant::Missing(), int16_t{1}};
  // Missing takes the "world" default while the count 1 is given.
  EXPECT_EQ(greeter->InvokeByName("GREET", InvokeKind::Method, named), Variant("Hey, world!"));

  EXPECT_EQ(FailureOf([&] { greeter->InvokeByName("Wave", InvokeKind::Method, {}); }).Fields().Number,
            kErrNoSuchMember);
  std::vector<Variant> tooMany{"a", 1, 2};
  EXPECT_EQ(FailureOf([&] { greeter->Call(kGreet, tooMany); }).Fields().Number, kErrArgCount);
  std::vector<Variant> notANumber{"a", "b"};
  // "b" cannot become an Integer, so this is a type mismatch, not an argument-count error.
  EXPECT_EQ(FailureOf([&] { greeter->Call(kGreet, notANumber); }).Fields().Number, kErrTypeMismatch);
}

}  // namespace
}  // namespace platform::com
