/*
 * Checks how the bound Lua API is described, counted against lists and printed by the `api`
 * command. The first tests bind a small made-up surface, so their expected entries and totals can
 * be worked out by hand from bindGeoSurface. The later ones use the program's real bindings,
 * either in process through scriptSurface() or by running the built binary and reading its exit
 * code and output. Some of those compare with files in the source tree, so a change to the
 * bindings can require those files to change too.
 */
#include "tools/api/api_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "luabind/luabind.h"
#include "src/app/startup_command.h"
#include "tests/host/scripting/host_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tools/api/surface_counts.h"
#include "tools/run_command.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using luabind::MemberEntry;

// The pointer refers into the given surface and is good only as long as that surface is. An
// unknown class and an unknown member both give nullptr, so tests assert on it before reading
// through it.
const MemberEntry* memberOf(const luabind::ApiSurface& surface, const std::string& cls,
                            const std::string& name) {
  for (const auto& entry : surface.classes)
    if (entry.name == cls)
      for (const auto& member : entry.members)
        if (member.name == name) return &member;
  return nullptr;
}

// The base class, with one method of its own, shows whether inherited members are listed again
// under the derived class.
struct Shape {
  virtual ~Shape() = default;
  int sides() const { return 3; }
};
struct Square : Shape {
  // The values leave a gap, so a listing that showed positions instead of values would give Round
  // as 1, not 2.
  enum class Corner { Sharp = 0, Round = 2 };
  double size = 1;
  void grow(double by) { size += by; }
  void growTo(double width, double height) { size = width * height; }
  std::string label() const { return "square"; }
  luabind::LuaFunction handler;
};

// A plain Lua C function: it pushes its result and returns how many there are. Its C++ type says
// nothing about the Lua arguments, which is why the listing shows "(...)".
int rawCount(lua_State* L) {
  lua_pushinteger(L, 1);
  return 1;
}

// A small surface with every kind of member the listing tells apart.
void bindGeoSurface(luabind::Interpreter& lua) {
  luabind::Class<Shape>(lua, "Geo.Shape").method("Sides", &Shape::sides).doc("How many sides.");
  // The two Grow bindings are overloads and become one member with two signatures. That leaves
  // nine members here: New, Grow, Label, Size, Count, MaxSize, Then, onChange and Corner. Adding
  // or removing one changes the totals expected in the SurfaceCounts test.
  luabind::Class<Square>(lua, "Geo.Square")
      .base<Shape>()
      .constructor<>()
      .method("Grow", &Square::grow)
      .method("Grow", &Square::growTo)
      .property("Label", &Square::label)
      .field("Size", &Square::size)
      .rawStaticMethod("Count", &rawCount)
      .constant("MaxSize", 10)
      .method("Then", [](Square&, luabind::OneShot<void(std::string)>, luabind::LuaFunction) {})
      .property(
          "onChange", [](Square& s) { return s.handler; },
          [](Square& s, luabind::Callback<void(std::string)> f) { s.handler = f.function(); })
      .enumeration<Square::Corner>(
          "Corner", {{"Round", Square::Corner::Round}, {"Sharp", Square::Corner::Sharp}});
  // One enumeration goes into the Geo namespace and one, with no dot in its name, into the
  // globals. They reuse a C++ type already bound as Corner, but each has its own name and value.
  luabind::Enum<Square::Corner>(lua, "Geo.Style").value("Plain", Square::Corner::Sharp);
  luabind::Enum<Square::Corner>(lua, "Finish").value("Matt", Square::Corner::Round);
}

TEST(ApiSurface, DescribesEachKindOfMemberFromTheRegistry) {
  luabind::Interpreter lua;
  bindGeoSurface(lua);
  auto surface = luabind::describeSurface(lua.state());
  // The two are the globals, under an empty name, and Geo.
  ASSERT_EQ(surface.namespaces.size(), 2u);
  // The globals hold only the global enumerations, not Lua's own tables and functions.
  EXPECT_EQ(surface.namespaces[0].name, "");
  ASSERT_EQ(surface.namespaces[0].members.size(), 1u);
  EXPECT_EQ(surface.namespaces[0].members[0].name, "Finish");
  EXPECT_EQ(surface.namespaces[0].members[0].kind, MemberEntry::Kind::Enumeration);
  EXPECT_EQ(surface.namespaces[1].name, "Geo");
  ASSERT_EQ(surface.namespaces[1].members.size(), 1u) << "the class tables are not members";
  EXPECT_EQ(surface.namespaces[1].members[0].name, "Style");

  ASSERT_EQ(surface.classes.size(), 2u);
  // Geo.Shape comes first both by name and by binding order, so Geo.Square is at index 1.
  EXPECT_EQ(surface.classes[1].name, "Geo.Square");
  EXPECT_EQ(surface.classes[1].base, "Geo.Shape");
  EXPECT_EQ(surface.classes[1].members.front().kind, MemberEntry::Kind::Constructor);
  // Base members belong to the base only.
  EXPECT_EQ(memberOf(surface, "Geo.Square", "Sides"), nullptr);
  ASSERT_NE(memberOf(surface, "Geo.Shape", "Sides"), nullptr);
  EXPECT_EQ(memberOf(surface, "Geo.Shape", "Sides")->description, "How many sides.");

  struct Case {
    std::string name;
    MemberEntry::Kind kind;
    bool classLevel;
    bool writable;
    std::vector<std::string> signatures;
    std::string value;
  };
  // Geo.Square's members with their expected flags. Label has only a getter and is not writable,
  // while Size and onChange can be assigned. Count and MaxSize are reached through the class, not
  // an instance.
  const Case cases[] = {
      {"Grow", MemberEntry::Kind::Method, false, false, {"(number)", "(number, number)"}, ""},
      {"Label", MemberEntry::Kind::Property, false, false, {}, ""},
      {"Size", MemberEntry::Kind::Property, false, true, {}, ""},
      {"Count", MemberEntry::Kind::Method, true, false, {"(...)"}, ""},
      {"MaxSize", MemberEntry::Kind::Constant, true, false, {}, "10"},
      // A callback parameter shows what it is called with; a bare Lua function cannot say.
      {"Then", MemberEntry::Kind::Method, false, false, {"(function(string), function)"}, ""},
      {"onChange", MemberEntry::Kind::Property, false, true, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MemberEntry* m = memberOf(surface, "Geo.Square", c.name);
    // Stops the test at a missing member, since the checks below read through the pointer; the
    // trace names the member concerned.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_EQ(m->classLevel, c.classLevel);
    EXPECT_EQ(m->writable, c.writable);
    EXPECT_EQ(m->signatures, c.signatures);
    EXPECT_EQ(m->value, c.value);
  }
  EXPECT_EQ(memberOf(surface, "Geo.Square", "onChange")->takes, "function(string)");
  // Then takes a OneShot and onChange a Callback, but both are called with one string, so they
  // share a single kind. The bare LuaFunction parameter of Then adds none.
  ASSERT_EQ(surface.callbackKinds.size(), 1u);
  EXPECT_EQ(surface.callbackKinds[0].kind, "function(string)");
  EXPECT_EQ(surface.callbackKinds[0].takenBy,
            (std::vector<std::string>{"Geo.Square:Then", "Geo.Square:onChange"}));

  const MemberEntry* corner = memberOf(surface, "Geo.Square", "Corner");
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->kind, MemberEntry::Kind::Enumeration);
  using Values = std::vector<std::pair<std::string, std::string>>;
  // Corner was bound as Round, Sharp, which is also the alphabetical order, so only sorting by
  // value gives this result.
  EXPECT_EQ(corner->values, (Values{{"Sharp", "0"}, {"Round", "2"}})) << "ordered by value";
}

// The lists against the registry: every way a line can name a class or member, and the lines
// that name nothing bound, each reported with where it was written.
TEST(SurfaceCounts, ResolvesEachKindOfLineAndNamesTheMissingOnes) {
  luabind::Interpreter lua;
  bindGeoSurface(lua);
  const auto surface = luabind::describeSurface(lua.state());
  testing::TempDir dir;
  // The file names and line positions matter, as missing entries are reported as "b.txt:1". Every
  // entry in this file resolves; those that do not are in b.txt.
  testing::writeFile(dir / "a.txt",
                     "# a comment line\n"
                     "Geo.Square\n"
                     "Geo.Square.New   # constructor\n"
                     "Geo.Square.Count\n"
                     "Geo.Square:Grow\n"
                     "Geo.Square.Grow\n"   // an instance method from the class table
                     "Geo.Square:Sides\n"  // the base's
                     "Geo.Square.Corner.Round\n"
                     "Geo.Style.Plain\n"
                     "Finish.Matt\n");
  testing::writeFile(dir / "b.txt",
                     "Geo.Square:Count\n"  // class-level only
                     "Geo.Square.Size\n"   // an instance property
                     "Geo.Circle\n"
                     "Geo.Square.Corner.Blunt\n"
                     "Shade\n"
                     "Geo.Square:Grow\n");  // written twice: one member
  // Only the .txt lists are read: Geo.Nothing is bound nowhere, yet it is absent from the missing
  // entries below.
  testing::writeFile(dir / "notes.md", "Geo.Nothing\n");
  auto listed = tools::readSurfaceLists(dir.path());
  ASSERT_TRUE(listed.ok()) << listed.error();
  const auto counts = tools::countSurface(surface, listed.value(), 2);

  std::vector<std::string> missing;
  for (const auto& line : counts.missing) missing.push_back(line.entry + " " + line.where);
  EXPECT_EQ(missing,
            (std::vector<std::string>{"Geo.Square:Count b.txt:1", "Geo.Square.Size b.txt:2",
                                      "Geo.Circle b.txt:3", "Geo.Square.Corner.Blunt b.txt:4",
                                      "Shade b.txt:5"}));
  EXPECT_EQ(counts.listedClasses, 3u) << "Geo.Square, Geo.Circle, Shade";
  EXPECT_EQ(counts.listedClassesBound, 1u);
  // a.txt has eight member lines, with Geo.Square:Grow and Geo.Square.Grow counted apart. b.txt
  // adds Geo.Square:Count, Geo.Square.Size and Geo.Square.Corner.Blunt, while its second
  // Geo.Square:Grow adds nothing, which makes 11. Those three are the missing ones, so 8 are
  // bound.
  EXPECT_EQ(counts.listedMembers, 11u);
  EXPECT_EQ(counts.listedMembersBound, 8u);
  EXPECT_EQ(counts.boundClasses, 2u);
  // Nine members of Geo.Square, one of Geo.Shape, and the enumerations Geo.Style and Finish.
  EXPECT_EQ(counts.boundMembers, 12u);
  // The other five are Label, Size, MaxSize, Then and onChange. Size stays unlisted although b.txt
  // names it, because the dotted form does not resolve to an instance property.
  EXPECT_EQ(counts.boundMembers - counts.boundMembersUnlisted, 7u)
      << "New, Count, Grow, Geo.Shape:Sides, the enumerations Corner, Geo.Style and Finish";

  const std::string text = tools::surfaceCountsText(counts);
  EXPECT_NE(text.find("classes: 3 listed, 1 of them bound, 2 missing"), std::string::npos) << text;
  EXPECT_NE(text.find("missing: Geo.Circle (b.txt:3)"), std::string::npos) << text;

  // A folder that does not exist is an error naming the path, not an empty set of lists that would
  // count as nothing missing.
  auto none = tools::readSurfaceLists(dir / "absent");
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().find("absent"), std::string::npos) << none.error();
}

// Every member a class binds says in one line what it is, so the reference explains it
// (a nested enumeration's values already show in the reference).
TEST(ApiCommand, EveryClassMemberHasADescription) {
  // Gathers every offender before the single check, so one run shows the whole list. The separator
  // shows how a member is reached: a dot for class level, a colon for an instance.
  std::string undocumented;
  for (const auto& cls : tools::scriptSurface().classes)
    for (const auto& m : cls.members)
      if (m.description.empty() && m.kind != MemberEntry::Kind::Enumeration)
        undocumented += "  " + cls.name + (m.classLevel ? "." : ":") + m.name + "\n";
  EXPECT_TRUE(undocumented.empty()) << "bound without .doc(...):\n" << undocumented;
}

TEST(ApiCommand, CountsTheCheckedInListsAgainstTheBindings) {
  // Runs the built binary on the lists in the source tree. An entry there that no longer resolves
  // fails the test, so removing or renaming a binding means updating its list line.
  auto result =
      testing::runProcess({testing::morvaneBinary(), "api", "--surface",
                           (fs::path(MORVANE_SOURCE_DIR) / "tests/api_surface").string()});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(" of them bound, 0 missing;"), std::string::npos) << result.out;
  // The summary line reads "0 missing;", so "missing: " can come only from a line that reports one
  // entry.
  EXPECT_EQ(result.out.find("missing: "), std::string::npos) << result.out;
}

// Reads the bytes unchanged, so line endings count in the comparison. A file that cannot be opened
// gives an empty string, which then differs from the listing.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ApiCommand, CheckedInReferenceMatchesTheListing) {
  auto result = testing::runProcess({testing::morvaneBinary(), "api"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Comparing inside EXPECT_TRUE keeps a failure down to the message below; EXPECT_EQ would print
  // both whole documents.
  EXPECT_TRUE(result.out == readText(fs::path(MORVANE_SOURCE_DIR) / "docs/lua-api.md"))
      << "docs/lua-api.md is stale; regenerate it with: build/bin/morvane api > docs/lua-api.md";
}

// The listing is what a run's interpreter holds: the Lua manager's, after the start-up command
// has bound the game manager.
class ApiOfARun : public testing::HostFixture {};

TEST_F(ApiOfARun, ListingEqualsTheLuaManagersSurface) {
  // Has to come before the surface is described, or the classes it binds would be absent from the
  // left side.
  bindStartUpClasses(lua());
  // Comparing the JSON form covers the whole listing at once: a class or member found on one side
  // only makes the texts differ.
  EXPECT_EQ(tools::apiJson(luabind::describeSurface(lua().state())),
            tools::apiJson(tools::scriptSurface()));
}

TEST(ApiCommand, JsonListsKnownMembers) {
  auto result = testing::runProcess({testing::morvaneBinary(), "api", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto doc = nlohmann::json::parse(result.out);
  // Returns a copy of the member's entry, or JSON null when the class or member is absent, which
  // the is_object() check below turns into a failure.
  auto find = [&](const std::string& cls, const std::string& name) -> nlohmann::json {
    for (const auto& entry : doc["classes"])
      if (entry["name"] == cls)
        for (const auto& member : entry["members"])
          if (member["name"] == name) return member;
    return nullptr;
  };
  struct Case {
    std::string cls, name, kind;
    bool classLevel;
  };
  // One or two members for each of three kinds, with Quit as a class-level method beside
  // VerifyResource as an instance one.
  const Case cases[] = {
      {"Morvane.GameManager", "VerifyResource", "method", false},
      {"Engine.Application", "Quit", "method", true},
      {"APIRequestSetting", "Priority", "property", false},
      {"Engine.Image", "FillMethod", "enumeration", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls + "." + c.name);
    auto member = find(c.cls, c.name);
    ASSERT_TRUE(member.is_object());
    EXPECT_EQ(member["kind"], c.kind);
    EXPECT_EQ(member["classLevel"], c.classLevel);
  }
  EXPECT_EQ(find("Engine.Application", "Quit")["overloads"], nlohmann::json({"(number)"}));
  EXPECT_EQ(find("APIRequestSetting", "Priority")["writable"], true);
  // Enumeration values are keyed by name and written as strings, hence "2" and not 2.
  EXPECT_EQ(find("Engine.Image", "FillMethod")["values"]["Radial90"], "2");
  EXPECT_EQ(find("Morvane.GameManager", "VerifyResource")["overloads"].size(), 2u);
}

TEST(ApiCommand, OneClassOrAnError) {
  auto one = testing::runProcess({testing::morvaneBinary(), "api", "--json", "Engine.Application"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  auto doc = nlohmann::json::parse(one.out);
  // Naming a class narrows the listing to that one entry, still inside the same "classes" array as
  // the full listing.
  ASSERT_EQ(doc["classes"].size(), 1u);
  EXPECT_EQ(doc["classes"][0]["name"], "Engine.Application");

  auto unknown = testing::runProcess({testing::morvaneBinary(), "api", "Engine.Nope"});
  // An unknown class is treated as wrong usage, and the error output has to repeat the name that
  // was asked for.
  EXPECT_EQ(unknown.exitCode, tools::kExitUsage);
  EXPECT_NE(unknown.err.find("Engine.Nope"), std::string::npos);
}

}  // namespace
}  // namespace morvane
