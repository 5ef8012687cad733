// Placeholder layout of the inline-object texts and the markup stripper.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/render/vertex_helper.h"
#include "src/effects/hyper_text.h"
#include "src/effects/mix_text.h"
#include "src/util/common_utils.h"
#include "src/util/regex.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane {
namespace {

using engine::Vec2;
using engine::Vec3;

struct TrimCase {
  const char* in;
  const char* out;
};

TEST(TrimRichString, StripsSizeAndLowerCaseColourTagsOrLeavesTheText) {
  const std::vector<TrimCase> cases = {
      {"<size=30>big</size> text", "big text"},
      {"a<color=#ff0000>red</color>b", "aredb"},
      {"<color=#f00f>four digits</color>", "four digits"},
      {"<size=40><color=#00ff00>hi</color></size>!", "hi!"},
      {"<size=20>a</size><size=30>b</size>", "ab"},
      // A closing tag with no opening before it: nothing is stripped.
      {"</size>orphan <size=20>x</size>", "</size>orphan <size=20>x</size>"},
      {"text</size>", "text</size>"},
      // Upper-case colours are no colour tags; their closing tags then block the colour pass.
      {"<color=#FF0000>x</color>", "<color=#FF0000>x</color>"},
      {"<color=#FF0000>a</color><size=20>b</size>", "<color=#FF0000>a</color>b"},
      {"<color=#ff0000>a</color><color=red>b</color>",
       "<color=#ff0000>a</color><color=red>b</color>"},
      // An opening tag without a closing one is stripped; one with nothing after it is no tag.
      {"<size=30>open", "open"},
      {"end<size=30>", "end<size=30>"},
      {"é<size=30>ü</size>ß", "éüß"},
      {"no markup", "no markup"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommonUtils::trim_rich_string(c.in), c.out) << c.in;
}

TEST(TrimRichString, CountsTagsAsTheStripperRecordsThem) {
  // Each pair of a one-digit number is 16 characters long: 8 for the opening tag, 1 letter, 7 for
  // the closing tag. Letters start at b because n starts at 1.
  auto pairs = [](int count) {
    std::string text;
    for (int n = 1; n <= count; ++n)
      text += "<size=" + std::to_string(n) + ">" + static_cast<char>('a' + n) + "</size>";
    return text;
  };
  // The same letters without closing tags, so a limit on opening tags shows up by itself.
  auto openings = [](int count) {
    std::string text;
    for (int n = 1; n <= count; ++n)
      text += "<size=" + std::to_string(n) + ">" + static_cast<char>('a' + n);
    return text;
  };
  // At most ten opening tags are recorded: the eleventh stays.
  EXPECT_EQ(CommonUtils::trim_rich_string(openings(11)), "bcdefghijk<size=11>l");
  // An opening tag's recorded position adds the match position to a running offset that already
  // holds it, so the fourth pair of one-digit tags seems to open after its closing tag.
  EXPECT_EQ(CommonUtils::trim_rich_string(pairs(3)), "bcd");
  // The expected value is the input itself: the text is given back whole, not with its first three
  // pairs stripped.
  EXPECT_EQ(CommonUtils::trim_rich_string(pairs(4)), pairs(4));
}

// pIdx and pLength give the start and length of the opening tag, and sIdx is the position just
// after its closing tag. In "ab<size=30>cd</size>" the opening tag starts at 2 and is 9 long, cd
// takes 11 and 12, and the closing tag runs from 13 for 7 characters, so sIdx is 20. Nested tags
// pair from the inside out: the size 100 tag gets the first closing tag, ending at 26, and the
// size 8 tag the second, ending at 33.
TEST(TrimRichString, RecordsOpeningTagsAndTheirClosingPositions) {
  const Regex size("<size=(\\d+)>(.+)");
  struct Expected {
    int pIdx, pLength, sIdx;
    const char* param;
  };
  struct Case {
    const char* text;
    bool matched;
    std::vector<Expected> settings;
  };
  const std::vector<Case> cases = {
      {"ab<size=30>cd</size>", true, {{2, 9, 20, "30"}}},
      {"<size=20>a</size><size=30>b</size>", true, {{0, 9, 17, "20"}, {17, 9, 34, "30"}}},
      {"<size=8><size=100>x</size></size>", true, {{0, 8, 33, "8"}, {8, 10, 26, "100"}}},
      {"</size><size=20>x</size>", false, {{7, 9, 24, "20"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts as the opposite of what is expected, so the check fails if richSettings leaves the
    // flag unwritten.
    bool matched = !c.matched;
    const auto settings = CommonUtils::richSettings(c.text, size, "<size=", "</size>", matched);
    EXPECT_EQ(matched, c.matched);
    // An assertion, not an expectation: the loop below indexes both lists by the same i.
    ASSERT_EQ(settings.size(), c.settings.size());
    for (std::size_t i = 0; i < settings.size(); ++i) {
      EXPECT_EQ(settings[i].pIdx, c.settings[i].pIdx) << i;
      EXPECT_EQ(settings[i].pLength, c.settings[i].pLength) << i;
      EXPECT_EQ(settings[i].sIdx, c.settings[i].sIdx) << i;
      EXPECT_EQ(settings[i].sLength, 1) << i;
      EXPECT_EQ(settings[i].settingParam, c.settings[i].param) << i;
    }
  }
}

TEST(TrimRichString, AScriptPatternThatDoesNotCompileFailsNamingIt) {
  // The group in this pattern is never closed. The error has to quote the pattern, since a script
  // author has nothing else to find it by.
  auto out = CommonUtils::_trim_rich_string("<b>x</b>", "<b(>", "<b", "</b>");
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().find("<b(>"), std::string::npos) << out.error();
  EXPECT_EQ(CommonUtils::_trim_rich_string("<b>x</b>", "<(b)>(.+)", "<", "</b>").value(), "x");
}

// A whole width is written without a decimal point, so 4 gives "4" and not "4.0". The generated
// texts further down rely on this form.
TEST(Placeholder, FormatsSizeAndWidthAsTheLayoutReadsThem) {
  EXPECT_EQ(placeholderQuad(30, 1.5f), "<quad size=30 width=1.5>");
  EXPECT_EQ(placeholderQuad(30, 4), "<quad size=30 width=4>");
  EXPECT_EQ(placeholderQuad(8, 0.25f), "<quad size=8 width=0.25>");
}

class RichTextLayoutTest : public engine::testing::UITest {
 protected:
  // Makes a new element on each call, so no placeholder state passes from one case to the next.
  // The font size is set before any text because the generated quad tags carry it.
  template <class T>
  T& text(Vec2 size, int fontSize) {
    auto& e = element("Line", size);
    auto& t = e.sceneObject().addComponent<T>();
    t.fontSize = fontSize;
    return t;
  }
  // The numbers of the quads the generator laid out as placeholders (all texture coordinates 0)
  // and their centres.
  static std::set<int> zeroUvQuads(const engine::Text& t, std::vector<Vec3>* centres = nullptr) {
    // The generator's vertices come four to a glyph, so i / 4 is the glyph number. Writing the
    // bound as i + 3 < size keeps an empty list from wrapping round, which size - 3 would do on an
    // unsigned value.
    std::set<int> found;
    const auto g = t.generate();
    const auto& v = g.vertices();
    for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
      bool zero = true;
      Vec3 c;
      for (std::size_t k = i; k < i + 4; ++k) {
        // All four corners must have zero coordinates; a real glyph may have one corner at the
        // texture's origin.
        zero = zero && v[k].uv0 == engine::Vec4{};
        c = c + v[k].position;
      }
      if (!zero) continue;
      found.insert(static_cast<int>(i / 4));
      // The mean of the four corners is the centre of the quad.
      if (centres) centres->push_back(c * 0.25f);
    }
    return found;
  }
};

TEST_F(RichTextLayoutTest, ItemTagsBecomePlaceholdersWhoseGlyphNumbersTheLayoutConfirms) {
  struct Case {
    int fontSize;
    const char* text;
    const char* generated;
    std::size_t placeholders;
  };
  const std::vector<Case> cases = {
      {30, "a<2>b", "a<quad size=30 width=2>b", 1},
      {30, "<1> x <3>y", "<quad size=30 width=1> x <quad size=30 width=3>y", 2},
      {30, "<size=20>big</size> <1>\nnext <color=#00ff00>line</color><2><3>",
       "<size=20>big</size> <quad size=30 width=1>\nnext <color=#00ff00>line</color>"
       "<quad size=30 width=2><quad size=30 width=3>",
       3},
      // Sizes of one and three digits: the earlier placeholders' own lengths count.
      {8, "<2>a<2>b<2>", "<quad size=8 width=2>a<quad size=8 width=2>b<quad size=8 width=2>", 3},
      {100, "x<1>y<1>", "x<quad size=100 width=1>y<quad size=100 width=1>", 2},
      // Not item tags: two digits, a letter, an empty tag.
      {30, "<12> <a> <>", "<12> <a> <>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto& t = text<MixText>({400, 300}, c.fontSize);
    t.SetText(c.text);
    // The text field holds what is laid out, with quad tags, while getText gives back the source
    // with its item tags.
    EXPECT_EQ(t.text, c.generated);
    EXPECT_EQ(t.getText(), c.text);
    EXPECT_EQ(t.pHIdxSet.size(), c.placeholders);
    // pHIdxSet is worked out from the text, zeroUvQuads from the finished layout. If the two
    // numberings drift apart, the wrong glyphs would be treated as placeholders, so the sets must
    // match exactly and not just in size.
    EXPECT_EQ(t.pHIdxSet, zeroUvQuads(t));
  }
}

TEST_F(RichTextLayoutTest, MeshRebuildBlanksPlaceholderGlyphsAndRecordsTheirCentres) {
  auto& t = text<MixText>({120, 300}, 30);
  // Wrapped onto several lines, centred.
  t.alignment = engine::TextAnchor::MiddleCenter;
  t.SetText("one <2> two three <1> four");
  std::vector<Vec3> centres;
  // The centres come straight from the generator, before the mesh build, so they are an
  // independent reference for posList.
  ASSERT_EQ(zeroUvQuads(t, &centres), t.pHIdxSet);
  const engine::Mesh mesh = t.buildMesh();
  ASSERT_EQ(t.posList.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_FLOAT_EQ(t.posList[k].x, centres[k].x) << k;
    EXPECT_FLOAT_EQ(t.posList[k].y, centres[k].y) << k;
  }
  // The y axis points up, so a later line has the smaller y.
  EXPECT_GT(t.posList[0].y, t.posList[1].y) << "the second item wraps to a later line";
  // The build uses up the pending update and leaves doSetPos for a later frame, which moves the
  // items and clears it.
  EXPECT_FALSE(t.needUpdate);
  EXPECT_TRUE(t.doSetPos);
  // Another build records the same centres once, not twice.
  (void)t.buildMesh();
  EXPECT_EQ(t.posList.size(), 2u);
}

TEST_F(RichTextLayoutTest, ItemsMoveToThePlaceholdersOnTheFrameAfterTheLayout) {
  auto& t = text<MixText>({400, 100}, 30);
  auto& a = runtime_.scene().create("A", &t.sceneObject());
  auto& b = runtime_.scene().create("B", &t.sceneObject());
  auto& far = runtime_.scene().create("Far", &t.sceneObject());
  far.localPosition = {999, 999, 0};
  // Items pair with placeholders by their place in the list, not by the digit in the tag, which is
  // a width. The empty second entry still uses up the second placeholder, so b goes to posList[2],
  // and the fourth item has no placeholder and stays where it is.
  t.itemList = {&a, engine::Ref<engine::SceneObject>(), &b, &far};
  t.SetText("<1> mid <2> and <3>");
  // The mesh is built after this frame's updates, so the positions are known but no item has moved
  // yet; that takes one more frame.
  frames(1);  // laid out at the end of the frame
  EXPECT_TRUE(t.doSetPos);
  EXPECT_EQ(a.localPosition, Vec3{});
  frames(1);
  ASSERT_EQ(t.posList.size(), 3u);
  EXPECT_EQ(a.localPosition, t.posList[0]);
  EXPECT_EQ(b.localPosition, t.posList[2]);
  EXPECT_EQ(far.localPosition, (Vec3{999, 999, 0})) << "no fourth placeholder";
  EXPECT_FALSE(t.doSetPos);
}

TEST_F(RichTextLayoutTest, CreatedTextsOverflowInsteadOfTruncating) {
  EXPECT_EQ(text<HyperText>({100, 10}, 30).verticalOverflow, engine::VerticalWrapMode::Overflow);
  EXPECT_EQ(text<MixText>({100, 10}, 30).verticalOverflow, engine::VerticalWrapMode::Overflow);
  // The plain text is the control: it shows that overflowing comes from the two components and is
  // not the engine's default.
  EXPECT_EQ(text<engine::Text>({100, 10}, 30).verticalOverflow, engine::VerticalWrapMode::Truncate);
}

TEST_F(RichTextLayoutTest, WithoutAPrototypeEmojiTagsStay) {
  auto& t = text<HyperText>({400, 100}, 30);
  // With no prototype to copy there is nothing to show for an emoji, so the tag stays in the text,
  // no placeholder is recorded and no child object appears in the frames that follow.
  t.setText("Good luck <laugh>! <b>bold</b>");
  EXPECT_EQ(t.text, "Good luck <laugh>! <b>bold</b>");
  EXPECT_TRUE(t.emojiNameList.empty());
  EXPECT_TRUE(t.pHIdxSet.empty());
  frames(2);
  EXPECT_EQ(t.sceneObject().childCount(), 0u);
}

}  // namespace
}  // namespace morvane
