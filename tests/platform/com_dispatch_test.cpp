/*
 * Tests late-bound dispatch for Dispatchable classes: each class lists its members in a static
 * table of name, DISPID, InvokeKind, parameter specs and a lambda, and calls by DISPID or by name
 * in any letter case are matched against that table, with arguments defaulted, converted or passed
 * by reference before the lambda runs. Counter covers properties, methods and by-reference
 * parameters, and its Fire raises an event whose second argument sinks may overwrite. Errors
 * surface as RaisedError, which FailureOf turns into number, source and description. Sinks are
 * either callbacks or dispatchable objects such as Listener, reached through their own member of
 * the event's DISPID.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComErrors.h"
#include "platform/com/Dispatchable.h"
#include "platform/err/ErrObject.h"

namespace platform::com {
namespace {

// DISPIDs of Counter's members; Name uses kDispidValue instead, which makes it the default member.
constexpr int32_t kTotal = 1, kAdd = 2, kDescribe = 3, kSwap = 4, kBump = 5, kFire = 6;
// Listener's Changed member uses kChanged too, which is how an object sink is matched to the
// event.
constexpr int32_t kChanged = 1, kOther = 2;  // events

class Counter : public Dispatchable<Counter> {
 public:
  Counter() : Dispatchable("Counter") {}

  static std::span<const Member<Counter>> Members() {
    // Both Total rows share one DISPID and differ only by InvokeKind. Add multiplies its first
    // argument by the second, which defaults to 1, and adds the product to total: from 0, Add 5
    // gives 5, Add 5 with Missing gives 10, Add 5, 3 gives 25. Bump returns and stores its
    // argument plus one, defaulting to 10; Describe names the type of whatever arrives, or says
    // "missing".
    static const Member<Counter> members[] = {
        {"Name", kDispidValue, InvokeKind::PropertyGet, {}, [](Counter&, Arguments&) { return Variant("counter"); }},
        {"Total", kTotal, InvokeKind::PropertyGet, {}, [](Counter& self, Arguments&) { return Variant(self.total); }},
        {"Total",
         kTotal,
         InvokeKind::PropertyPut,
         {Required(VarType::Long)},
         [](Counter& self, Arguments& args) { return Variant(self.total = args[0].ToLong()); }},
        {"Add",
         kAdd,
         InvokeKind::Method,
         {Required(VarType::Long), Optional(VarType::Long, 1)},
         [](Counter& self, Arguments& args) { return Variant(self.total += args[0].ToLong() * args[1].ToLong()); }},
        {"Describe",
         kDescribe,
         InvokeKind::Method,
         {Optional(VarType::Variant)},
         [](Counter&, Arguments& args) { return Variant(args[0].IsMissing() ? "missing" : args[0].TypeName()); }},
        {"Swap",
         kSwap,
         InvokeKind::Method,
         {RequiredByRef(), RequiredByRef()},
         [](Counter&, Arguments& args) { return std::swap(args[0], args[1]), Variant(); }},
        {"Bump",
         kBump,
         InvokeKind::Method,
         {OptionalByRef(VarType::Integer, int16_t{10})},
         [](Counter&, Arguments& args) { return args[0] = int16_t(args[0].ToInteger() + 1); }},
        {"Fire",
         kFire,
         InvokeKind::Method,
         {Required(VarType::Long)},
         [](Counter& self, Arguments& args) { return Variant(self.Fire(args[0].ToLong())); }},
    };
    // The span refers to the static array, so it stays valid for the rest of the program.
    return members;
  }

  // Raises Changed(value, note by reference) and returns the note the sinks left.
  std::string Fire(int32_t value) {
    // The note starts as "unchanged" and is passed by reference, so whatever the last sink writes
    // into args[1] is what Fire returns.
    std::vector<Variant> args{value, "unchanged"};
    RaiseEvent(kChanged, args);
    return args[1].ToText();
  }

  int32_t total = 0;
};

// Receives Changed through its own member of that DISPID.
class Listener : public Dispatchable<Listener> {
 public:
  Listener() : Dispatchable("Listener") {}
  // Changed takes a Long and a String by reference; writing args[1] changes the note of the object
  // that raised the event.
  static std::span<const Member<Listener>> Members() {
    static const Member<Listener> members[] = {
        {"Changed",
         kChanged,
         InvokeKind::Method,
         {Required(VarType::Long), RequiredByRef(VarType::String)},
         [](Listener& self, Arguments& args) {
           self.seen.push_back(args[0].ToLong());
           return args[1] = "seen by listener";
         }},
    };
    return members;
  }
  std::vector<int32_t> seen;
};

// Zero and empty texts are what FailureOf gives when nothing was raised.
struct Failure {
  int32_t number = 0;
  std::string source;
  std::string description;
};

// Returns the fields of the RaisedError the action throws; any other exception passes through.
Failure FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RaisedError& error) {
    return {error.Fields().Number, error.Fields().Source, error.Fields().Description};
  }
  return {};
}

class DispatchTest : public ::testing::Test {
 protected:
  // The arguments are taken by value, so by-reference writes reach only this copy; tests that
  // check them call counter->Call on their own vector.
  Variant Call(int32_t dispid, std::vector<Variant> args = {}) { return counter->Call(dispid, args); }
  // Each test gets a fresh Counter with total 0.
  std::shared_ptr<Counter> counter = std::make_shared<Counter>();
};

TEST_F(DispatchTest, OmittedAndMissingArgumentsTakeTheirDefaults) {
  EXPECT_EQ(Call(kAdd, {5}), Variant(5));
  EXPECT_EQ(Call(kAdd, {5, Variant::Missing()}), Variant(10));
  EXPECT_EQ(Call(kAdd, {5, 3}), Variant(25));
  EXPECT_EQ(Call(kDescribe), Variant("missing"));
  EXPECT_EQ(Call(kDescribe, {Variant::Missing()}), Variant("missing"));
  EXPECT_EQ(Call(kDescribe, {2.5}), Variant("Double"));
}

TEST_F(DispatchTest, ArgumentsAreConvertedToTheDeclaredTypes) {
  // "4" becomes 4 and 2.5 rounds half to even to 2, adding 8; then True converts to -1, so total
  // becomes 8 + (-1 × 1) = 7.
  EXPECT_EQ(Call(kAdd, {"4", 2.5}), Variant(8));
  EXPECT_EQ(Call(kAdd, {true}), Variant(7));
  // A Variant parameter takes Null as it is, without conversion.
  EXPECT_EQ(Call(kDescribe, {Variant::Null()}), Variant("Null"));
}

TEST_F(DispatchTest, BadCallsRaiseClearErrors) {
  const std::vector<Variant> none;
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t number;
    const char* description;
  };
  const char* const unsupported = "Object doesn't support this property or method";
  // 438 comes from lookup and kind checks, 450 when the argument count itself is wrong, 449 when a
  // required place holds Missing, then conversion errors for text, range and Null.
  const Case cases[] = {
      {"unknown DISPID", [&] { Call(99); }, 438, unsupported},
      {"unknown name", [&] { counter->DispIdOf("Subtract"); }, 438, unsupported},
      {"put on a read-only property", [&] { counter->Put(kDispidValue, "x"); }, 438, unsupported},
      {"put on a method", [&] { counter->Put(kAdd, 1); }, 438, unsupported},
      {"too many arguments",
       [&] {
         Call(kAdd, {1, 2, 3});
       },
       450, "Wrong number of arguments or invalid property assignment"},
      {"required argument left out", [&] { Call(kAdd); }, 450,
       "Wrong number of arguments or invalid property assignment"},
      {"required argument passed as missing", [&] { Call(kAdd, {Variant::Missing()}); }, 449, "Argument not optional"},
      {"argument of no number", [&] { Call(kAdd, {"many"}); }, 13, "Type mismatch"},
      {"argument out of range", [&] { Call(kAdd, {1e10}); }, 6, "Overflow"},
      {"Null argument", [&] { Call(kAdd, {Variant::Null()}); }, 94, "Invalid use of Null"},
  };
  for (const Case& c : cases) {
    const Failure failure = FailureOf(c.call);
    EXPECT_EQ(failure.number, c.number) << c.what;
    EXPECT_EQ(failure.description, c.description) << c.what;
  }
  // The source is the name given to the Dispatchable constructor.
  EXPECT_EQ(FailureOf([&] { Call(99); }).source, "Counter");
  // Any call that had reached Add would have changed total.
  EXPECT_EQ(counter->total, 0) << "no failed call reached the member";
}

TEST_F(DispatchTest, PropertiesAndNamesWorkInAnyLetterCase) {
  // Put converts "41" to the Long the property declares.
  counter->Put(kTotal, "41");
  EXPECT_EQ(counter->Get(kTotal), Variant(41));
  std::vector<Variant> value{7};
  counter->InvokeByName("tOTAL", InvokeKind::PropertyPut, value);
  EXPECT_EQ(counter->InvokeByName("TOTAL", InvokeKind::PropertyGet, {}), Variant(7));
  EXPECT_EQ(counter->DispIdOf("add"), kAdd);
  // Late-bound callers mix method calls and property gets.
  EXPECT_EQ(counter->Call(kTotal), Variant(7));
  EXPECT_EQ(counter->Get(kDescribe), Variant("missing"));
  // The default member gives the object's value.
  EXPECT_EQ(Variant(ObjectRef(counter)).ToText(), "counter");
  EXPECT_EQ(Variant(ObjectRef(counter)).TypeName(), "Counter");
}

TEST_F(DispatchTest, ByReferenceArgumentsWriteIntoTheCallersValues) {
  std::vector<Variant> pair{"left", 2};
  // Swap exchanges the caller's two elements, type and all.
  counter->Call(kSwap, pair);
  EXPECT_EQ(pair, (std::vector<Variant>{2, "left"}));

  std::vector<Variant> integer{int16_t{4}};
  // Bump's parameter is an Integer by reference, so an int16 argument is updated in place from 4
  // to 5.
  counter->Call(kBump, integer);
  EXPECT_EQ(integer[0], Variant(int16_t{5}));

  // A value of another type is passed as a converted copy: the caller's stays as it was.
  std::vector<Variant> other{4};
  EXPECT_EQ(counter->Call(kBump, other), Variant(int16_t{5}));
  EXPECT_EQ(other[0], Variant(4));

  std::vector<Variant> missing{Variant::Missing()};
  // Missing and an omitted argument both take the default 10, so Bump returns 11.
  EXPECT_EQ(counter->Call(kBump, missing), Variant(int16_t{11}));
  EXPECT_EQ(counter->Call(kBump), Variant(int16_t{11}));
}

class EventTest : public DispatchTest {
 protected:
  // A sink that records its name for every event.
  EventSink Recorder(std::string name) {
    // Records the name followed by the DISPID, so "a1" means sink a saw kChanged; the arguments
    // are ignored.
    return [this, name](int32_t dispid, std::span<Variant>) { calls.push_back(name + std::to_string(dispid)); };
  }
  std::vector<std::string> calls;
};

TEST_F(EventTest, EverySinkReceivesTheEventInAttachOrder) {
  // Attach returns a cookie, nonzero and distinct for each sink.
  const uint32_t a = counter->Events().Attach(Recorder("a"));
  const uint32_t b = counter->Events().Attach(Recorder("b"));
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  counter->Fire(1);
  EXPECT_TRUE(counter->Events().Detach(a));
  // A cookie works once; detaching it again returns false.
  EXPECT_FALSE(counter->Events().Detach(a));
  counter->Fire(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "b1"}));
}

TEST_F(EventTest, SinksMayDetachAndAttachDuringAnEvent) {
  uint32_t later = 0;
  uint32_t self = 0;
  // When run, the first sink detaches the two later ones and attaches a new recorder.
  counter->Events().Attach([&](int32_t, std::span<Variant>) {
    calls.push_back("detacher");
    counter->Events().Detach(later);
    counter->Events().Detach(self);
    counter->Events().Attach(Recorder("new"));
  });
  self = counter->Events().Attach([&](int32_t, std::span<Variant>) { calls.push_back("self"); });
  later = counter->Events().Attach(Recorder("later"));
  counter->Fire(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"detacher"}))
      << "sinks detached meanwhile are skipped, the new one waits for the next event";
  calls.clear();
  counter->Fire(1);
  // On the second event the detacher runs again, its Detach calls now find nothing, and the
  // recorder attached during the first event reports; the one added now waits in turn.
  EXPECT_EQ(calls, (std::vector<std::string>{"detacher", "new1"}));
}

TEST_F(EventTest, SinksWriteByReferenceArgumentsAndMayReleaseTheSource) {
  Counter* raw = counter.get();
  // The first sink writes the note and drops the fixture's reference to the counter, while the
  // second sink keeps using raw.
  counter->Events().Attach([&](int32_t, std::span<Variant> args) {
    args[1] = "note " + args[0].ToText();
    counter.reset();
  });
  counter->Events().Attach(
      [&](int32_t, std::span<Variant> args) { args[1] = args[1].ToText() + ", total " + raw->Get(kTotal).ToText(); });
  std::weak_ptr<Counter> watch = counter;
  EXPECT_EQ(raw->Fire(3), "note 3, total 0") << "the source lives until its event is over";
  EXPECT_TRUE(watch.expired()) << "released once the event was over";
}

TEST_F(EventTest, ObjectSinksReceiveEventsByDispidAndAreNotOwned) {
  auto listener = std::make_shared<Listener>();
  // The object is not owned by the event list, as the expiry check below shows.
  counter->Events().Attach(listener);
  EXPECT_EQ(counter->Fire(7), "seen by listener");
  std::vector<Variant> args{1};
  // The listener has no member for kOther, so it is skipped without error and seen stays {7}.
  counter->Events().Raise(kOther, args);  // the listener has no member for it
  EXPECT_EQ(listener->seen, (std::vector<int32_t>{7}));

  std::weak_ptr<Listener> watch = listener;
  listener.reset();
  EXPECT_TRUE(watch.expired());
  // With the listener gone no sink writes the note, so it stays "unchanged".
  EXPECT_EQ(counter->Fire(8), "unchanged");
}

}  // namespace
}  // namespace platform::com
