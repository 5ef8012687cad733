/*
 * Builds small canvases of images, puts stencil masks on them and checks the numbers that end up
 * in the materials: stencil value, comparison, operation and the read and write masks. The usual
 * path is to create the images, add the mask with maskOn or by hand, step frames where the work is
 * done during a frame, and read the materials back through prop. Masks share one count of used
 * stencil bits in MaskShared, so tests that need a known count reset or set it before adding a
 * mask. The last two tests call static helpers that change a subtree with no mask component
 * involved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/render/particle_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/mesh_effects.h"
#include "src/effects/mask_stencil.h"
#include "tests/host/effects/mask_fixture.h"
#include "tests/support/log_capture.h"

namespace morvane {
namespace {

using effects::MaskShared;
using effects::UIEffectBatch;
using effects::UIEffectMask;
using effects::UIEffectWeak;
using engine::Image;
using engine::LogLevel;
using engine::Material;
using engine::SceneObject;

class StencilMaskTest : public testing::MaskFixture {
 protected:
  // Three shapes one inside the other, each with a plain child image, masked outermost first.
  struct Nest {
    std::vector<Image*> shapes, leaves;
    std::vector<UIEffectMask*> masks;
  };
  // Each round hangs the next shape under the current one, so leaf i and shape i + 1 are siblings.
  // The sides shrink by 20 per level: 200, 180, 160, and still 40 at the ninth level, the deepest
  // used here.
  Nest nest(int levels) {
    Nest n;
    SceneObject* parent = canvas_;
    for (int i = 0; i < levels; ++i) {
      Image& shape =
          image("M" + std::to_string(i + 1), {200.0f - 20 * i, 200.0f - 20 * i}, {}, parent);
      n.shapes.push_back(&shape);
      n.leaves.push_back(
          &image("leaf" + std::to_string(i + 1), {50, 50}, {}, &shape.sceneObject()));
      parent = &shape.sceneObject();
    }
    // The masks go on in a second loop, when the whole tree exists, so each one finds its leaf and
    // the shapes below it. The order matters to the expected numbers: masked from the outside in,
    // a mask at depth 2 reads with 3; when the outer mask comes last it resets the inner one,
    // whose read mask is then 2.
    for (Image* shape : n.shapes) n.masks.push_back(&maskOn(*shape));
    return n;
  }
};

TEST_F(StencilMaskTest, NestedMasksTakeOneStencilBitPerDepth) {
  testing::LogCapture log;
  Nest n = nest(3);
  step(2);  // the unmasks appear; the re-batch by node count must keep the values
  struct Row {
    int depth;
    float stencil, writeMask, readMask;
  };
  // At depth d the value has the lowest d bits set and the mask writes just its own top bit. For
  // depth 3 that gives (1 << 3) - 1 = 7 as value and read mask, and 1 << 2 = 4 as write mask.
  const Row rows[] = {{1, 1, 1, 1}, {2, 3, 2, 3}, {3, 7, 4, 7}};
  for (const Row& r : rows) {
    const UIEffectMask& m = *n.masks[static_cast<std::size_t>(r.depth - 1)];
    const auto& mat = n.shapes[static_cast<std::size_t>(r.depth - 1)]->material;
    SCOPED_TRACE("depth " + std::to_string(r.depth));
    EXPECT_EQ(m.m_stencilDepth, r.depth);
    EXPECT_EQ(m.StencilID(), r.stencil);
    // The graphic must hold the very same material object as the mask, not an equal copy, so that
    // values written later through m_maskGraphicMat show on the shape.
    EXPECT_EQ(mat, m.m_maskGraphicMat);
    EXPECT_EQ(mat->shader(), "UI/stencil_mask_bottom");
    EXPECT_EQ(prop(mat, "_Stencil"), r.stencil);
    EXPECT_EQ(prop(mat, "_StencilWriteMask"), r.writeMask);
    EXPECT_EQ(prop(mat, "_StencilReadMask"), r.readMask);
    EXPECT_EQ(prop(mat, "_StencilComp"), 3);
    EXPECT_EQ(prop(mat, "_StencilOp"), 0);
    EXPECT_EQ(prop(mat, "_StencilOpFail"), 2);
    // The mask's own child tests its value and writes nothing.
    const auto& child = n.leaves[static_cast<std::size_t>(r.depth - 1)]->material;
    EXPECT_EQ(prop(child, "_Stencil"), r.stencil);
    EXPECT_EQ(prop(child, "_StencilComp"), 3);
    EXPECT_EQ(prop(child, "_StencilOp"), 0);
    EXPECT_EQ(prop(child, "_StencilReadMask"), r.stencil);
    EXPECT_EQ(prop(child, "_StencilWriteMask"), 0);
  }
  // The depth starts at 1 and grows by one for each mask met on the way up. M3 meets M2 first and
  // then M1, which gives two lines ending in 2 and 3, while M1 meets none and logs nothing.
  const std::vector<std::string> depthLines = {"M2 got a mask parent M1 depth add to 2",
                                               "M3 got a mask parent M2 depth add to 2",
                                               "M3 got a mask parent M1 depth add to 3"};
  for (const auto& line : depthLines) EXPECT_TRUE(log.contains(line)) << line;
  EXPECT_TRUE(log.messages(LogLevel::Error).empty());
  // Only the top-level mask holds a bit.
  EXPECT_EQ(UIEffectMask::AccuStencilID(), 1);
}

TEST_F(StencilMaskTest, TheUnmaskSitsAfterTheMaskAndClearsItsStencilWithoutColour) {
  Image& before = image("Before", {10, 10});
  Image& shape = image("Shape", {120, 80}, {30, -40});
  // This sibling exists before the mask does, so the unmask has to be inserted directly behind the
  // shape. If it were appended at the end of the canvas, the index check below would fail.
  image("After", {10, 10});
  UIEffectMask& mask = maskOn(shape);
  SceneObject* unmask = canvas_->findChild("Shape_unmask");
  ASSERT_NE(unmask, nullptr);
  EXPECT_EQ(unmask->siblingIndex(), shape.sceneObject().siblingIndex() + 1);
  EXPECT_GT(shape.sceneObject().siblingIndex(), before.sceneObject().siblingIndex());
  auto* e = unmask->getComponent<engine::UIElement>();
  EXPECT_EQ(e->size(), (engine::Vec2{120, 80}));
  EXPECT_EQ(e->anchoredPosition(), (engine::Vec2{30, -40}));
  auto* img = unmask->getComponent<Image>();
  EXPECT_FALSE(img->raycastTarget);
  EXPECT_EQ(img->material->shader(), "UI/stencil_mask_bottom");
  EXPECT_EQ(prop(img->material, "_Stencil"), 0);
  EXPECT_EQ(prop(img->material, "_StencilComp"), 8);
  EXPECT_EQ(prop(img->material, "_StencilOp"), 1);
  EXPECT_EQ(prop(img->material, "_ColorMask"), 0);
  auto* order = unmask->getComponent<engine::Canvas>();
  ASSERT_NE(order, nullptr);
  EXPECT_TRUE(order->overrideSorting);
  EXPECT_EQ(order->sortingOrder, 0 + 1 + 2);
  // Follows the mask's enabled state and EnableUnmask.
  struct Step {
    bool maskEnabled, unmaskEnabled, shown;
  };
  // The unmask shows just when both flags are true. The third step calls EnableUnmask(true) after
  // the mask was disabled, so that call must not bring the unmask back by itself; the fourth shows
  // that hiding can be undone.
  for (const Step& s : {Step{true, false, false}, Step{true, true, true}, Step{false, true, false},
                        Step{true, true, true}}) {
    mask.setEnabled(s.maskEnabled);
    mask.EnableUnmask(s.unmaskEnabled);
    EXPECT_EQ(unmask->activeSelf(), s.shown) << s.maskEnabled << s.unmaskEnabled;
  }
  // Destroying the mask must also take away its unmask, which is a sibling and so does not go with
  // the mask's subtree, and give back the stencil bit it held.
  mask.destroy();
  step(1);
  EXPECT_EQ(canvas_->findChild("Shape_unmask"), nullptr);
  EXPECT_EQ(UIEffectMask::AccuStencilID(), 0);
  // A mask set up loose (as a template is built) gets its unmask once it is placed.
  SceneObject& loose = runtime_.scene().create("Loose");
  loose.addComponent<Image>();
  // The node has no parent yet, so there is no place beside it for an unmask. The set-up has to be
  // tried again after setParent, without another call on the mask. With offsetOrder at 0 the
  // unmask gets no Canvas, unlike the one above.
  loose.addComponent<UIEffectMask>().offsetOrder = 0;
  step(1);
  EXPECT_EQ(runtime_.scene().find("Loose_unmask"), nullptr);
  loose.setParent(canvas_);
  step(1);
  SceneObject* placed = canvas_->findChild("Loose_unmask");
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->siblingIndex(), loose.siblingIndex() + 1);
  EXPECT_EQ(placed->getComponent<engine::Canvas>(), nullptr);  // no draw order of its own
}

TEST_F(StencilMaskTest, ManualModeKeepsTheGivenValuesAndChildrenTakeTheChildValues) {
  struct Case {
    bool longForm;
    float childStencil, childComp, childRead;
  };
  // The short form gives children the mask's value, comparison and the value as read mask.
  for (const Case& c : {Case{false, 5, 6, 5}, Case{true, 2, 4, 1}}) {
    SCOPED_TRACE(c.longForm ? "long form" : "short form");
    // Each round asserts that exactly one bit is in use once its mask is added, so the count has
    // to start at zero again.
    MaskShared::instance().reset();
    testing::LogCapture log;
    Image& shape = image("Manual", {100, 100});
    Image& child = image("Child", {10, 10}, {}, &shape.sceneObject());
    UIEffectMask& m = maskOn(shape);
    ASSERT_EQ(UIEffectMask::AccuStencilID(), 1);
    // The first four arguments come back below as the mask's value, comparison, operation and
    // write mask: 5, 6, 2, 4. The long form adds 2, 4, 1 as the children's value, comparison and
    // read mask, where the short form derives 5, 6, 5.
    if (c.longForm)
      m.SetMaskParam(5, 6, 2, 4, 99, 2, 4, 1, true);
    else
      m.SetMaskParam(5, 6, 2, 4, 99, true);
    EXPECT_TRUE(log.contains("SetMaskParam StencilID 1 name : Manual"));
    EXPECT_TRUE(m.stopBatch);
    EXPECT_FALSE(m.isRoot);
    // Going manual hands the automatically taken bit back, so the count falls from 1 to 0 and
    // later top-level masks can use that bit.
    EXPECT_EQ(UIEffectMask::AccuStencilID(), 0);
    const auto& mat = m.m_maskGraphicMat;
    EXPECT_EQ(prop(mat, "_Stencil"), 5);
    EXPECT_EQ(prop(mat, "_StencilComp"), 6);
    EXPECT_EQ(prop(mat, "_StencilOp"), 2);
    EXPECT_EQ(prop(mat, "_StencilWriteMask"), 4);  // not the depth's
    EXPECT_EQ(prop(mat, "_StencilReadMask"), 5);
    EXPECT_EQ(prop(child.material, "_Stencil"), c.childStencil);
    EXPECT_EQ(prop(child.material, "_StencilComp"), c.childComp);
    EXPECT_EQ(prop(child.material, "_StencilReadMask"), c.childRead);
    EXPECT_EQ(prop(child.material, "_StencilOp"), 2);
    // Children take over the mask's operation 2 but not its write mask 4. With a write mask of 0
    // they can test the stencil without changing it, whatever the operation is.
    EXPECT_EQ(prop(child.material, "_StencilWriteMask"), 0);
    // A second call in manual mode logs nothing and changes only the values.
    log.clear();
    // The count must stay at 0 here: the bit was returned by the first call and may not be
    // returned twice. The children follow the new value 9 at once, with no frame in between.
    m.SetMaskParam(9, 3, 0, 8, 0, true);
    EXPECT_FALSE(log.contains("SetMaskParam"));
    EXPECT_EQ(prop(mat, "_Stencil"), 9);
    EXPECT_EQ(prop(child.material, "_Stencil"), 9);
    EXPECT_EQ(UIEffectMask::AccuStencilID(), 0);
    shape.sceneObject().destroy();
    step(1);
  }
}

TEST_F(StencilMaskTest, AManualMaskFromTheStartTakesNoValueAndNoUnmask) {
  // As a template builds it: the component, its fields, the set-up again, then the children.
  Image& shape = image("Quiet", {100, 100});
  auto& m = shape.sceneObject().addComponent<UIEffectMask>();
  m.stopBatch = true;
  // stopBatch is set after the component was added, so the set-up must run again to take it into
  // account. Afterwards the mask may hold no bit and have no unmask.
  m.restartSetUp();
  Image& child = image("Child", {10, 10}, {}, &shape.sceneObject());
  step(2);  // a manual mask does not batch by itself
  EXPECT_FALSE(m.isRoot);
  EXPECT_EQ(canvas_->findChild("Quiet_unmask"), nullptr);
  EXPECT_EQ(UIEffectMask::AccuStencilID(), 0);
  // prop yields NaN for a property the material never got. NaN is unequal to every number, itself
  // included, so the check needs isnan and not EXPECT_EQ.
  EXPECT_TRUE(std::isnan(prop(m.m_maskGraphicMat, "_Stencil")));
  // The child started without a material and was added after the set-up. Two frames later it still
  // has none, which shows that no pass over the children took place.
  EXPECT_EQ(child.material, nullptr);
}

TEST_F(StencilMaskTest, ChildMaterialsAreSharedPerShaderUnlessTurnedOff) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "own copies");
    MaskShared::instance().reset();
    Image& shape = image("Shape", {100, 100});
    Image& a = image("A", {10, 10}, {}, &shape.sceneObject());
    Image& b = image("B", {10, 10}, {}, &shape.sceneObject());
    Image& other = image("Other", {10, 10}, {}, &shape.sceneObject());
    auto original = std::make_shared<Material>("UI/glow");
    original->setFloat("_Glow", 2);
    // A and B start from one material and Other from a second shader, so sharing needs two
    // replacements for three children, one per shader. With sharing off each child gets a copy of
    // its own and dict_replaceMat stays empty.
    a.material = b.material = original;
    other.material = std::make_shared<Material>("UI/other");
    auto& m = shape.sceneObject().addComponent<UIEffectMask>();
    m.useSharedMat = shared;
    // As with stopBatch, the flag is set on a component that already exists, so the set-up has to
    // run again before the materials are compared.
    m.restartSetUp();
    EXPECT_NE(a.material, original);  // the original material asset is never written
    EXPECT_TRUE(std::isnan(prop(original, "_Stencil")));
    EXPECT_EQ(a.material == b.material, shared);
    EXPECT_NE(a.material, other.material);
    for (Image* i : {&a, &b, &other}) {
      EXPECT_EQ(prop(i->material, "_Stencil"), 1);
      EXPECT_EQ(prop(i->material, "_StencilComp"), 3);
    }
    // The replacement must carry over the properties of the material it stands for, not just the
    // shader name, or the glow would be lost under a mask.
    EXPECT_EQ(prop(a.material, "_Glow"), 2);
    EXPECT_EQ(b.material->shader(), "UI/glow");
    EXPECT_EQ(m.dict_replaceMat.size(), shared ? 2u : 0u);
    shape.sceneObject().destroy();
    step(1);
  }
}

TEST_F(StencilMaskTest, ReplacementShadersAreSetInPlace) {
  // The mapping is registered by a static call, not on one mask, and has to be in place before a
  // mask or batch is added, because the materials are handled then.
  UIEffectBatch::SetReplaceShader("UI/plain", "UI/plain_stencil");
  Image& shape = image("Shape", {100, 100});
  Image& child = image("Child", {10, 10}, {}, &shape.sceneObject());
  auto own = std::make_shared<Material>("UI/plain");
  child.material = own;
  maskOn(shape);
  // A material with a mapped shader is not copied: the child keeps the same object, whose shader
  // and stencil values are changed. Whatever else holds that object sees the change too, unlike
  // the copies made for unmapped shaders.
  EXPECT_EQ(child.material, own);
  EXPECT_EQ(own->shader(), "UI/plain_stencil");
  EXPECT_EQ(prop(own, "_Stencil"), 1);
  // A plain batch swaps mapped shaders and leaves other materials alone.
  Image& plain = image("Plain", {10, 10});
  Image& under = image("Under", {10, 10}, {}, &plain.sceneObject());
  auto kept = std::make_shared<Material>("UI/other");
  auto mapped = std::make_shared<Material>("UI/plain");
  plain.material = mapped;
  under.material = kept;
  plain.sceneObject().addComponent<UIEffectBatch>();
  EXPECT_EQ(mapped->shader(), "UI/plain_stencil");
  EXPECT_EQ(under.material, kept);
  EXPECT_EQ(kept->shader(), "UI/other");
  EXPECT_FALSE(kept->hasProperty("_Stencil"));
}

TEST_F(StencilMaskTest, AChildMaskIsResetByItsParentAndNotWalkedInto) {
  Image& outerShape = image("Outer", {200, 200});
  Image& innerShape = image("Inner", {100, 100}, {}, &outerShape.sceneObject());
  Image& innerLeaf = image("InnerLeaf", {10, 10}, {}, &innerShape.sceneObject());
  UIEffectMask& inner = maskOn(innerShape);  // set up alone first: depth 1
  ASSERT_EQ(inner.StencilID(), 1);
  // Kept from before the outer mask exists, to show later that the inner mask writes its new value
  // into this same copy and does not make another.
  const auto innerCopy = innerLeaf.material;
  UIEffectMask& outer = maskOn(outerShape);
  // The outer mask records the inner one as a conflict and stops there. The inner leaf therefore
  // stays out of the outer pool and gets its values from the inner mask alone, so two masks never
  // write to one graphic here.
  EXPECT_TRUE(outer.conflictedPool.contains(innerShape.sceneObject()));
  EXPECT_FALSE(outer.batchedPool.contains(innerLeaf.sceneObject()));
  // ((1 + 1) << 1) - 1 = 3, read and write masks (3 + 1) / 2.
  EXPECT_EQ(inner.StencilID(), 3);
  EXPECT_EQ(prop(inner.m_maskGraphicMat, "_Stencil"), 3);
  // A mask reset by its parent reads just its own bit, 2. The leaf below it still compares the
  // full value, so its read mask is 3.
  EXPECT_EQ(prop(inner.m_maskGraphicMat, "_StencilReadMask"), 2);
  EXPECT_EQ(prop(inner.m_maskGraphicMat, "_StencilWriteMask"), 2);
  // The inner mask walked its subtree again with its new value, on its own copy.
  EXPECT_EQ(innerLeaf.material, innerCopy);
  EXPECT_EQ(prop(innerLeaf.material, "_Stencil"), 3);
  EXPECT_EQ(prop(innerLeaf.material, "_StencilReadMask"), 3);
}

TEST_F(StencilMaskTest, AMaskStencilBelowTakesTheNextBitsAndShiftsLaterChildMasks) {
  Image& outerShape = image("Outer", {200, 200});
  Image& area = image("Area", {100, 100}, {}, &outerShape.sceneObject());
  Image& target = image("Target", {100, 100}, {}, &area.sceneObject());
  auto& stencil = area.sceneObject().addComponent<effects::MaskStencil>();
  stencil.baseImage = engine::Ref<Image>(area);
  stencil.targetImage = engine::Ref<Image>(target);
  // baseImage and targetImage are assigned after the component was added, so the materials are set
  // up by an explicit call once both are known.
  stencil.setUpMaterials();
  // Inner is created after Area and so comes later among the outer shape's children, which is why
  // the bit taken by the MaskStencil pushes it up. It is masked before Outer, so that the outer
  // mask finds it and resets it.
  Image& innerShape = image("Inner", {50, 50}, {}, &outerShape.sceneObject());
  UIEffectMask& inner = maskOn(innerShape);
  maskOn(outerShape);
  // The value 3 is the outer mask's bit 1 plus the next bit 2, and only that second bit is
  // written. Area and its target both test the full 3.
  EXPECT_EQ(stencil.stencilID, 3);
  EXPECT_EQ(stencil.writeMask, 2);
  EXPECT_EQ(prop(area.material, "_Stencil"), 3);
  EXPECT_EQ(prop(area.material, "_StencilWriteMask"), 2);
  EXPECT_EQ(prop(target.material, "_Stencil"), 3);
  // One extra stencil user: the child mask's value moves up one more bit, ((1 + 1) << 2) - 1.
  EXPECT_EQ(inner.StencilID(), 7);
}

TEST_F(StencilMaskTest, ARendererAddedUnderAMaskIsPickedUpWithinOneFrame) {
  Image& shape = image("Shape", {200, 200});
  UIEffectMask& m = maskOn(shape);
  m.SetSortingOrder(10, 2);
  step(1);
  auto& node = element("Sparks", {10, 10}, &shape.sceneObject()).sceneObject();
  auto& sparks = node.addComponent<engine::ParticleRenderer>();
  const auto original = sparks.material;
  // Still 0 right after addComponent: the mask notices new renderers while a frame runs. The 12
  // seen after the step is 10 + 2 from SetSortingOrder.
  EXPECT_EQ(sparks.sortingOrder, 0);
  step(1);
  EXPECT_EQ(sparks.sortingOrder, 12);
  EXPECT_NE(sparks.material, original);
  EXPECT_EQ(sparks.material->shader(), original->shader());
  EXPECT_EQ(prop(sparks.material, "_Stencil"), 1);
  EXPECT_EQ(prop(sparks.material, "_StencilComp"), 3);
  EXPECT_EQ(prop(sparks.material, "_StencilReadMask"), 1);
  EXPECT_EQ(prop(sparks.material, "_StencilWriteMask"), 0);
  // A node re-activated counts again; one that stays handled is not handled twice.
  node.setActive(false);
  step(1);
  // The 0 is a marker, since another pass over this renderer would write 12 again. It survives the
  // re-activation, and ReBatchChildren, which handles the children anew, puts the 12 back.
  sparks.sortingOrder = 0;
  node.setActive(true);
  step(1);
  EXPECT_EQ(sparks.sortingOrder, 0);
  m.ReBatchChildren();
  EXPECT_EQ(sparks.sortingOrder, 12);
  // Destroyed nodes leave the pools with the next change of the count.
  const std::size_t before = m.batchedPool.size();
  node.destroy();
  step(2);
  EXPECT_EQ(m.batchedPool.size(), before - 1);
}

TEST_F(StencilMaskTest, NestingDeeperThanTheStencilLogsAndStillComputes) {
  testing::LogCapture log;
  Nest n = nest(9);
  // Only the ninth mask goes over: once at its outermost mask parent, once at the canvas above.
  EXPECT_EQ(log.messages(LogLevel::Error), std::vector<std::string>(2, "Depth Cannot Over 8 !!!"));
  EXPECT_EQ(n.masks[8]->m_stencilDepth, 9);
  // The value is not clamped: (1 << 9) - 1 = 511, although the eighth mask's 255 already fills
  // eight bits. Going too deep is reported in the log and does not stop the set-up.
  EXPECT_EQ(n.masks[8]->StencilID(), 511);
  EXPECT_EQ(n.masks[7]->StencilID(), 255);
  step(1);  // drawing and re-batching go on
  EXPECT_EQ(n.masks[8]->StencilID(), 511);
}

TEST_F(StencilMaskTest, WithEveryBitTakenAMaskWarnsAndStaysWithoutValues) {
  testing::LogCapture log;
  // Writing the shared count directly stands in for eight masks that hold a bit each. The next one
  // must not raise it to 9 and gets no stencil value of its own.
  MaskShared::instance().accuStencilIDBit = 8;
  Image& shape = image("Shape", {100, 100});
  Image& child = image("Child", {10, 10}, {}, &shape.sceneObject());
  UIEffectMask& m = maskOn(shape);
  EXPECT_EQ(log.messages(LogLevel::Warning), std::vector<std::string>{"Too Much Effect Mask"});
  EXPECT_TRUE(std::isnan(prop(m.m_maskGraphicMat, "_Stencil")));
  EXPECT_EQ(prop(m.m_maskGraphicMat, "_StencilComp"), 1);
  EXPECT_EQ(prop(child.material, "_StencilComp"), 3);  // still walked
  EXPECT_EQ(UIEffectMask::AccuStencilID(), 8);
}

TEST_F(StencilMaskTest, RevertWritesTheTestIntoTheWholeSubtree) {
  struct Case {
    bool newMaterial, checkActive;
  };
  // In the first round the materials are written in place and the inactive node is included; in
  // the second, copies are written and the inactive node is skipped.
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(std::to_string(c.newMaterial) + std::to_string(c.checkActive));
    Image& top = image("Top", {10, 10});
    Image& hidden = image("Hidden", {10, 10}, {}, &top.sceneObject());
    auto& sparks = element("Sparks", {10, 10}, &top.sceneObject())
                       .sceneObject()
                       .addComponent<engine::ParticleRenderer>();
    auto topMat = std::make_shared<Material>("UI/a");
    top.material = topMat;
    hidden.material = std::make_shared<Material>("UI/b");
    hidden.sceneObject().setActive(false);
    const auto sparksMat = sparks.material;
    // The last three arguments are the value, comparison and operation, read back below as 4, 8
    // and 2. The call covers particle renderers as well as images.
    UIEffectMask::Revert(&top.sceneObject(), c.newMaterial, c.checkActive, 4, 8, 2);
    EXPECT_EQ(top.material != topMat, c.newMaterial);
    EXPECT_EQ(sparks.material != sparksMat, c.newMaterial);
    for (const auto& m : {top.material, sparks.material}) {
      EXPECT_EQ(prop(m, "_Stencil"), 4);
      EXPECT_EQ(prop(m, "_StencilComp"), 8);
      EXPECT_EQ(prop(m, "_StencilOp"), 2);
    }
    EXPECT_EQ(hidden.material->hasProperty("_Stencil"), !c.checkActive);
    top.sceneObject().destroy();
    step(1);
  }
}

TEST_F(StencilMaskTest, WeakEffectRemovesOrDisablesOutlinesAndShadows) {
  const engine::Color grey{0.5f, 0.5f, 0.5f, 1};
  for (bool onlyDisable : {false, true}) {
    SCOPED_TRACE(onlyDisable ? "only disable" : "remove");
    Image& root = image("Root", {10, 10});
    root.sceneObject().addComponent<engine::Outline>();
    Image& weak = image("Weak", {10, 10}, {}, &root.sceneObject());
    weak.sceneObject().addComponent<engine::Outline>();
    weak.sceneObject().addComponent<engine::Shadow>();
    auto& mark = weak.sceneObject().addComponent<UIEffectWeak>();
    // Preserve is on by default and would keep this node's effects, as it does on Kept. The colour
    // change applies to the marked node; Root has no mark and stays white.
    mark.Preserve = false;
    mark.WeakColor = grey;
    Image& kept = image("Kept", {10, 10}, {}, &root.sceneObject());
    kept.sceneObject().addComponent<engine::Shadow>();
    kept.sceneObject().addComponent<UIEffectWeak>();  // Preserve by default
    // Below hangs under the preserved node and still loses its outline, so Preserve covers a
    // node's own effects and not its subtree.
    Image& below = image("Below", {10, 10}, {}, &kept.sceneObject());
    below.sceneObject().addComponent<engine::Outline>();
    kept.sceneObject().setActive(false);  // inactive nodes are visited too
    UIEffectBatch::WeakEffect(&root.sceneObject(), onlyDisable);
    EXPECT_EQ(weak.color(), grey);
    EXPECT_EQ(root.color(), (engine::Color{1, 1, 1, 1}));
    for (Image* i : {&root, &weak, &below}) {
      // Asking for Shadow finds outlines as well: Root and Below carry nothing but an Outline, and
      // the list must not be empty for them when effects are just disabled. Without that assertion
      // the loop could pass by checking nothing.
      auto effects = i->sceneObject().getComponents<engine::Shadow>();
      if (onlyDisable) {
        ASSERT_FALSE(effects.empty()) << i->sceneObject().name();
        for (auto* e : effects) EXPECT_FALSE(e->enabled()) << i->sceneObject().name();
      } else {
        EXPECT_TRUE(effects.empty()) << i->sceneObject().name();
      }
    }
    ASSERT_NE(kept.sceneObject().getComponent<engine::Shadow>(), nullptr);
    EXPECT_TRUE(kept.sceneObject().getComponent<engine::Shadow>()->enabled());
    // The text form touches the node's own effects only.
    Image& label = image("Label", {10, 10});
    label.sceneObject().addComponent<engine::Shadow>();
    Image& under = image("Under", {10, 10}, {}, &label.sceneObject());
    under.sceneObject().addComponent<engine::Outline>();
    UIEffectBatch::WeakTextEffect(&label.sceneObject(), onlyDisable);
    auto* own = label.sceneObject().getComponent<engine::Shadow>();
    EXPECT_EQ(own == nullptr, !onlyDisable);
    if (own) {
      EXPECT_FALSE(own->enabled());
    }
    EXPECT_TRUE(under.sceneObject().getComponent<engine::Outline>()->enabled());
    root.sceneObject().destroy();
    label.sceneObject().destroy();
    step(1);
  }
}

}  // namespace
}  // namespace morvane
