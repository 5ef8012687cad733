/*
 * Runs Lua snippets against two C++ vectors bound as lists, one of records and one of integers,
 * and checks the list members that take a Lua function. The fixture hands the interpreter pointers
 * to its own vectors, so what a script does to a list is read back directly in C++. Results
 * otherwise come back as text from an evaluated expression. The last test looks at the described
 * binding surface instead and never touches the lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "luabind/api_surface.h"
#include "luabind/luabind.h"

namespace morvane::luabind {
namespace {

struct Record {
  std::string name;
  int size = 0;
};

class ListCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    Class<Record>(lua, "Record").field("name", &Record::name).field("size", &Record::size);
    bindListCallbacks<Record>(lua, "Test.RecordList");
    bindListCallbacks<int>(lua, "Test.IntList");
    lua.set("records", &records);
    lua.set("numbers", &numbers);
  }
  // The code is put behind "return", so it has to be one expression; a statement there would be a
  // Lua syntax error.
  std::string text(const std::string& code) {
    return lua.doString("return " + code).at(0).asString();
  }

  Interpreter lua;
  // Records a and c share size 10 with a ahead of c, which is what makes the stable order visible
  // after a sort.
  std::vector<Record> records{{"b", 30}, {"a", 10}, {"c", 10}, {"d", 20}};
  std::vector<int> numbers{5, 3, 8, 1, 3};
};

TEST_F(ListCallbacks, PredicatesComparisonsAndActionsSeeEachElement) {
  // Both helpers are Lua globals, so the later expressions run in this interpreter can call them.
  lua.doString(R"(
    function names(list) local t = {} list:ForEach(function(r) t[#t + 1] = r.name end)
      return table.concat(t, ",") end
    function join(list) local t = {} list:ForEach(function(n) t[#t + 1] = n end)
      return table.concat(t, ",") end
  )");
  struct Case {
    const char* code;
    const char* expected;
  };
  // Indexes count from zero here: d is the fourth record and gives 3, and no match gives -1.
  // ConvertAll builds a new list, so 5 becomes 5 * 10 + 1 = 51.
  const Case cases[] = {
      {"records:Find(function(r) return r.size == 10 end).name", "a"},
      {"tostring(records:Find(function(r) return r.size > 99 end))", "nil"},
      {"tostring(records:FindIndex(function(r) return r.name == 'd' end))", "3"},
      {"tostring(records:FindIndex(function(r) return false end))", "-1"},
      {"names(records:FindAll(function(r) return r.size < 25 end))", "a,c,d"},
      {"tostring(records:Exists(function(r) return r.name == 'c' end))", "true"},
      {"tostring(numbers:Exists(function(n) return n > 8 end))", "false"},
      {"join(numbers:FindAll(function(n) return n % 2 == 1 end))", "5,3,1,3"},
      {"join(numbers:ConvertAll(function(n) return n * 10 + 1 end))", "51,31,81,11,31"},
      {"(function() local l = Test.IntList.New() l:Add(4) return join(l) end)()", "4"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.code), c.expected) << c.code;

  // Sorting is stable: records of one size keep their order.
  lua.doString("records:Sort(function(x, y) return x.size - y.size end)");
  EXPECT_EQ(text("names(records)"), "a,c,d,b");
  lua.doString("numbers:Sort(function(x, y) return y - x end)");
  EXPECT_EQ(numbers, (std::vector<int>{8, 5, 3, 3, 1}));
  // RemoveAll answers with the number of removed elements, here the two 3s.
  EXPECT_EQ(text("tostring(numbers:RemoveAll(function(n) return n == 3 end))"), "2");
  EXPECT_EQ(numbers, (std::vector<int>{8, 5, 1}));
}

TEST_F(ListCallbacks, AnErrorInTheFunctionLeavesTheListAsItWas) {
  const std::vector<int> before = numbers;
  EXPECT_THROW(lua.doString("numbers:Sort(function(x, y) if x == 1 then error('bad') end "
                            "return x - y end)"),
               LuaError);
  // The 1 stands fourth in the list, behind three elements the function would agree to remove, yet
  // all five must remain.
  EXPECT_THROW(lua.doString("numbers:RemoveAll(function(n) if n == 1 then error('bad') end "
                            "return true end)"),
               LuaError);
  EXPECT_EQ(numbers, before);
  // A comparison that returns no number is refused by name.
  try {
    lua.doString("numbers:Sort(function(x, y) return 'less' end)");
    FAIL() << "a text result was accepted";
  } catch (const LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("returned string"), std::string::npos) << e.what();
  }
}

TEST_F(ListCallbacks, TheListingNamesEachKindWithTheMembersTakingIt) {
  const ApiSurface surface = describeSurface(lua.state());
  // An unknown kind gives an empty list, the same answer as a kind without takers.
  auto takers = [&](const std::string& name) {
    for (const auto& kind : surface.callbackKinds)
      if (kind.name == name) return kind.takenBy;
    return std::vector<std::string>{};
  };
  EXPECT_EQ(takers("predicate(Record)"),
            (std::vector<std::string>{"Test.RecordList:Exists", "Test.RecordList:Find",
                                      "Test.RecordList:FindAll", "Test.RecordList:FindIndex",
                                      "Test.RecordList:RemoveAll"}));
  EXPECT_EQ(takers("comparison(integer)"), (std::vector<std::string>{"Test.IntList:Sort"}));
  EXPECT_EQ(takers("func(integer) -> integer"),
            (std::vector<std::string>{"Test.IntList:ConvertAll"}));
  EXPECT_EQ(takers("action(Record)"), (std::vector<std::string>{"Test.RecordList:ForEach"}));
  EXPECT_TRUE(takers("func(Record) -> Record").empty()) << "only number lists convert";
}

}  // namespace
}  // namespace morvane::luabind
