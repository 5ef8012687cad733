// The user documentation cannot drift from the code it shows: every fenced sample marked
// `<!-- from PATH -->` (or `PATH:FIRST-LAST` for a line range) equals that file's text, every
// Lua or JSON sample is so marked, and the guide's table of template components lists exactly the
// types and fields the engine registers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/template/scene_template.h"
#include "engine/ui/ui_template_components.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Splits at newlines and drops them. Blank lines are kept, and a final newline adds no empty
// entry: "one\ntwo\nthree\n" gives three lines, so an index plus one is the line number an editor
// shows.
std::vector<std::string> documentLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What is wrong with the samples of one document, one line per fault ("guide.md:12: ...").
// Sources are relative to root.
std::vector<std::string> sampleFaults(const std::string& document, const std::string& name,
                                      const fs::path& root) {
  // The path may hold no colon or space, which is how "ex/a.lua:2-3" splits into the path, 2 and
  // 3. Groups 3 and 4 stay unmatched when no range is given.
  static const std::regex marker(R"(^(\s*)<!-- from ([^ :]+)(?::(\d+)-(\d+))? -->\s*$)");
  static const std::regex fence(R"(^(\s*)```(\w*)\s*$)");
  std::vector<std::string> faults;
  const auto lines = documentLines(document);
  auto fault = [&](std::size_t at, const std::string& what) {
    faults.push_back(name + ":" + std::to_string(at + 1) + ": " + what);
  };
  bool marked = false;
  std::smatch m;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (std::regex_match(lines[i], m, marker)) {
      marked = true;
      // Source and range flag are taken out now because the fence match below reuses m.
      const std::string source = m[2];
      const bool ranged = m[3].matched;
      if (i + 1 >= lines.size() || !std::regex_match(lines[i + 1], m, fence)) {
        fault(i, "a sample marker not followed by a fenced block");
        continue;
      }
      // m now describes the fence, so this is the fence's own indent, not the marker's.
      const std::size_t indent = m[1].length();
      std::string sample;
      std::size_t end = i + 2;
      for (; end < lines.size(); ++end) {
        const std::string& line = lines[end];
        // Leading spaces are ignored here, so a closing fence need not be indented like the
        // opening one.
        if (line.find_first_not_of(' ') != std::string::npos &&
            line.substr(line.find_first_not_of(' ')).starts_with("```"))
          break;
        // Removes as many characters as the fence is indented, so a sample inside a list item
        // compares equal to its file: with indent 2, "  two" becomes "two". A line shorter than
        // the indent, such as a blank one, becomes empty, which also keeps substr in range.
        sample += (line.size() >= indent ? line.substr(indent) : std::string()) + "\n";
      }
      if (end == lines.size()) {
        fault(i, "the sample from " + source + " never ends");
        break;
      }
      if (!fs::exists(root / source)) {
        fault(i, "the sample's file " + source + " does not exist");
      } else {
        std::string expected = testing::readFile(root / source);
        if (ranged) {
          std::smatch range;
          // Matches the marker line again for its numbers, as m was overwritten by the fence.
          std::regex_match(lines[i], range, marker);
          const auto first = std::stoul(range[3]), last = std::stoul(range[4]);
          const auto fileLines = documentLines(expected);
          // Numbers count from 1 and include both ends, so 3-4 fails on a three-line file. This
          // check must come before the loop below, which indexes with n - 1.
          if (first < 1 || last < first || last > fileLines.size()) {
            fault(i, "lines " + std::string(range[3]) + "-" + std::string(range[4]) +
                         " are not in " + source);
            i = end;
            marked = false;
            continue;
          }
          expected.clear();
          for (auto n = first; n <= last; ++n) expected += fileLines[n - 1] + "\n";
        }
        if (sample != expected) fault(i, "the sample differs from " + source);
      }
      // Leaves i on the closing fence; the loop's increment then steps past it.
      i = end;
      marked = false;
      continue;
    }
    // Only a fence with a language is taken as an opening one here; a bare fence is passed over
    // like ordinary text.
    if (std::regex_match(lines[i], m, fence) && !m[2].str().empty()) {
      const std::string language = m[2];
      if ((language == "lua" || language == "json") && !marked)
        fault(i, "a " + language + " sample that names no file it comes from");
      // Skip to the closing fence.
      for (++i; i < lines.size() && !std::regex_match(lines[i], m, fence); ++i) {
      }
    }
    marked = false;
  }
  return faults;
}

std::string joinedFaults(const std::vector<std::string>& faults) {
  std::string out;
  for (const auto& f : faults) out += f + "\n";
  return out;
}

TEST(GuideSamples, EverySampleOfTheUserDocumentsEqualsItsFile) {
  const fs::path root = MORVANE_SOURCE_DIR;
  for (const char* document : {"docs/guide.md", "docs/deploying.md"}) {
    ASSERT_TRUE(fs::exists(root / document)) << document;
    const std::string text = testing::readFile(root / document);
    // Without this, a document that had lost its markers and held no Lua or JSON sample would pass
    // with nothing compared.
    EXPECT_NE(text.find("<!-- from "), std::string::npos) << document << " quotes no file";
    const auto faults = sampleFaults(text, document, root);
    EXPECT_TRUE(faults.empty()) << joinedFaults(faults);
  }
}

TEST(GuideSamples, DriftedMissingAndUnmarkedSamplesAreNamed) {
  testing::TempDir root("guide-samples");
  testing::writeFile(root / "ex/a.lua", "one\ntwo\nthree\n");
  const struct {
    const char* document;
    const char* fault;  // empty: none
  } cases[] = {
      {"<!-- from ex/a.lua -->\n```lua\none\ntwo\nthree\n```\n", ""},
      {"  <!-- from ex/a.lua:2-3 -->\n  ```lua\n  two\n  three\n  ```\n", ""},
      {"<!-- from ex/a.lua -->\n```lua\none\nTWO\nthree\n```\n",
       "g.md:1: the sample differs from ex/a.lua"},
      {"<!-- from ex/a.lua:2-2 -->\n```lua\nthree\n```\n",
       "g.md:1: the sample differs from ex/a.lua"},
      {"<!-- from ex/a.lua:3-4 -->\n```lua\nthree\n```\n", "g.md:1: lines 3-4 are not in ex/a.lua"},
      {"<!-- from ex/b.lua -->\n```lua\none\n```\n",
       "g.md:1: the sample's file ex/b.lua does not exist"},
      {"text\n```json\n{}\n```\n", "g.md:2: a json sample that names no file it comes from"},
      {"<!-- from ex/a.lua -->\n\n```\none\n```\n",
       "g.md:1: a sample marker not followed by a fenced block"},
      {"```\nplain text needs no file\n```\n", ""},
  };
  for (const auto& c : cases) {
    const auto faults = sampleFaults(c.document, "g.md", root.path());
    if (std::string(c.fault).empty()) {
      EXPECT_TRUE(faults.empty()) << c.document << joinedFaults(faults);
    } else {
      // Exactly one fault is required, so a mistake must not set off further reports; it also
      // guards the faults[0] below.
      ASSERT_EQ(faults.size(), 1u) << c.document << joinedFaults(faults);
      EXPECT_EQ(faults[0], c.fault);
    }
  }
}

// The guide's rows between its component-table markers: type -> the field names it shows.
std::map<std::string, std::set<std::string>> componentTable(const std::string& guide) {
  const auto begin = guide.find("<!-- component fields -->");
  const auto end = guide.find("<!-- end of component fields -->");
  std::map<std::string, std::set<std::string>> rows;
  if (begin == std::string::npos || end == std::string::npos) return rows;
  static const std::regex row(R"(^\| `(\w+)` \| (.*) \|$)");
  static const std::regex name("`(\\w+)`");
  // Rows reading "as `other`" wait here until the whole table is read, so they may stand above the
  // row they refer to.
  std::map<std::string, std::string> sameAs;
  for (const auto& line : documentLines(guide.substr(begin, end - begin))) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    const std::string type = m[1], cell = m[2];
    std::smatch as;
    if (std::regex_match(cell, as, std::regex("as `(\\w+)`"))) {
      sameAs[type] = as[1];
      continue;
    }
    // Creates the entry even when the cell names no field, so a type without fields still counts
    // as listed.
    auto& fields = rows[type];
    for (std::sregex_iterator it(cell.begin(), cell.end(), name), stop; it != stop; ++it)
      fields.insert((*it)[1]);
  }
  // The row referred to must list its own fields; a name with no row yields an empty set.
  for (const auto& [type, other] : sameAs) rows[type] = rows[other];
  return rows;
}

TEST(GuideSamples, ComponentTableListsEveryTypeAndField) {
  engine::registerUITemplateComponents();
  const auto rows =
      componentTable(testing::readFile(fs::path(MORVANE_SOURCE_DIR) / "docs/guide.md"));
  const auto types = engine::SceneTemplate::componentTypeNames();
  // With no types the loop would check nothing, and an empty table would then pass the size
  // comparison too.
  ASSERT_FALSE(types.empty());
  for (const auto& type : types) {
    const auto row = rows.find(type);
    if (row == rows.end()) {
      ADD_FAILURE() << "docs/guide.md lists no component type " << type;
      continue;
    }
    std::set<std::string> registered;
    for (const auto& field : engine::SceneTemplate::componentType(type)->fields)
      registered.insert(field.name);
    // Sets are compared, so the order of fields is free, but a missing or an extra name fails.
    EXPECT_EQ(row->second, registered) << "the fields of " << type;
  }
  // Missing types are reported above, so once each type has its row, a larger count can only mean
  // surplus rows.
  EXPECT_EQ(rows.size(), types.size()) << "docs/guide.md lists a type the engine does not make";
}

}  // namespace
}  // namespace morvane
