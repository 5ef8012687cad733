/*
 * Builds a plain-data listing of what scripts can reach, by walking the live Lua tables and
 * matching their keys against the binding registry. describeSurface first records the identity of
 * every registered class table, then describes each class, the global enumerations and finally the
 * namespaces implied by dotted class names. Those identities tell nested classes from
 * enumerations, and one map of callback kinds is filled along the way and turned into entries once
 * the classes are done. The helpers work on the Lua stack and leave it at the height they found
 * it.
 */
#include "luabind/api_surface.h"

#include <algorithm>
#include <map>
#include <set>

#include "luabind/callable.h"
#include "luabind/detail/registry.h"

namespace morvane::luabind {
namespace {

using detail::ClassInfo;

std::string shown(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TSTRING:
      return "\"" + std::string(lua_tostring(L, idx)) + "\"";
    case LUA_TBOOLEAN:
      return lua_toboolean(L, idx) ? "true" : "false";
    case LUA_TNUMBER: {
      // lua_tostring turns a number into a string in its own stack slot, so a copy is converted
      // and the caller's value stays a number.
      lua_pushvalue(L, idx);
      std::string text = lua_tostring(L, -1);
      lua_pop(L, 1);
      return text;
    }
    default:
      return detail::typeName(L, idx);
  }
}

// Walks the own string keys of a table held in the Lua registry; fn sees the value at -1.
template <class F>
void eachKey(lua_State* L, int ref, F fn) {
  // LUA_NOREF stands for a table the class does not have, so nothing is visited.
  if (ref == LUA_NOREF) return;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    // Numeric keys are skipped before lua_tostring can convert them in place, which would confuse
    // lua_next. fn must leave the stack as it found it, since the pop below expects the value on
    // top.
    if (lua_type(L, -2) == LUA_TSTRING) fn(std::string(lua_tostring(L, -2)));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

std::vector<std::string> signaturesOf(lua_State* L, const detail::OverloadSet& set) {
  std::vector<std::string> out;
  for (const Callable* overload : set.overloads()) out.push_back(overload->signature(L));
  return out;
}

// Callback kind -> the members taking one, as scripts write them.
using KindUsers = std::map<std::string, std::set<std::string>>;

void noteKinds(lua_State* L, const detail::OverloadSet& set, const std::string& member,
               KindUsers& kinds) {
  for (const Callable* overload : set.overloads())
    for (const std::string& kind : overload->callbackKinds(L)) kinds[kind].insert(member);
}

// True when every key is a string and every value a number: {Up = 1, Down = 2} passes, {Up = 1,
// "x"} fails. An empty table is no enumeration.
bool isEnumTable(lua_State* L, int idx) {
  bool any = false;
  lua_pushnil(L);
  // The key on top shifts a negative index by one: -1 must become -2 to still reach the table.
  while (lua_next(L, idx < 0 ? idx - 1 : idx) != 0) {
    bool fits = lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER;
    lua_pop(L, 1);
    if (!fits) {
      lua_pop(L, 1);
      return false;
    }
    any = true;
  }
  return any;
}

// Expects a table accepted by isEnumTable on top of the stack, so each key is a string and each
// value a number.
MemberEntry enumerationAt(lua_State* L, std::string name) {
  MemberEntry member;
  member.kind = MemberEntry::Kind::Enumeration;
  member.name = std::move(name);
  member.classLevel = true;
  std::vector<std::pair<lua_Number, std::string>> byValue;
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    byValue.emplace_back(lua_tonumber(L, -1), lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  // Pairs sort by value, then by name, so Low = 1 and Min = 1 come before High = 2, in that order.
  std::sort(byValue.begin(), byValue.end());
  for (const auto& [value, key] : byValue) {
    lua_pushnumber(L, value);
    member.values.emplace_back(key, shown(L, -1));
    lua_pop(L, 1);
  }
  return member;
}

ClassEntry describeClass(lua_State* L, const ClassInfo& cls,
                         const std::set<const void*>& classTables, KindUsers& kinds) {
  ClassEntry entry{cls.name, cls.base ? cls.base->name : std::string(), {}};
  std::map<std::pair<int, std::string>, MemberEntry> members;  // (group, name) keeps the order
  // Groups are 0 for constructors, 1 for class-level and 2 for instance members. emplace keeps the
  // first entry for a group and name, so the order of the walks below decides which one wins.
  auto add = [&](int group, MemberEntry member) {
    if (auto it = cls.descriptions.find(member.name); it != cls.descriptions.end())
      member.description = it->second;
    std::string name = member.name;
    members.emplace(std::make_pair(group, name), std::move(member));
  };

  // Class table: static methods, constructors, constants, nested enumerations.
  eachKey(L, cls.classTable, [&](const std::string& name) {
    MemberEntry member;
    member.name = name;
    member.classLevel = true;
    int type = lua_type(L, -1);
    if (type == LUA_TFUNCTION) {
      // Only a function with a registered overload set has known signatures; others are listed as
      // "(...)", and a New without a set counts as a plain method.
      auto it = cls.staticSets.find(name);
      member.kind = name == "New" && it != cls.staticSets.end() ? MemberEntry::Kind::Constructor
                                                                : MemberEntry::Kind::Method;
      member.signatures = it != cls.staticSets.end() ? signaturesOf(L, *it->second)
                                                     : std::vector<std::string>{"(...)"};
      if (it != cls.staticSets.end()) noteKinds(L, *it->second, cls.name + "." + name, kinds);
      add(member.kind == MemberEntry::Kind::Constructor ? 0 : 1, std::move(member));
    } else if (type == LUA_TTABLE) {
      // A class table nested here is described as a class of its own, and a table that is no
      // enumeration is left out.
      if (classTables.count(lua_topointer(L, -1)) || !isEnumTable(L, -1)) return;
      member = enumerationAt(L, name);
      add(1, std::move(member));
    } else {
      member.kind = MemberEntry::Kind::Constant;
      member.value = shown(L, -1);
      add(1, std::move(member));
    }
  });

  // Setters are walked first so that each getter can be marked writable; the members themselves
  // come from the getters, so a setter alone adds none.
  auto properties = [&](int getters, int setters, bool classLevel, int group) {
    std::map<std::string, std::string> writable;  // name -> the callback kind its setter takes
    eachKey(L, setters, [&](const std::string& name) {
      std::string takes;
      if (lua_getupvalue(L, -1, 1) != nullptr) {  // the setter's callable
        if (const auto* setter = static_cast<const Callable*>(lua_touserdata(L, -1))) {
          auto setterKinds = setter->callbackKinds(L);
          if (!setterKinds.empty()) {
            takes = setterKinds.front();
            kinds[takes].insert(cls.name + (classLevel ? "." : ":") + name);
          }
        }
        lua_pop(L, 1);
      }
      writable[name] = takes;
    });
    eachKey(L, getters, [&](const std::string& name) {
      MemberEntry member;
      member.kind = MemberEntry::Kind::Property;
      member.name = name;
      member.classLevel = classLevel;
      auto it = writable.find(name);
      member.writable = it != writable.end();
      if (member.writable) member.takes = it->second;
      add(group, std::move(member));
    });
  };
  properties(cls.staticGetters, cls.staticSetters, true, 1);
  properties(cls.getters, cls.setters, false, 2);

  eachKey(L, cls.methods, [&](const std::string& name) {
    if (lua_type(L, -1) != LUA_TFUNCTION) return;
    MemberEntry member;
    member.name = name;
    auto it = cls.methodSets.find(name);
    member.signatures = it != cls.methodSets.end() ? signaturesOf(L, *it->second)
                                                   : std::vector<std::string>{"(...)"};
    if (it != cls.methodSets.end()) noteKinds(L, *it->second, cls.name + ":" + name, kinds);
    add(2, std::move(member));
  });

  for (auto& [key, member] : members) entry.members.push_back(std::move(member));
  return entry;
}

}  // namespace

const char* kindName(MemberEntry::Kind kind) {
  switch (kind) {
    case MemberEntry::Kind::Constructor:
      return "constructor";
    case MemberEntry::Kind::Method:
      return "method";
    case MemberEntry::Kind::Property:
      return "property";
    case MemberEntry::Kind::Constant:
      return "constant";
    case MemberEntry::Kind::Enumeration:
      return "enumeration";
  }
  return "member";
}

ApiSurface describeSurface(lua_State* L) {
  const detail::Registry& registry = detail::Registry::of(L);
  ApiSurface surface;
  // The set must be complete before the first class is described, since a class may hold the table
  // of one that comes later in the registry.
  std::set<const void*> classTables;
  for (const ClassInfo* cls : registry.classes()) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTable);
    classTables.insert(lua_topointer(L, -1));
    lua_pop(L, 1);
  }
  std::set<std::string> namespaces;
  KindUsers kinds;
  for (const ClassInfo* cls : registry.classes()) {
    // Each dotted prefix is a namespace candidate: "A.B.C" yields "A" and "A.B".
    for (std::size_t dot = cls->name.find('.'); dot != std::string::npos;
         dot = cls->name.find('.', dot + 1))
      namespaces.insert(cls->name.substr(0, dot));
    surface.classes.push_back(describeClass(L, *cls, classTables, kinds));
  }
  for (auto& [kind, users] : kinds) {
    CallbackKindEntry entry{kind, std::vector<std::string>(users.begin(), users.end()), {}, kind};
    // For "UI action(float): function(number)" the match is at 16, which ends the name; skipping
    // the two characters ": " leaves "function(number)" from 18. An unnamed kind has no match and
    // keeps the whole text as signature.
    if (auto end = kind.find(": function("); end != std::string::npos) {
      entry.name = kind.substr(0, end);
      entry.signature = kind.substr(end + 2);
    }
    surface.callbackKinds.push_back(std::move(entry));
  }
  // Global enumerations (the globals' functions are Lua's own, so only enumerations count).
  {
    NamespaceEntry globals{"", {}};
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
      if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE &&
          !classTables.count(lua_topointer(L, -1)) && isEnumTable(L, -1))
        globals.members.push_back(enumerationAt(L, lua_tostring(L, -2)));
      lua_pop(L, 1);
    }
    // lua_next gives no fixed order, so sorting makes the listing repeatable.
    std::sort(globals.members.begin(), globals.members.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    if (!globals.members.empty()) surface.namespaces.push_back(std::move(globals));
  }
  // A class path that is also a prefix of another class is a class, not a namespace.
  for (const auto& entry : surface.classes) namespaces.erase(entry.name);
  for (const std::string& name : namespaces) {
    NamespaceEntry entry{name, {}};
    // Relies on pushPath leaving exactly one value, even when nothing is found, because the pop
    // after the walk takes one.
    detail::pushPath(L, name);
    if (lua_istable(L, -1)) {
      lua_pushnil(L);
      while (lua_next(L, -2) != 0) {
        if (lua_type(L, -2) != LUA_TSTRING) {
          lua_pop(L, 1);
          continue;
        }
        std::string key = lua_tostring(L, -2);
        int type = lua_type(L, -1);
        if (type == LUA_TFUNCTION) {
          MemberEntry member;
          member.name = key;
          member.classLevel = true;
          member.signatures = {"(...)"};
          entry.members.push_back(std::move(member));
        } else if (type == LUA_TTABLE) {
          // Classes and namespaces below have sections of their own.
          if (!classTables.count(lua_topointer(L, -1)) && !namespaces.count(name + "." + key) &&
              isEnumTable(L, -1))
            entry.members.push_back(enumerationAt(L, key));
        } else {
          MemberEntry member;
          member.kind = MemberEntry::Kind::Constant;
          member.name = key;
          member.classLevel = true;
          member.value = shown(L, -1);
          entry.members.push_back(std::move(member));
        }
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
    std::sort(entry.members.begin(), entry.members.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    surface.namespaces.push_back(std::move(entry));
  }
  return surface;
}

}  // namespace morvane::luabind
