#pragma once

// The script-visible surface of an interpreter as its binding registry holds it: every bound
// class with its base and members, for listings and reference pages.

#include <lua.hpp>

#include <string>
#include <utility>
#include <vector>

namespace morvane::luabind {

struct MemberEntry {
  enum class Kind { Constructor, Method, Property, Constant, Enumeration };
  Kind kind = Kind::Method;
  std::string name;
  bool classLevel = false;              // read through the class table ('.') or an object (':')
  bool writable = false;                // properties
  std::string takes;                    // properties set to a Lua function: its callback kind
  std::vector<std::string> signatures;  // methods and constructors, one per overload
  std::string value;                    // constants, as Lua shows them
  std::vector<std::pair<std::string, std::string>> values;  // enumerations, by name
  std::string description;
};

struct ClassEntry {
  std::string name;                  // "Morvane.GameManager"
  std::string base;                  // empty without one
  std::vector<MemberEntry> members;  // constructors, class-level, then instance members; by name
};

// A table that holds classes: its own enumerations, constants and functions.
struct NamespaceEntry {
  std::string name;                  // "Morvane"
  std::vector<MemberEntry> members;  // by name; all class-level
};

// One kind of Lua function the host takes, with the members that take one
// ("Morvane.GameManager:Ping"). A named kind reads "UI action(float): function(number)" in kind,
// with name "UI action(float)" and signature "function(number)"; an unnamed kind is its signature
// alone ("function(string)") with an empty name.
struct CallbackKindEntry {
  std::string kind;
  std::vector<std::string> takenBy;  // by name
  std::string name;
  std::string signature;
};

struct ApiSurface {
  std::vector<NamespaceEntry> namespaces;        // the dotted prefixes of the class names, by name
  std::vector<ClassEntry> classes;               // by name
  std::vector<CallbackKindEntry> callbackKinds;  // by kind
};

ApiSurface describeSurface(lua_State* L);

const char* kindName(MemberEntry::Kind kind);

}  // namespace morvane::luabind
