// HyperText with a skeletal emoji prototype: which tags become emoji, where the emoji objects go,
// how they are reused, and a snapshot of a chat line against a picture from the font's metrics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/render/rasterizer.h"
#include "engine/render/snapshot.h"
#include "engine/skeletal/skeleton_data.h"
#include "engine/skeletal/skeleton_graphic.h"
#include "engine/template/scene_template.h"
#include "engine/ui/sprite.h"
#include "src/effects/hyper_text.h"
#include "src/ui/ui_component_templates.h"
#include "tests/engine/ui/ui_fixture.h"
#include "tests/support/log_capture.h"

namespace morvane {
namespace {

using engine::Color;
using engine::Vec2;
using engine::Vec3;
using engine::skeletal::SkeletonData;
using engine::skeletal::SkeletonGraphic;

// Magenta differs from both the white text and the black background of the snapshot, so an emoji
// pixel cannot be mistaken for either.
constexpr Color kEmojiColour{1, 0, 1, 1};
constexpr float kFaceSize = 20;  // the emoji image's size at scale 1

// A skeleton of one bone and one 20 x 20 face image, with still animations of the given names.
std::shared_ptr<SkeletonData> emojiSkeleton(const std::vector<std::string>& animations) {
  auto texture = std::make_shared<engine::Texture>(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) texture->setPixel(x, y, kEmojiColour);
  auto face = engine::Sprite::fromTexture("face", texture);
  std::string json = R"({"bones": [{"name": "root"}],
      "slots": [{"name": "face", "bone": "root", "attachment": "face",
                 "attachments": {"face": {"image": "face"}}}], "animations": {)";
  // Builds the list with a comma before each name but the first: laugh and wink give "laugh":
  // {"duration": 1}, "wink": {"duration": 1}.
  for (std::size_t i = 0; i < animations.size(); ++i)
    json += (i ? ", \"" : "\"") + animations[i] + "\": {\"duration\": 1}";
  json += "}}";
  // The callback resolves image names found in the JSON. It holds the sprite by value, so the
  // sprite lives as long as the callback does.
  auto data = SkeletonData::parse(json, "test emoji", [face](std::string_view name) {
    return name == "face" ? face : nullptr;
  });
  // The function returns a value, so ASSERT cannot be used here. A parse failure is recorded and
  // the caller gets a null skeleton.
  EXPECT_TRUE(data.ok()) << data.error();
  return data.ok() ? std::move(data).value() : nullptr;
}

class HyperTextEmojiTest : public engine::testing::UITest {
 protected:
  // An inactive prototype on the canvas, as a template would hold it.
  SkeletonGraphic& prototype(const std::vector<std::string>& animations) {
    auto& e = element("Emoji", {kFaceSize, kFaceSize});
    auto& g = e.sceneObject().addComponent<SkeletonGraphic>();
    g.setSkeletonData(emojiSkeleton(animations));
    e.sceneObject().setActive(false);
    return g;
  }
  // Middle-left alignment starts the text at the box's left edge and centres it in height; the
  // snapshot test computes its expected position from exactly this.
  HyperText& line(Vec2 size = {600, 60}, int fontSize = 30) {
    auto& e = element("Line", size);
    auto& t = e.sceneObject().addComponent<HyperText>();
    t.fontSize = fontSize;
    t.alignment = engine::TextAnchor::MiddleLeft;
    return t;
  }
  // Finds the placeholders from the generated mesh alone, as a check on pHIdxSet. Four vertices
  // make one quad, and a quad counts when uv0 is zero at all four corners. For example, vertices
  // 16 to 19 are quad 4.
  static std::set<int> zeroUvQuads(const engine::Text& t) {
    std::set<int> found;
    const auto g = t.generate();
    const auto& v = g.vertices();
    for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
      bool zero = true;
      for (std::size_t k = i; k < i + 4; ++k) zero = zero && v[k].uv0 == engine::Vec4{};
      if (zero) found.insert(static_cast<int>(i / 4));
    }
    return found;
  }
  // Describes what plays on the first track, such as "laugh loop", or "none" when there is no
  // animation state or nothing is playing.
  static std::string track0(const SkeletonGraphic& g) {
    const auto* entry = g.animationState() ? g.animationState()->current(0) : nullptr;
    return entry ? entry->animationName() + (entry->loop ? " loop" : " once") : "none";
  }
  // Takes plain pointers so that a test can compare object identity before and after a text
  // change. They don't keep the emoji alive, so those of destroyed ones must not be followed.
  static std::vector<SkeletonGraphic*> shown(const HyperText& t) {
    std::vector<SkeletonGraphic*> out;
    for (const auto& e : t.emojiList) out.push_back(e.get());
    return out;
  }
};

TEST_F(HyperTextEmojiTest, TagsNamingAnAnimationBecomePlaceholdersOfTheirWidth) {
  struct Case {
    const char* text;
    const char* generated;
    std::vector<std::string> names;
  };
  // The size comes from the line's font size, and the width depends on the name: 1.5 for laugh and
  // wink, 4 for jackpot and bingo.
  const std::vector<Case> cases = {
      {"<laugh>", "<quad size=30 width=1.5>", {"laugh"}},
      {"<jackpot>", "<quad size=30 width=4>", {"jackpot"}},
      {"a<wink>b<bingo>", "a<quad size=30 width=1.5>b<quad size=30 width=4>", {"wink", "bingo"}},
      // Unknown names, formatting tags, empty and unclosed tags stay as written.
      {"<nope> <b>x</b> <> <laugh", "<nope> <b>x</b> <> <laugh", {}},
      {"<<laugh>>", "<<quad size=30 width=1.5>>", {"laugh"}},
  };
  auto& proto = prototype({"laugh", "wink", "jackpot", "bingo"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto& t = line();
    // Set before the text, because a tag is replaced only if the prototype's skeleton has an
    // animation of that name.
    t.emojiProtype = &proto;
    t.setText(c.text);
    EXPECT_EQ(t.text, c.generated);
    // getText() returns what was set, while the text field holds the generated form with the
    // placeholders.
    EXPECT_EQ(t.getText(), c.text);
    EXPECT_EQ(t.emojiNameList, c.names);
    EXPECT_EQ(t.pHIdxSet, zeroUvQuads(t));
  }
}

TEST_F(HyperTextEmojiTest, TwoEmojiAreShownAtTheirGlyphCentresScaledByTheFontSize) {
  auto& proto = prototype({"laugh", "wink"});
  auto& t = line();
  t.emojiProtype = &proto;
  t.setText("Good <laugh> luck <wink>!");
  // Spaces make no quad: "Good" is 0 to 3, the first placeholder 4, "luck" 5 to 8 and the second
  // placeholder 9.
  ASSERT_EQ(t.pHIdxSet, (std::set<int>{4, 9}));  // "Good" then "luck" before them
  EXPECT_EQ(t.pHIdxSet, zeroUvQuads(t));
  frames(1);  // laid out at the end of the frame
  EXPECT_TRUE(t.emojiList.empty());
  frames(1);
  ASSERT_EQ(t.emojiList.size(), 2u);
  ASSERT_EQ(t.posList.size(), 2u);
  EXPECT_LT(t.posList[0].x, t.posList[1].x);
  const std::vector<std::string> expected = {"laugh loop", "wink loop"};
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    SkeletonGraphic& g = *t.emojiList[k];
    EXPECT_EQ(g.sceneObject().parent(), &t.sceneObject());
    EXPECT_NE(&g, &proto);
    EXPECT_TRUE(g.sceneObject().activeInHierarchy());
    EXPECT_EQ(g.sceneObject().localPosition, t.posList[k]);
    // The scale follows the font size: 30 gives 0.6 here, and 40 gives 0.8 in the template test.
    EXPECT_FLOAT_EQ(g.sceneObject().localScale.x, 0.6f);
    EXPECT_FLOAT_EQ(g.sceneObject().localScale.y, 0.6f);
    EXPECT_EQ(track0(g), expected[k]);
  }
  EXPECT_FALSE(proto.sceneObject().activeSelf()) << "the prototype itself stays hidden";
}

TEST_F(HyperTextEmojiTest, AShorterTextReusesTheFirstEmojiAndDestroysTheRest) {
  auto& proto = prototype({"laugh", "wink", "cry"});
  auto& t = line();
  t.emojiProtype = &proto;
  t.setText("<laugh> <wink> <cry>");
  frames(2);
  ASSERT_EQ(t.emojiList.size(), 3u);
  // Copied before the text changes, since emojiList is then updated. The third pointer is never
  // followed afterwards, as its object is destroyed.
  const auto before = shown(t);
  const auto* laughEntry = before[0]->animationState()->current(0);
  const auto* winkEntry = before[1]->animationState()->current(0);
  t.setText("<laugh> <cry>");
  frames(2);
  // Emoji are reused by position and not by name: the second object, which played wink, now plays
  // cry, and the one that played cry before is removed.
  ASSERT_EQ(shown(t), (std::vector<SkeletonGraphic*>{before[0], before[1]}));
  // The track entry is compared by address. The same entry means that the running animation was
  // left alone and did not jump back to its start.
  EXPECT_EQ(before[0]->animationState()->current(0), laughEntry) << "same name: not restarted";
  EXPECT_EQ(track0(*before[1]), "cry loop");
  EXPECT_NE(before[1]->animationState()->current(0), winkEntry);
  // The line has no children besides its emoji, so the child count shows directly whether surplus
  // objects were destroyed.
  EXPECT_EQ(t.sceneObject().childCount(), 2u) << "the third emoji is destroyed";
  t.setText("no emoji");
  frames(2);
  EXPECT_TRUE(t.emojiList.empty());
  EXPECT_EQ(t.sceneObject().childCount(), 0u);
}

TEST_F(HyperTextEmojiTest, ANameTheSkeletonLacksWhenShownPlaysLaughOrLogsWithoutLaugh) {
  testing::LogCapture log;
  auto& withWink = prototype({"laugh", "wink"});
  auto& withoutWink = prototype({"laugh"});
  auto& bare = prototype({"smile"});
  auto& t = line();
  t.emojiProtype = &withWink;
  // The tag is checked against the prototype set at this moment, so it becomes a placeholder even
  // though the later prototype has no wink.
  t.setText("<wink>");
  t.emojiProtype = &withoutWink;  // changed before the emoji are made
  frames(2);
  ASSERT_EQ(t.emojiList.size(), 1u);
  EXPECT_EQ(track0(*t.emojiList[0]), "laugh loop");

  auto& other = line();
  other.emojiProtype = &withWink;
  other.setText("<wink>");
  other.emojiProtype = &bare;
  frames(2);
  ASSERT_EQ(other.emojiList.size(), 1u) << "placed even with nothing to play";
  EXPECT_EQ(track0(*other.emojiList[0]), "none");
  EXPECT_TRUE(log.contains("laugh")) << "the missing clip is named in the log";
}

TEST_F(HyperTextEmojiTest, ATemplateLineFindsItsPrototypeByPathOnItsFirstFrame) {
  registerUiComponentTemplates();
  const auto skeleton = emojiSkeleton({"laugh"});
  auto parsed = engine::SceneTemplate::parse(
      R"({"name": "Line", "rect": {"size": [400, 60]},
          "components": [{"type": "HyperText", "fields": {"text": "hi <laugh>", "fontSize": 40,
                                                          "emojiProtype": "Proto"}}],
          "children": [{"name": "Proto", "active": false, "rect": {"size": [20, 20]},
                        "components": [{"type": "SkeletonGraphic",
                                        "fields": {"skeletonData": "Emoji"}}]}]})",
      "test line", {}, [&](std::string_view name) { return name == "Emoji" ? skeleton : nullptr; });
  // Two kinds of name are resolved here: "Emoji" goes through the callback given to parse, while
  // "Proto" is the path of a child object and is looked up later by the line.
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  auto& object = parsed->instantiate(runtime_.scene(), canvasObject_);
  auto* t = object.getComponent<HyperText>();
  ASSERT_NE(t, nullptr);
  // The template does not set this field, so the value comes from the component or its
  // registration.
  EXPECT_EQ(t->verticalOverflow, engine::VerticalWrapMode::Overflow);
  EXPECT_EQ(t->text, "hi <laugh>");  // no prototype until the first frame
  frames(3);
  EXPECT_EQ(t->getText(), "hi <laugh>");
  EXPECT_EQ(t->text, "hi <quad size=40 width=1.5>");
  ASSERT_EQ(t->emojiList.size(), 1u);
  EXPECT_FLOAT_EQ(t->emojiList[0]->sceneObject().localScale.x, 0.8f);
}

// The chat line drawn: the text's glyphs, the emoji's face centred on the placeholder (the
// pen position after "Good luck " from the font's advances; the line's middle from its metrics),
// 20 x 0.6 = 12 pixels wide, and nothing drawn for the placeholder itself.
TEST_F(HyperTextEmojiTest, SnapshotOfAChatLineShowsTheEmojiWhereTheFontPlacesThePlaceholder) {
  auto& proto = prototype({"laugh"});
  auto& t = line({600, 60}, 30);
  // White ink, so that text pixels stand out from the black background and from the magenta face.
  t.setColor({1, 1, 1, 1});
  t.emojiProtype = &proto;
  t.setText("Good luck <laugh>!");
  frames(2);
  ASSERT_EQ(t.emojiList.size(), 1u);

  // Where the font puts the placeholder, from its metrics alone (the canvas at scale 1).
  engine::Font& font = t.activeFont();
  const Vec2 origin{540, 960};  // the line's pivot: the screen's middle
  // The box is 600 wide with its pivot in the middle, so the text starts 300 to the left, at x =
  // 240.
  float pen = origin.x - 300;
  for (char c : std::string("Good luck "))
    pen += font.glyph(c, 30, engine::FontStyle::Normal).advance;
  const float lineHeight = font.lineHeight(30);
  // The box reaches 30 above the pivot, and half of the height left over by the line lies above
  // it. With a line height of 36 that is 960 + 30 - 12 = 978.
  const float top = origin.y + 30 - (60 - lineHeight) / 2;
  const float baseline = top - font.ascender(30);
  // The placeholder is 30 * 1.5 = 45 wide and 30 high, standing on the line's descender. Its
  // centre is therefore 22.5 to the right of the pen and 15 above that lower edge.
  const Vec2 centre{pen + 45.0f / 2, baseline + font.descender(30) + 15};
  const float half = kFaceSize * 0.6f / 2;

  const engine::RenderTarget picture = engine::renderCanvases({0, 0, 0, 1});
  // Glyph boxes (in screen pixels) where text ink may be; the placeholder's box is not one.
  struct Box {
    float x0, y0, x1, y1;
  };
  std::vector<Box> glyphs;
  const auto g = t.generate();
  for (std::size_t i = 0; i + 3 < g.vertices().size(); i += 4) {
    // Leaving the placeholder out of the boxes means that anything drawn for it outside the face
    // counts as a mismatch.
    if (t.pHIdxSet.contains(static_cast<int>(i / 4))) continue;
    const auto& a = g.vertices()[i].position;
    const auto& b = g.vertices()[i + 2].position;
    // Vertices i and i + 2 are opposite corners of the quad, moved from the line's own coordinates
    // to the screen. The extra pixel on each side leaves room for blended glyph edges.
    glyphs.push_back(
        {origin.x + a.x - 1, origin.y + a.y - 1, origin.x + b.x + 1, origin.y + b.y + 1});
  }
  // The reference picture: the face inside its blended edge, black off the glyphs; grey where
  // glyph ink or the face's edge may be.
  const Color black{0, 0, 0, 1}, either{0.5f, 0.5f, 0.5f, 1};
  // The face is tested before the glyph boxes, so its certain area is compared even if a box
  // overlaps it. With half = 6, pixels less than 5 from the centre in both directions must be the
  // face colour, and those less than 7 away may be blended.
  auto expectedAt = [&](int x, int y) {
    const float cx = x + 0.5f, cy = y + 0.5f;
    const float dx = std::abs(cx - centre.x), dy = std::abs(cy - centre.y);
    if (dx < half - 1 && dy < half - 1) return kEmojiColour;
    if (dx < half + 1 && dy < half + 1) return either;
    for (const Box& b : glyphs)
      if (cx > b.x0 && cx < b.x1 && cy > b.y0 && cy < b.y1) return either;
    return black;
  };
  int face = 0, ink = 0, mismatched = 0;
  // The area covers the whole 600 x 60 line with a margin: the box spans x 240 to 840 and y 930 to
  // 990.
  for (int y = 900; y < 1020; ++y) {
    for (int x = 200; x < 900; ++x) {
      const Color want = expectedAt(x, y), got = picture.pixel(x, y);
      // Grey marks a pixel whose exact colour is not predicted, so it is only counted when
      // something was drawn there. Elsewhere the colour must match exactly.
      if (want == either) {
        ink += got != black;
      } else {
        face += want == kEmojiColour;
        mismatched += got != want;
      }
    }
  }
  EXPECT_GT(face, 0) << "the face is drawn";
  // The pictures are written only when this variable is set, and before the mismatch check, so
  // they are there to look at when that check fails.
  if (const char* dir = std::getenv("MORVANE_SNAPSHOT_DIR")) {
    // The compared region and the reference (grey: where glyph ink may be).
    engine::RenderTarget region(700, 120), reference(700, 120);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 700; ++x) {
        const std::size_t to = 4 * static_cast<std::size_t>(y * 700 + x);
        // Maps the cut-out to the full picture at four bytes per pixel: pixel (0, 0) of the region
        // is pixel (200, 900) of the picture.
        const std::size_t from = 4 * static_cast<std::size_t>((y + 900) * picture.width + x + 200);
        std::copy_n(picture.rgba.begin() + static_cast<std::ptrdiff_t>(from), 4,
                    region.rgba.begin() + static_cast<std::ptrdiff_t>(to));
        const Color c = expectedAt(x + 200, y + 900);
        const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(c.r * 255),
                                      static_cast<std::uint8_t>(c.g * 255),
                                      static_cast<std::uint8_t>(c.b * 255), 255};
        std::copy_n(rgba, 4, reference.rgba.begin() + static_cast<std::ptrdiff_t>(to));
      }
    std::string error;
    ASSERT_TRUE(engine::writePng(region, std::string(dir) + "/chat_line.png", error)) << error;
    ASSERT_TRUE(engine::writePng(reference, std::string(dir) + "/chat_line_reference.png", error))
        << error;
  }
  EXPECT_EQ(mismatched, 0) << "pixels off the reference picture";
  // Needed because text pixels are not compared: a picture without any text would still have no
  // mismatches.
  EXPECT_GT(ink, 100) << "the text is drawn";
}

}  // namespace
}  // namespace morvane
