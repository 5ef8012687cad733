/*
 * Binds a handful of small C++ types into an embedded Lua state and checks how scripts see them:
 * construction, overload choice, properties, inheritance, object lifetime and the wording of
 * errors. The Binding fixture registers the types and pushes one host-owned zoo before each of its
 * tests. Scripts then run through eval and errorOf, and results are compared as Lua values or as
 * message fragments. Later tests build their own interpreter, so they can control which classes
 * are bound and when. Calc::instances is the one piece of state that outlives a test.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/tracked.h"
#include "luabind/luabind.h"

namespace morvane::luabind {
namespace {

// Plain value type bound as Engine.Vector2. Reading it through an object's field gives the script
// a copy, so a change reaches the owner when the whole value is assigned back.
struct Vec2 {
  float x = 0;
  float y = 0;
};

// The gap between 0 and 5 matters: a binding that exposed the position in the list would give 1
// for Angry, and the test expects 5.
enum class Mood { Calm = 0, Angry = 5 };

// Deriving from engine::Tracked is what the lifetime tests build on: engine::Ref can observe the
// death of an Animal, and Lua handles to a destroyed one turn dead instead of dangling.
class Animal : public engine::Tracked {
 public:
  explicit Animal(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  // Virtual so that a call through an Animal* shows whether C++ dispatch survives the binding: a
  // Dog answers "woof" even when the method was bound as Animal's.
  virtual std::string speak() const { return "..."; }
  int legs = 4;
  Vec2 position;

 private:
  std::string name_;
};

// The inherited constructor lets the binding declare constructor<std::string>() for Dog as well.
// fetch exists only here, so a script that can call it on an object pushed as Animal* proves the
// object is shown as its real class.
class Dog : public Animal {
 public:
  using Animal::Animal;
  std::string speak() const override { return "woof"; }
  // The flag changes the result, so the tests can tell whether the default was used: 3 throws give
  // 3 when slow and 6 when fast.
  int fetch(int times, bool fast) const { return fast ? times * 2 : times; }
};

// Gathers the member shapes that are hard to bind: overloaded constructors and methods, default
// arguments, a getter returning a reference, statics, and nested types.
class Calc {
 public:
  Calc() = default;
  explicit Calc(int base) : base_(base) {}
  // Stores the sum, so New(4, 3) yields a base of 7. The one-argument constructor would have left
  // 4, which tells the two apart.
  Calc(int base, int step) : base_(base + step) {}
  int add(int a, int b) const { return base_ + a + b; }
  // Leaves base_ out, unlike the int overload, so the result also shows which of the two was
  // picked.
  std::string add(const std::string& a, const std::string& b) const { return a + b; }
  double half(double v) const { return v / 2; }
  // Integer division rounds down: "abcd" gives "ab", "abc" gives "a", and an empty string stays
  // empty.
  std::string half(const std::string& v) const { return v.substr(0, v.size() / 2); }
  // Default arguments are not part of a member pointer's type, so the binding cannot see 2 and 0
  // here. They are repeated in the defaults(2, 0) call in SetUp, and the two places must be kept
  // in step.
  int scale(int v, int factor = 2, int offset = 0) const { return v * factor + offset; }
  int base() const { return base_; }
  // Returns a reference on purpose: the list a script gets from Numbers edits this vector in
  // place, which ListsAndMaps checks from the C++ side.
  std::vector<int>& numbers() { return numbers_; }
  static int total(const std::vector<int>& values) {
    int sum = 0;
    for (int v : values) sum += v;
    return sum;
  }
  // The count comes from the input, before "total" is added, so {a = 1, b = 2} yields total = 2
  // and not 3. An incoming "total" entry would be overwritten.
  static std::map<std::string, int> counts(const std::map<std::string, int>& in) {
    auto out = in;
    out["total"] = static_cast<int>(in.size());
    return out;
  }

  enum class Mode { Slow = 1, Fast = 2 };
  struct Inner {
    int depth = 3;
  };

  // Shared by the whole test program, so a test that writes it must put 7 back or later tests will
  // see its value.
  static int instances;

 private:
  int base_ = 0;
  std::vector<int> numbers_;
};

int Calc::instances = 7;

// Owns its animals and hands out raw pointers to them. Erasing an entry destroys the animal while
// scripts may still hold a handle, which is how the dead-handle test is set up.
class Zoo {
 public:
  // Returns the first match. A miss gives a null pointer, which scripts see as nil.
  Animal* find(const std::string& name) {
    for (auto& a : animals)
      if (a->name() == name) return a.get();
    return nullptr;
  }
  std::vector<Animal*> all() {
    std::vector<Animal*> out;
    for (auto& a : animals) out.push_back(a.get());
    return out;
  }
  // Null is a valid argument and gives "none"; a script gets here by passing nil.
  std::string describe(Animal* animal) {
    return animal ? animal->name() + ":" + animal->speak() : "none";
  }
  std::vector<std::unique_ptr<Animal>> animals;
};

// Fixture with the bound classes and a zoo that stays owned by C++. Tests reach it through the
// global zoo.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    Class<Vec2>(lua, "Engine.Vector2")
        .constructor<>()
        .constructor<float, float>()
        .field("x", &Vec2::x)
        .field("y", &Vec2::y);
    Class<Animal>(lua, "Morvane.Animal")
        .constructor<std::string>()
        .property("Name", &Animal::name, &Animal::setName)
        .method("Speak", &Animal::speak)
        .field("legs", &Animal::legs)
        .field("position", &Animal::position);
    // Animal has to be bound already, because base<>() throws a BindingError for a class the
    // interpreter does not know. defaults(false) supplies the last parameter, so Fetch(3) runs as
    // fetch(3, false).
    Class<Dog>(lua, "Morvane.Dog")
        .base<Animal>()
        .constructor<std::string>()
        .method("Fetch", &Dog::fetch, defaults(false));
    // The casts select one C++ overload each; registering the same Lua name again adds to its
    // overload set. Twice is a lambda whose first parameter receives the object, so on a base of 1
    // Twice(4) is 1 + 2 * 4 = 9. The static members live on the class alone, while the shared ones
    // can also be reached through an object.
    Class<Calc>(lua, "Morvane.Calc")
        .constructor<>()
        .constructor<int>()
        .constructor<int, int>()
        .method("Add", static_cast<int (Calc::*)(int, int) const>(&Calc::add))
        .method("Add",
                static_cast<std::string (Calc::*)(const std::string&, const std::string&) const>(
                    &Calc::add))
        .method("Half", static_cast<double (Calc::*)(double) const>(&Calc::half))
        .method("Half", static_cast<std::string (Calc::*)(const std::string&) const>(&Calc::half))
        .method("Scale", &Calc::scale, defaults(2, 0))
        .method("Twice", [](const Calc& c, int v) { return c.base() + 2 * v; })
        .property("Base", &Calc::base)
        .property("Numbers", &Calc::numbers)
        .staticMethod("Total", &Calc::total)
        .staticMethod("Counts", &Calc::counts)
        .staticField("instances", &Calc::instances)
        .staticProperty("Version", [] { return std::string("1.0"); })
        .constant("MAX_COUNT", 99)
        .sharedMethod("Double", [](int v) { return 2 * v; })
        .sharedProperty("Label", [] { return std::string("calc"); })
        .enumeration<Calc::Mode>("Mode", {{"Slow", Calc::Mode::Slow}, {"Fast", Calc::Mode::Fast}});
    Class<Calc::Inner>(lua, "Morvane.Calc.Inner")
        .constructor<>()
        .field("depth", &Calc::Inner::depth);
    // optional("Keeper") exempts that name from the unknown-member error, so reading it gives nil.
    Class<Zoo>(lua, "Zoo")
        .optional("Keeper")
        .method("Find", &Zoo::find)
        .method("All", &Zoo::all)
        .method("Describe", &Zoo::describe);
    Enum<Mood>(lua, "Morvane.Mood").value("Calm", Mood::Calm).value("Angry", Mood::Angry);

    // The order is relied on: rex is index 0 and tom index 1 in All(), and the lifetime test
    // erases the first entry to destroy rex.
    zoo.animals.push_back(std::make_unique<Dog>("rex"));
    zoo.animals.push_back(std::make_unique<Animal>("tom"));
    // Passes a pointer, so scripts work on the fixture's own zoo and see animals added or erased
    // later.
    lua.set("zoo", &zoo);
  }

  // Takes an expression, not statements, since "return " is put in front of it. Only the first
  // result is kept, and a chunk without results gives a default Value. The chunk name "test" is
  // what appears in error positions.
  Value eval(const std::string& code) {
    auto results = lua.doString("return " + code, "test");
    return results.empty() ? Value() : results.front();
  }

  // Takes whole statements and gives the message without its traceback. When nothing is raised,
  // the placeholder text makes a search for the expected message fail and shows up in the test
  // output.
  std::string errorOf(const std::string& code) {
    try {
      lua.doString(code, "test");
    } catch (const LuaError& error) {
      return error.message();
    }
    return "(no error)";
  }

  // Declared before the interpreter so that it is destroyed after it: Lua holds a pointer to the
  // zoo, and its shutdown runs while the zoo still exists.
  Zoo zoo;
  Interpreter lua;
};

TEST_F(Binding, NamesResolveThroughNamespaceTables) {
  EXPECT_EQ(eval("type(Morvane.Calc)").asString(), "table");
  EXPECT_EQ(eval("type(Zoo)").asString(), "table");
  // The 3 is the default member initializer of depth, so this also shows that New runs the real
  // constructor.
  EXPECT_EQ(eval("Morvane.Calc.Inner.New().depth").asNumber(), 3);
  EXPECT_EQ(eval("Morvane.Mood.Angry").asNumber(), 5);
  EXPECT_EQ(eval("Morvane.Calc.Mode.Fast").asNumber(), 2);
  EXPECT_EQ(eval("Morvane.Calc.MAX_COUNT").asNumber(), 99);
  EXPECT_TRUE(lua.function("Morvane.Calc.Total").isFunction());
}

TEST_F(Binding, ConstructorsByNewAndByCallingTheClass) {
  EXPECT_EQ(eval("Morvane.Calc.New().Base").asNumber(), 0);
  EXPECT_EQ(eval("Morvane.Calc(4).Base").asNumber(), 4);
  EXPECT_EQ(eval("Morvane.Calc.New(4, 3).Base").asNumber(), 7);
  EXPECT_EQ(eval("Engine.Vector2(1.5, 2).y").asNumber(), 2);
  // With several constructors there is no single argument to blame, so the error speaks of the
  // overloads as a group. A non-numeric string fits none of them.
  EXPECT_NE(errorOf("Morvane.Calc.New('x')").find("no overload of 'Morvane.Calc.New'"),
            std::string::npos);
}

TEST_F(Binding, OverloadsAreChosenByCountAndLuaType) {
  struct Case {
    const char* code;
    const char* expected;
  };
  // tostring turns numeric results into text, so one table of strings can hold both kinds.
  // Calc(1):Add(2, 3) is 1 + 2 + 3 = 6, Scale(5, 3, 1) is 5 * 3 + 1 = 16, and Scale(2.7) cuts to 2
  // before doubling to 4.
  const Case cases[] = {
      {"tostring(Morvane.Calc(1):Add(2, 3))", "6"},
      {"Morvane.Calc(1):Add('a', 'b')", "ab"},
      {"tostring(Morvane.Calc():Half(3))", "1.5"},
      {"Morvane.Calc():Half('abcd')", "ab"},
      {"tostring(Morvane.Calc():Scale(5))", "10"},
      {"tostring(Morvane.Calc():Scale(5, 3))", "15"},
      {"tostring(Morvane.Calc():Scale(5, 3, 1))", "16"},
      {"tostring(Morvane.Calc(1):Twice(4))", "9"},
      {"tostring(Morvane.Dog('a'):Fetch(3))", "3"},
      {"tostring(Morvane.Dog('a'):Fetch(3, true))", "6"},
      // Number parameters take numeric strings, a zero among them, and cut fractions.
      {"tostring(Morvane.Calc():Scale('5'))", "10"},
      {"tostring(Morvane.Calc():Scale('0', 3, 1))", "1"},
      {"tostring(Morvane.Calc():Scale(2.7))", "4"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.code).asString(), c.expected) << c.code;
}

TEST_F(Binding, MisuseReportsWhatAndWhere) {
  struct Case {
    const char* code;
    const char* expected;
  };
  // Argument numbers leave out self, so the first value after a colon call is #1. A method with
  // one signature names the first bad argument, while an overloaded one lists all the types it was
  // given, self included. Calling Scale with a dot puts 5 in the place of self.
  const Case cases[] = {
      {"Morvane.Calc():Scale('x')",
       "bad argument #1 to 'Morvane.Calc:Scale' (number expected, got string)"},
      {"Morvane.Calc():Scale(1, 2, 3, 4)",
       "wrong number of arguments to 'Morvane.Calc:Scale' (expected 1 to 3, got 4)"},
      {"Morvane.Calc().Scale(5)", "bad self for 'Morvane.Calc:Scale'"},
      {"Morvane.Calc():Add(1, {})",
       "no overload of 'Morvane.Calc:Add' takes (Morvane.Calc, number, table)"},
      {"Morvane.Calc().Base = 3", "cannot set 'Base': Morvane.Calc has no writable member"},
      {"zoo:Describe(Morvane.Calc())",
       "bad argument #1 to 'Zoo:Describe' (Morvane.Animal expected, got Morvane.Calc)"},
      {"Morvane.Calc():Scale(5, false)",
       "bad argument #2 to 'Morvane.Calc:Scale' (number expected, got boolean)"},
      {"Morvane.Calc():Scale('x', {})",
       "bad argument #1 to 'Morvane.Calc:Scale' (number expected, got string)"},
      // Userdata that are no bound objects: an empty one, and a light one at the very address
      // of a live object's payload.
      {"Morvane.Calc().Scale(newproxy(), 5)",
       "bad self for 'Morvane.Calc:Scale' (Morvane.Calc expected, got userdata"},
      {"Morvane.Calc().Scale(light, 5)",
       "bad self for 'Morvane.Calc:Scale' (Morvane.Calc expected, got userdata"},
      {"zoo:Describe(light)",
       "bad argument #1 to 'Zoo:Describe' (Morvane.Animal expected, got userdata)"},
  };
  // Kept in a global so the collector cannot free the object while the light userdata carries its
  // address.
  lua.doString("kept = Morvane.Calc(1)");
  lua_State* L = lua.state();
  lua_getglobal(L, "kept");
  // Pushes the payload address of kept as a light userdata. The setglobal call pops that one and
  // the final pop removes kept, leaving the stack as it was found.
  lua_pushlightuserdata(L, lua_touserdata(L, -1));
  lua_setglobal(L, "light");
  lua_pop(L, 1);
  for (const Case& c : cases) {
    EXPECT_NE(errorOf(c.code).find(c.expected), std::string::npos)
        << c.code << ": " << errorOf(c.code);
  }
}

TEST_F(Binding, PropertiesAndFieldsReadAndWriteAsFields) {
  // The script first writes to a copy of position, which leaves the animal's x at 0, and then
  // assigns a whole vector, which does arrive and gives y = 2. Writing instances on the class
  // table has to reach the C++ static, not just shadow it in Lua.
  lua.doString(R"(
    local a = Morvane.Animal('kit')
    a.Name = 'kat'
    a.legs = 3
    result = a.Name .. a.legs
    local p = a.position
    p.x = 9                      -- a copy: the animal's position is a value
    unchanged = a.position.x
    local v = Engine.Vector2(1, 2)
    a.position = v
    moved = a.position.y
    Morvane.Calc.instances = 11
  )");
  EXPECT_EQ(eval("result").asString(), "kat3");
  EXPECT_EQ(eval("unchanged").asNumber(), 0);
  EXPECT_EQ(eval("moved").asNumber(), 2);
  EXPECT_EQ(Calc::instances, 11);
  EXPECT_EQ(eval("Morvane.Calc.Version").asString(), "1.0");
  // Puts back the initial value, because the static outlives this fixture.
  Calc::instances = 7;
}

TEST_F(Binding, DerivedObjectsAnswerBaseMembersAndShowTheirOwnClass) {
  EXPECT_EQ(eval("zoo:Find('rex'):Speak()").asString(), "woof");  // pushed as Animal*, is a Dog
  EXPECT_EQ(eval("zoo:Find('rex'):Fetch(2, true)").asNumber(), 4);
  EXPECT_EQ(eval("zoo:Find('rex').Name").asString(), "rex");
  // Here the Dog is created by the script and passed where an Animal* is expected, so the argument
  // check has to accept derived classes.
  EXPECT_EQ(eval("zoo:Describe(Morvane.Dog('max'))").asString(), "max:woof");
  EXPECT_EQ(eval("zoo:Describe(nil)").asString(), "none");
  // rawequal bypasses any __eq metamethod, so both paths must yield the very same Lua value for
  // one C++ object. Lists count from 0, hence [0] for rex.
  EXPECT_TRUE(eval("rawequal(zoo:Find('rex'), zoo:All()[0])").asBoolean());
  EXPECT_TRUE(eval("zoo:Find('tom') == zoo:Find('tom')").asBoolean());
  EXPECT_FALSE(eval("zoo:Find('tom') == zoo:Find('rex')").asBoolean());
  EXPECT_TRUE(eval("zoo:Find('nobody') == nil").asBoolean());
}

// A misspelt member is an error naming the class the script read from and the member, at the
// script's line; plain tables, script-added fields and optional members still read as usual.
TEST_F(Binding, UnknownMembersRaiseNamingClassAndMember) {
  struct Case {
    const char* code;
    const char* expected;
  };
  // Positions count lines within the chunk, so the case with a newline must report test:2. The
  // checks cover objects, class tables, lists and numeric keys.
  const Case cases[] = {
      {"local x = Morvane.Dog('d').Nmae", "test:1: Morvane.Dog has no member 'Nmae'"},
      {"local x = Morvane.Calc().Base\nlocal y = Morvane.Calc().Bsae",
       "test:2: Morvane.Calc has no member 'Bsae'"},
      {"local x = Morvane.Calc.Totl", "test:1: Morvane.Calc has no member 'Totl'"},
      {"local x = Morvane.Dog.Speek", "Morvane.Dog has no member 'Speek'"},  // not its base's
      {"local x = zoo:All().Size", "List has no member 'Size'"},
      {"local x = Morvane.Calc()[1]", "Morvane.Calc has no member '1'"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(errorOf(c.code).find(c.expected), std::string::npos)
        << c.code << ": " << errorOf(c.code);
  }
  // A field the script adds to a class table reads back normally, and neither a plain table nor
  // the Morvane namespace table raises for a missing name.
  lua.doString("Morvane.Calc.extra = 5; plain = {}");
  EXPECT_EQ(eval("Morvane.Calc.extra").asNumber(), 5);
  EXPECT_TRUE(eval("plain.anything == nil and Morvane.Nothing == nil").asBoolean());
  EXPECT_TRUE(eval("zoo.Keeper == nil").asBoolean());
  EXPECT_EQ(eval("Morvane.Dog.New('x').Name").asString(), "x");
  EXPECT_FALSE(eval("pcall(function() return Morvane.Calc.Nope end)").asBoolean());
  // The host's own path lookups answer nil rather than raising.
  EXPECT_TRUE(lua.get("Morvane.Calc.Nope").isNil());
  EXPECT_FALSE(lua.get("Morvane.Calc.MAX_COUNT").isNil());
}

TEST_F(Binding, SharedMembersAnswerOnTheClassAndOnObjects) {
  // The colon call passes c as an extra first argument, yet the bound lambda takes just one int.
  // Getting 6 from c:Double(3) shows that the object is dropped before the call.
  auto r = lua.doString(R"(
    local c = Morvane.Calc()
    return Morvane.Calc.Double(2), c:Double(3), Morvane.Calc.Label, c.Label
  )");
  EXPECT_EQ(r[0].asNumber(), 4);
  EXPECT_EQ(r[1].asNumber(), 6);
  EXPECT_EQ(r[2].asString(), "calc");
  EXPECT_EQ(r[3].asString(), "calc");
}

TEST_F(Binding, DestroyedHostObjectsBecomeDeadHandles) {
  // The handles must be taken before the erase below, as they are what the rest of the test
  // examines.
  lua.doString("rex = zoo:Find('rex'); rex2 = zoo:All()[0]; speak = rex.Speak");
  zoo.animals.erase(zoo.animals.begin());
  EXPECT_TRUE(eval("isnull(rex)").asBoolean());
  EXPECT_TRUE(eval("rex:IsNull()").asBoolean());
  EXPECT_TRUE(eval("isnull(nil)").asBoolean());
  EXPECT_FALSE(eval("isnull(zoo:Find('tom'))").asBoolean());
  EXPECT_EQ(eval("tostring(rex)").asString(), "null");
  // Both names were taken from the same animal, and equality has to hold even though there is no
  // object left to compare.
  EXPECT_TRUE(eval("rex == rex2").asBoolean());
  EXPECT_NE(errorOf("local x = rex.Name").find("object destroyed: Morvane.Dog.Name"),
            std::string::npos)
      << errorOf("local x = rex.Name");
  EXPECT_NE(errorOf("rex:Speak()").find("object destroyed: Morvane.Dog:Speak"), std::string::npos);
  EXPECT_NE(errorOf("rex.legs = 1").find("object destroyed"), std::string::npos);
  EXPECT_NE(errorOf("zoo:Describe(rex)").find("object destroyed: Morvane.Dog"), std::string::npos);
  // A new object at a reused address is not mistaken for the dead one.
  zoo.animals.push_back(std::make_unique<Dog>("rex"));
  EXPECT_EQ(eval("zoo:Find('rex').Name").asString(), "rex");
  // The old handle stays dead although Find('rex') now succeeds: handles follow the object, not
  // its name.
  EXPECT_TRUE(eval("isnull(rex)").asBoolean());
}

TEST_F(Binding, ObjectsLuaOwnsAreFreedByTheCollector) {
  // Clearing the local leaves the global probe as the one script reference, so the object's life
  // hangs on it.
  lua.doString("local d = Morvane.Dog('tmp'); probe = d; d = nil");
  // The Ref watches the object without keeping it alive. The Value from eval is a temporary that
  // ends with this statement, so it does not hold the object either.
  engine::Ref<Animal> ref(eval("probe").object<Animal>());
  ASSERT_TRUE(ref.alive());
  lua.doString("probe = nil");
  lua.collectGarbage();
  EXPECT_FALSE(ref.alive());
}

TEST_F(Binding, ListsAndMaps) {
  Calc calc;
  calc.numbers() = {4, 5};
  lua.set("calc", &calc);
  // Numbers starts as {4, 5}; adding 6 and setting index 1 to 50 makes it {4, 50, 6}, which sums
  // to 60. List indices start at 0, while ToTable gives an ordinary table from 1 that table.concat
  // can read. Total accepts both a Lua table and a bound list.
  lua.doString(R"(
    local list = calc.Numbers
    count = list.Count
    first = list[0]
    list:Add(6)
    list[1] = 50
    local t = list:ToTable()
    joined = table.concat(t, ',')
    total = Morvane.Calc.Total({1, 2, 3})
    totalOfList = Morvane.Calc.Total(list)
    local m = Morvane.Calc.Counts({a = 1, b = 2})
    mapped = m.a .. m.b .. m.total
  )");
  EXPECT_EQ(eval("count").asNumber(), 2);
  EXPECT_EQ(eval("first").asNumber(), 4);
  EXPECT_EQ(calc.numbers(), (std::vector<int>{4, 50, 6}));
  EXPECT_EQ(eval("joined").asString(), "4,50,6");
  EXPECT_EQ(eval("total").asNumber(), 6);
  EXPECT_EQ(eval("totalOfList").asNumber(), 60);
  EXPECT_EQ(eval("mapped").asString(), "122");
  // With three elements the last valid index is 2, so 3 is the first one past the end.
  EXPECT_NE(errorOf("local x = calc.Numbers[3]").find("index 3 out of range (Count 3)"),
            std::string::npos);
  // The element number follows Lua's table index, which starts at 1, so the string in second place
  // is element 2.
  EXPECT_NE(errorOf("Morvane.Calc.Total({1, 'x'})").find("list element 2: number expected"),
            std::string::npos);
  EXPECT_EQ(eval("zoo:All().Count").asNumber(), 2);
  EXPECT_EQ(eval("zoo:All()[1].Name").asString(), "tom");
}

TEST_F(Binding, ValuesCrossBothWays) {
  lua.set("big", 9007199254740992.0);  // 2^53, exact
  lua.set("bytes", Bytes{0, 1, 255});
  lua.set("flag", true);
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after "a" and the length check would see 1.
  lua.set("text", std::string("a\0b", 3));
  EXPECT_EQ(eval("string.format('%.0f', big)").asString(), "9007199254740992");
  EXPECT_EQ(eval("#bytes .. ':' .. bytes:byte(3)").asString(), "3:255");
  EXPECT_TRUE(eval("flag").asBoolean());
  EXPECT_EQ(eval("#text").asNumber(), 3);
  auto results = lua.callFunction("string.rep", {Value("ab"), Value(3)});
  ASSERT_TRUE(results.has_value());
  EXPECT_EQ(results->at(0).asString(), "ababab");
  // A missing function gives an empty optional here instead of an exception.
  EXPECT_FALSE(lua.callFunction("no.such.function", {}).has_value());
  Dog dog("fido");
  // Calls the method as a plain function with the object as its first argument. It is passed as
  // Animal*, and virtual dispatch still reaches Dog's version.
  EXPECT_EQ(lua.call<std::string>("Morvane.Animal.Speak", Value::host(static_cast<Animal*>(&dog))),
            "woof");
  // Declared outside the block so that it outlives brief. By the time it is pushed its object is
  // destroyed, and Lua must receive nil instead of a stale pointer.
  Value gone;
  {
    Dog brief("brief");
    gone = Value::host(static_cast<Animal*>(&brief));
  }
  EXPECT_EQ(lua.call<std::string>("type", gone), "nil") << "an object destroyed before the push";
}

}  // namespace
}  // namespace morvane::luabind

#include "engine/math.h"
#include "luabind/engine_values.h"

namespace morvane::luabind {
namespace {

// Holds engine value types as fields. The default bounds start at 0 and are 10 wide, which gives
// the xMax of 10 checked below.
struct Sprite {
  engine::Vec3 position;
  engine::Color tint;
  engine::Rect bounds{0, 0, 10, 5};
  engine::Vec2 offset(engine::Vec2 by) const { return {position.x + by.x, position.y + by.y}; }
};

TEST(EngineValues, VectorsColoursAndRectanglesCrossAsValues) {
  Interpreter lua;
  // Registers the Engine.* types that the script constructs and that Sprite's fields are made of.
  bindEngineValues(lua);
  Class<Sprite>(lua, "Sprite")
      .field("position", &Sprite::position)
      .field("tint", &Sprite::tint)
      .field("bounds", &Sprite::bounds)
      .method("Offset", &Sprite::offset);
  Sprite sprite;
  // Passed by pointer, so the script's assignments land in the local sprite and can be checked
  // from C++ afterwards.
  lua.set("sprite", &sprite);
  // Offset adds x and y to the position just set: 1 + 10 = 11 and 2 + 20 = 22. Color(0.5) leaves
  // the other channels at 1, so g reads 1, and the vector (3, 4) has magnitude 5.
  auto r = lua.doString(R"(
    sprite.position = Engine.Vector3(1, 2, 3)
    sprite.tint = Engine.Color(0.5)
    local moved = sprite:Offset(Engine.Vector2(10, 20))
    return moved.x, moved.y, sprite.tint.g, sprite.bounds.xMax, sprite.bounds:Contains(Engine.Vector2(3, 4)),
           Engine.Quaternion().w, Engine.Vector2(3, 4).magnitude
  )");
  EXPECT_EQ(sprite.position, (engine::Vec3{1, 2, 3}));
  EXPECT_EQ(sprite.tint, (engine::Color{0.5f, 1, 1, 1}));
  EXPECT_EQ(r[0].asNumber(), 11);
  EXPECT_EQ(r[1].asNumber(), 22);
  EXPECT_EQ(r[2].asNumber(), 1);
  EXPECT_EQ(r[3].asNumber(), 10);
  EXPECT_TRUE(r[4].asBoolean());
  EXPECT_EQ(r[5].asNumber(), 1);
  EXPECT_EQ(r[6].asNumber(), 5);
}

}  // namespace
}  // namespace morvane::luabind

namespace morvane::luabind {
namespace {

// Abstract, so it is bound without a constructor; scripts meet it through derived objects.
class Shape {
 public:
  virtual ~Shape() = default;
  virtual double area() const = 0;
  static std::string kind() { return "shape"; }
};

class Square : public Shape {
 public:
  explicit Square(double side) : side_(side) {}
  double area() const override { return side_ * side_; }

 private:
  double side_;
};

TEST(ClassShapes, AbstractBasesStaticInheritanceAndAliases) {
  Interpreter lua;
  Class<Shape>(lua, "Shape").method("Area", &Shape::area).staticMethod("Kind", &Shape::kind);
  Class<Square>(lua, "Geometry.Square").base<Shape>().constructor<double>();
  Class<Square>(lua, "Box");  // the same class under a second name
  // Kind is found on Geometry.Square although it was bound on Shape, and Shape.Area(s) reaches
  // Square's override. Box compares equal to Geometry.Square because both names lead to one class
  // table. The areas are 3 * 3 = 9 and 2 * 2 = 4.
  auto r = lua.doString(R"(
    local s = Geometry.Square(3)
    return s:Area(), Geometry.Square.Kind(), Shape.Area(s), Box == Geometry.Square, Box.New(2):Area()
  )");
  EXPECT_EQ(r[0].asNumber(), 9);
  EXPECT_EQ(r[1].asString(), "shape");
  EXPECT_EQ(r[2].asNumber(), 9);
  EXPECT_TRUE(r[3].asBoolean());
  EXPECT_EQ(r[4].asNumber(), 4);
  struct Unbound {};
  struct Child : Unbound {};
  EXPECT_THROW(Class<Child>(lua, "Child").base<Unbound>(), BindingError);  // base not bound first
}

}  // namespace
}  // namespace morvane::luabind

namespace morvane::luabind {
namespace {

// An object is shown as the most derived class bound when it is pushed, also when that class
// was bound after the object had been pushed as its base.
TEST(ClassLateBinding, AClassBoundLaterShowsOnTheNextPush) {
  Interpreter lua;
  Class<Animal>(lua, "Animal").method("Speak", &Animal::speak);
  Dog rex("rex");
  Animal* asAnimal = &rex;
  lua.set("pet", asAnimal);
  // The pcall keeps the missing member from ending the chunk, so its false status arrives beside
  // the result of Speak.
  auto before = lua.doString("return pet:Speak(), pcall(function() return pet.Fetch end)");
  EXPECT_EQ(before[0].asString(), "woof");
  EXPECT_FALSE(before[1].asBoolean()) << "shown as Animal, which has no Fetch";
  Class<Dog>(lua, "Dog").base<Animal>().method("Fetch", &Dog::fetch);
  // Pushing again is part of what is tested: the class shown is chosen at the push, so the same
  // pointer now appears as a Dog.
  lua.set("pet", asAnimal);
  EXPECT_EQ(lua.doString("return pet:Fetch(3, true)")[0].asNumber(), 6);
}

TEST(ClassVarArgs, RemainingArgumentsArriveAsValues) {
  Interpreter lua;
  struct Util {};
  // Util has no instances and serves only as a name to hang the static on. VarArgs collects
  // whatever follows the fixed parameters, possibly nothing.
  Class<Util>(lua, "Morvane.Util").staticMethod("Join", [](const std::string& sep, VarArgs rest) {
    std::string out;
    // The separator is skipped while out is still empty. Numbers go through int because
    // std::to_string on a double would print 2 as 2.000000.
    for (const Value& v : rest.values)
      out += (out.empty() ? "" : sep) +
             (v.type() == Value::Type::Number ? std::to_string(int(v.asNumber())) : v.asString());
    return out;
  });
  auto r = lua.doString("return Morvane.Util.Join('-', 'a', 2, 'c'), Morvane.Util.Join('-')");
  EXPECT_EQ(r[0].asString(), "a-2-c");
  EXPECT_EQ(r[1].asString(), "");
  // The trailing VarArgs accepts zero values, so the separator alone sets the minimum of 1 named
  // in the error.
  try {
    lua.doString("Morvane.Util.Join()");
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("expected at least 1, got 0"), std::string::npos) << e.message();
  }
}

}  // namespace
}  // namespace morvane::luabind
