/*
 * Walks the nodes below a component and rewrites their materials and sorting order, so that they
 * are drawn against the stencil value a mask writes. UIEffectBatch does the walk, remembers
 * handled nodes in its pools and walks again when the number of active nodes changes. UIEffectMask
 * brings its own replacement step, which puts stencil values on the children, and adds a mask
 * material and an unmask sibling. MaskShared holds the shader replacements and the count of
 * top-level masks for all of them. creationHook has to run before firstEnableHook, because
 * updateMask writes to the material made there.
 */
#include "src/effects/stencil_mask.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/render/particle_renderer.h"
#include "engine/scene.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/mesh_effects.h"
#include "engine/ui/ui_element.h"
#include "src/effects/mask_stencil.h"
#include "src/util/number_text.h"

namespace morvane::effects {

using engine::Graphic;
using engine::Material;
using engine::Renderer;
using engine::SceneObject;

namespace {
// The shader a graphic or renderer draws with (the default one without a material).
std::string shaderOf(const std::shared_ptr<Material>& material) {
  return material ? material->shader() : std::string(kDefaultUiShader);
}

Material materialOrDefault(const std::shared_ptr<Material>& material) {
  return material ? *material : Material(kDefaultUiShader);
}

// Shaders are found by name: the lookup gives the shader of that name.
void setShaderByName(Material& material, const std::string& name) {
  material.setShader(name);
}

void weakenEffects(SceneObject& node, bool onlyDisable) {
  for (engine::Shadow* effect : node.getComponents<engine::Shadow>()) {
    if (onlyDisable)
      effect->setEnabled(false);
    else
      effect->destroy();
  }
}

// Preserve protects only the node that carries it; the children are still walked. The colour
// changes only on nodes with a UIEffectWeak, while shadows are weakened on nodes without one as
// well.
void weakenTree(SceneObject& node, bool onlyDisable) {
  auto* weak = node.getComponent<UIEffectWeak>();
  if (!(weak && weak->Preserve)) {
    if (weak)
      if (auto* graphic = node.getComponent<Graphic>()) graphic->setColor(weak->WeakColor);
    weakenEffects(node, onlyDisable);
  }
  for (std::size_t i = 0; i < node.childCount(); ++i) weakenTree(node.child(i), onlyDisable);
}

// An inactive node hides its whole subtree from the count: a root with one active child and one
// inactive child that has three of its own gives 2.
int activeNodesFrom(const SceneObject& node) {
  if (!node.activeSelf()) return 0;
  int count = 1;
  for (std::size_t i = 0; i < node.childCount(); ++i) count += activeNodesFrom(node.child(i));
  return count;
}

void revertOne(const std::shared_ptr<Material>& current, bool newMaterial, float value, float comp,
               float op, std::shared_ptr<Material>& slot) {
  // Callers pass the same pointer as current and slot, so the copy is made before slot is
  // replaced. Without newMaterial the existing material is changed in place, for everything that
  // shares it; a null one gets a fresh default, so slot is set below.
  if (newMaterial || !current) slot = std::make_shared<Material>(materialOrDefault(current));
  slot->setFloat("_Stencil", value);
  slot->setFloat("_StencilComp", comp);
  slot->setFloat("_StencilOp", op);
}

void revertTree(SceneObject& node, bool newMaterial, bool checkActive, float value, float comp,
                float op) {
  if (checkActive && !node.activeInHierarchy()) return;
  if (auto* r = node.getComponent<Renderer>())
    revertOne(r->material, newMaterial, value, comp, op, r->material);
  if (auto* g = node.getComponent<Graphic>())
    revertOne(g->material, newMaterial, value, comp, op, g->material);
  for (std::size_t i = 0; i < node.childCount(); ++i)
    revertTree(node.child(i), newMaterial, checkActive, value, comp, op);
}
}  // namespace

bool NodeSet::contains(const SceneObject& node) const {
  // The address alone is not enough: a new node may be given the address of a destroyed one. The
  // stored Ref then no longer yields this node, and the new one counts as not yet seen.
  auto found = nodes_.find(&node);
  return found != nodes_.end() && found->second.get() == &node;
}

void NodeSet::insert(SceneObject& node) {
  nodes_[&node] = engine::Ref<SceneObject>(node);
}

void NodeSet::prune() {
  std::erase_if(nodes_, [](const auto& entry) { return !entry.second.alive(); });
}

MaskShared& MaskShared::instance() {
  static MaskShared shared;
  return shared;
}

// --- UIEffectBatch ---

void UIEffectBatch::SetReplaceShader(const std::string& shader, const std::string& replacement) {
  MaskShared::instance().replaceShader[shader] = replacement;
}

const std::string* UIEffectBatch::mappedShader(const std::string& shader) {
  const auto& map = MaskShared::instance().replaceShader;
  auto found = map.find(shader);
  return found == map.end() ? nullptr : &found->second;
}

void UIEffectBatch::WeakEffect(SceneObject* root, bool onlyDisable) {
  if (root) weakenTree(*root, onlyDisable);
}

void UIEffectBatch::WeakTextEffect(SceneObject* node, bool onlyDisable) {
  if (node) weakenEffects(*node, onlyDisable);
}

void UIEffectBatch::onEnable() {
  // Later enables do nothing here. restartSetUp reads the same flag to tell whether the
  // first-enable work has to be repeated or is still to come.
  if (firstEnabled_) return;
  firstEnabled_ = true;
  firstEnableHook();
}

// The walk passes over nodes already in batchedPool, so they keep their earlier order until the
// pool is cleared, as ReBatchChildren does.
void UIEffectBatch::SetSortingOrder(int base, int offset) {
  baseOrder = base;
  offsetOrder = offset;
  recurReplaceEffect(sceneObject());
}

void UIEffectBatch::BatchChildren() {
  recurReplaceEffect(sceneObject());
}

void UIEffectBatch::ReBatchChildren() {
  batchedPool.clear();
  conflictedPool.clear();
  BatchChildren();
}

int UIEffectBatch::countActiveNodes() const {
  return activeNodesFrom(sceneObject());
}

void UIEffectBatch::perFrameHook() {
  const int count = countActiveNodes();
  if (count == m_nChildrenRecur) return;
  // Nodes come and go (particles, list items): the pools keep only living ones.
  batchedPool.prune();
  conflictedPool.prune();
  BatchChildren();
  // This is the count from before the walk: if the walk itself adds active nodes, the next frame
  // sees a difference and walks again.
  m_nChildrenRecur = count;
}

bool UIEffectBatch::conflicted(const SceneObject& node) const {
  return &node != &sceneObject() &&
         (node.getComponent<UIEffectBatch>() || node.getComponent<MaskStencil>());
}

void UIEffectBatch::recurReplaceEffect(SceneObject& node) {
  // Inactive nodes are passed over without entering the pool, so a later walk handles them once
  // they are active.
  const bool batched = !node.activeInHierarchy() || batchedPool.contains(node);
  bool isConflicted = false;
  if (!batched) {
    batchedPool.insert(node);
    // A node with a batch or stencil component of its own is still handled itself, but its
    // children are left to it. The second pool remembers this for later walks, in which the node
    // is already batched and is not tested again.
    if (conflicted(node)) {
      conflictedPool.insert(node);
      isConflicted = true;
    }
    bool walkOn = true;
    if (auto* renderer = node.getComponent<Renderer>()) {
      renderer->sortingOrder = baseOrder + offsetOrder;
      walkOn = replaceChildrenMaterial(*renderer);
    } else if (auto* graphic = node.getComponent<Graphic>()) {
      walkOn = replaceChildrenMaterial(*graphic);
    }
    // The replacement returns false when it has dealt with the subtree itself or wants it left
    // alone.
    if (!walkOn) return;
  } else {
    isConflicted = conflictedPool.contains(node);
  }
  if (isConflicted) return;
  // By index: a handler may add nodes (an unmask beside a nested mask).
  for (std::size_t i = 0; i < node.childCount(); ++i) recurReplaceEffect(node.child(i));
}

bool UIEffectBatch::replaceChildrenMaterial(Renderer& renderer) {
  // A renderer without a material gets a default one, so that there is a shader name to look up.
  if (!renderer.material) renderer.material = std::make_shared<Material>(kDefaultUiShader);
  return replaceChildrenMaterial(*renderer.material);
}

bool UIEffectBatch::replaceChildrenMaterial(Graphic& graphic) {
  if (!graphic.material) return true;  // the default material is left alone
  return replaceChildrenMaterial(*graphic.material);
}

bool UIEffectBatch::replaceChildrenMaterial(Material& material) {
  if (const std::string* mapped = mappedShader(material.shader())) {
    setShaderByName(material, *mapped);
    afterReplaceMaterial(material);
  } else {
    setShaderByName(material, material.shader());
  }
  return true;
}

// --- UIEffectMask ---

engine::UIElement* UIEffectMask::uiElement() const {
  return sceneObject().getComponent<engine::UIElement>();
}

void UIEffectMask::creationHook() {
  auto* graphic = sceneObject().getComponent<Graphic>();
  // Without a graphic there is no mask material, and updateMask and resetMaterial then skip their
  // writes to it.
  if (!graphic) return;
  m_maskGraphicMat =
      std::make_shared<Material>(clipAlpha ? kMaskBottomClipShader : kMaskBottomShader);
  m_maskGraphicMat->setFloat("_StencilComp", 1);
  m_maskGraphicMat->setFloat("_StencilOpFail", 2);
  graphic->material = m_maskGraphicMat;
}

void UIEffectMask::firstEnableHook() {
  // In manual mode nothing is computed here: the values come from SetMaskParam, which also starts
  // the batching.
  if (stopBatch) {
    isRoot = false;
    return;
  }
  createUnmask();
  auto& shared = MaskShared::instance();
  if (shared.accuStencilIDBit < kMaxStencilDepth) {
    // A top-level root mask holds a bit; masks inside it take theirs by depth.
    if (isRoot && !counted_ && !hasMaskAncestor()) {
      ++shared.accuStencilIDBit;
      // Pairs the increment with one decrement: onDestroy, setMaskValues and restartSetUp give the
      // place back only while this is set.
      counted_ = true;
    }
    m_stencilDepth = computeDepth();
    // Sets one bit for each level: depth 1 gives 1, depth 2 gives 3 and depth 3 gives 7.
    m_stencilID = static_cast<float>(std::pow(2.0, m_stencilDepth) - 1);
    updateMask();
  } else {
    engine::EngineLog::instance().warning("Too Much Effect Mask");
  }
  BatchChildren();
}

bool UIEffectMask::hasMaskAncestor() const {
  for (SceneObject* up = sceneObject().parent(); up; up = up->parent())
    if (up->getComponent<UIEffectMask>()) return true;
  return false;
}

int UIEffectMask::computeDepth() const {
  // The mask itself is level 1 and each mask among its ancestors adds one, so a mask inside two
  // others has depth 3.
  int depth = 1;
  auto& log = engine::EngineLog::instance();
  for (SceneObject* up = sceneObject().parent(); up; up = up->parent()) {
    if (up->getComponent<UIEffectMask>()) {
      ++depth;
      log.log(sceneObject().name() + " got a mask parent " + up->name() + " depth add to " +
              std::to_string(depth));
    }
    if (depth > kMaxStencilDepth) log.error("Depth Cannot Over 8 !!!");
  }
  return depth;
}

void UIEffectMask::updateMask() {
  if (!enableMask || !m_maskGraphicMat) return;
  Material& m = *m_maskGraphicMat;
  m.setFloat("_StencilComp", m_stencilComp);
  m.setFloat("_StencilOp", m_stencilOp);
  m.setFloat("_Stencil", m_stencilID);
  float writeMask = m_writeMask;
  // At depth 3 the ID is 7 and the write mask 4, so the mask writes only its own bit and keeps
  // those of the masks around it, while the read mask 7 compares all three. At depth 1 both are 1.
  // Manual mode keeps the write mask it was given.
  if (!stopBatch)
    writeMask =
        m_stencilDepth <= 1 ? m_stencilID : static_cast<float>(std::pow(2.0, m_stencilDepth - 1));
  m.setFloat("_StencilWriteMask", writeMask);
  m.setFloat("_StencilReadMask", m_stencilID);
  if (clipAlpha) m.setFloat("_UseUIAlphaClip", 1);
}

void UIEffectMask::createUnmask() {
  if (!isRoot || m_unmaskGraphic) return;
  SceneObject& mask = sceneObject();
  // A template is built loose and then placed: the unmask waits for the mask's parent.
  unmaskPending_ = mask.parent() == nullptr;
  // perFrameHook calls again once the mask has a parent.
  if (unmaskPending_) return;
  auto* element = mask.getComponent<engine::UIElement>();
  SceneObject& unmask = mask.scene().create(mask.name() + "_unmask", mask.parent());
  // The unmask is a sibling right after the mask and takes over its placement and sprite, so that
  // it covers the same shape.
  unmask.setSiblingIndex(mask.siblingIndex() + 1);
  auto& e = unmask.addComponent<engine::UIElement>();
  unmask.localScale = mask.localScale;
  unmask.localRotation = mask.localRotation;
  if (element) {
    e.setAnchorMin(element->anchorMin());
    e.setAnchorMax(element->anchorMax());
    e.setPivot(element->pivot());
    e.setSizeDelta(element->sizeDelta());
    e.setAnchoredPosition(element->anchoredPosition());
  }
  unmask.localPosition = mask.localPosition;  // same parent: the world position too
  auto& image = unmask.addComponent<engine::Image>();
  if (auto* maskImage = mask.getComponent<engine::Image>()) {
    image.sprite = maskImage->sprite;
    image.type = maskImage->type;
  }
  // It lies over the mask's area and must not take pointer events from what is there.
  image.raycastTarget = false;
  auto material = std::make_shared<Material>(kMaskBottomShader);
  material->setFloat("_Stencil", 0);
  material->setFloat("_StencilComp", 8);
  material->setFloat("_StencilOp", 1);
  material->setFloat("_ColorMask", 0);
  image.material = std::move(material);
  // Stored before the next two calls, because both reach the unmask through this reference.
  m_unmaskGraphic = engine::Ref<SceneObject>(unmask);
  sortUnmask();
  refreshUnmask();
}

void UIEffectMask::sortUnmask() {
  SceneObject* unmask = m_unmaskGraphic.get();
  if (!unmask) return;
  auto* order = unmask->getComponent<engine::Canvas>();
  // Without a positive offset the unmask needs no canvas of its own. With base 10 and offset 3 it
  // gets order 15, above the 13 that the walk gives to renderers.
  if (offsetOrder <= 0) {
    if (order) order->destroy();
    return;
  }
  if (!order) order = &unmask->addComponent<engine::Canvas>();
  order->overrideSorting = true;
  order->sortingOrder = baseOrder + offsetOrder + 2;
}

void UIEffectMask::refreshUnmask() {
  if (SceneObject* unmask = m_unmaskGraphic.get())
    unmask->setActive(isActiveAndEnabled() && enableUnmask);
}

void UIEffectMask::EnableUnmask(bool enable) {
  enableUnmask = enable;
  refreshUnmask();
}

void UIEffectMask::onEnable() {
  // The base call comes first because on the first enable it may create the unmask that is
  // refreshed next.
  UIEffectBatch::onEnable();
  refreshUnmask();
}

void UIEffectMask::onDisable() {
  refreshUnmask();
}

void UIEffectMask::onDestroy() {
  if (isRoot && counted_) {
    --MaskShared::instance().accuStencilIDBit;
    counted_ = false;
  }
  // The unmask is a sibling, not a child, so it would outlive the mask if it were not destroyed
  // here.
  if (SceneObject* unmask = m_unmaskGraphic.get()) unmask->destroy();
}

void UIEffectMask::perFrameHook() {
  if (unmaskPending_ && sceneObject().parent()) createUnmask();
  // In manual mode the mask batches only when told to.
  if (!stopBatch) UIEffectBatch::perFrameHook();
}

bool UIEffectMask::replaceChildrenMaterial(Renderer& renderer) {
  const std::string shader = shaderOf(renderer.material);
  // A mapped shader is changed in the material the renderer already has; otherwise the renderer
  // gets a copy, so the original material stays free of stencil values. Both then receive the
  // mask's values.
  if (const std::string* mapped = mappedShader(shader)) {
    if (!renderer.material) renderer.material = std::make_shared<Material>(shader);
    setShaderByName(*renderer.material, *mapped);
  } else {
    renderer.material = getMaterial(shader, materialOrDefault(renderer.material));
  }
  afterReplaceMaterial(*renderer.material);
  return true;
}

bool UIEffectMask::replaceChildrenMaterial(Graphic& graphic) {
  SceneObject& node = graphic.sceneObject();
  // The mask's own graphic keeps the material from creationHook; its children are still walked.
  if (&node == &sceneObject()) return true;
  if (auto* stencil = node.getComponent<MaskStencil>()) {
    // Hands over the next bit up: with ID 1 the call is SetStencil(3, 2), with ID 3 it is
    // SetStencil(7, 4).
    stencil->SetStencil(m_stencilID * 2 + 1, m_stencilID + 1);
    additionalStencilBit.insert("MaskStencil");
    return false;
  }
  if (auto* child = node.getComponent<UIEffectMask>()) {
    // A manual child keeps the values it got through SetMaskParam.
    if (child->stopBatch) return false;
    const int bits = static_cast<int>(additionalStencilBit.size()) + 1;
    // With ID 1 and nothing in additionalStencilBit this is (2 << 1) - 1 = 3. If a MaskStencil has
    // already been met there is one more bit, and (2 << 2) - 1 = 7 keeps the nested mask off the
    // bit that one uses.
    const int value = ((static_cast<int>(m_stencilID) + 1) << bits) - 1;
    // The child walks its own subtree again with the new value, so this walk stops at it.
    child->resetMaterial(static_cast<float>(value));
    return false;
  }
  const std::string shader = shaderOf(graphic.material);
  if (const std::string* mapped = mappedShader(shader)) {
    if (!graphic.material) graphic.material = std::make_shared<Material>(shader);
    setShaderByName(*graphic.material, *mapped);
  } else {
    graphic.material = getMaterial(shader, materialOrDefault(graphic.material));
    setShaderByName(*graphic.material, graphic.material->shader());
  }
  afterReplaceMaterial(*graphic.material);
  return true;
}

bool UIEffectMask::replaceChildrenMaterial(Material& material) {
  if (const std::string* mapped = mappedShader(material.shader())) {
    setShaderByName(material, *mapped);
    afterReplaceMaterial(material);
  }
  return true;
}

void UIEffectMask::afterReplaceMaterial(Material& material) {
  if (!enableMask) return;
  const bool manual = stopBatch;
  material.setFloat("_Stencil", manual ? m_childStencilID : m_stencilID);
  material.setFloat("_StencilComp", manual ? m_childStencilComp : m_stencilComp);
  material.setFloat("_StencilOp", m_stencilOp);
  // Children test the stencil but must not change it, or later siblings would be compared with a
  // spoiled value.
  material.setFloat("_StencilWriteMask", 0);
  material.setFloat("_StencilReadMask", manual ? m_ChildReadMask : m_stencilID);
}

std::shared_ptr<Material> UIEffectMask::getMaterial(const std::string& shader,
                                                    const Material& source) {
  if (!useSharedMat) return std::make_shared<Material>(source);
  // The first material seen with a shader is copied, and later ones with the same shader name
  // share that copy, including its other properties. restartSetUp empties the cache.
  auto& slot = dict_replaceMat[shader];
  if (!slot) slot = std::make_shared<Material>(source);
  return slot;
}

void UIEffectMask::resetMaterial(float value) {
  if (!enableMask) return;
  m_stencilID = value;
  if (m_maskGraphicMat) {
    m_maskGraphicMat->setFloat("_Stencil", value);
    // Keeps only the highest bit of the value: 7 gives (7 + 1) * 0.5 = 4.
    m_maskGraphicMat->setFloat("_StencilReadMask", (value + 1) * 0.5f);
    m_maskGraphicMat->setFloat("_StencilWriteMask", (value + 1) * 0.5f);
  }
  // Children already handled carry the old ID, so they have to be visited again.
  batchedPool.clear();
  BatchChildren();
}

void UIEffectMask::setMaskValues(float stencilID, float comp, float op, float writeMask,
                                 bool stop) {
  // Manual mode is entered here and not left again by passing false. The mask gives back its place
  // in the shared count, and the log shows the ID from before it is overwritten.
  if (stop && !stopBatch) {
    isRoot = false;
    stopBatch = true;
    if (counted_) {
      --MaskShared::instance().accuStencilIDBit;
      counted_ = false;
    }
    engine::EngineLog::instance().log("SetMaskParam StencilID " + floatToText(m_stencilID) +
                                      " name : " + sceneObject().name());
  }
  m_stencilID = stencilID;
  m_stencilComp = comp;
  m_stencilOp = op;
  m_writeMask = writeMask;
}

void UIEffectMask::SetMaskParam(float stencilID, float comp, float op, float writeMask,
                                float /*readMask*/, bool stop) {
  // The children get the mask's own ID and comparison, with the ID as their read mask too.
  SetMaskParam(stencilID, comp, op, writeMask, 0, stencilID, comp, stencilID, stop);
}

void UIEffectMask::SetMaskParam(float stencilID, float comp, float op, float writeMask,
                                float /*readMask*/, float childStencilID, float childComp,
                                float childReadMask, bool stop) {
  // All values are stored before updateMask and BatchChildren, which read them. The mask's read
  // mask is not taken from the caller because updateMask uses the stencil ID for it.
  setMaskValues(stencilID, comp, op, writeMask, stop);
  m_childStencilID = childStencilID;
  m_childStencilComp = childComp;
  m_ChildReadMask = childReadMask;
  batchedPool.clear();
  updateMask();
  BatchChildren();
}

void UIEffectMask::Revert(SceneObject* node, bool newMaterial, bool checkActive, float value,
                          float comp, float op) {
  if (node) revertTree(*node, newMaterial, checkActive, value, comp, op);
}

void UIEffectMask::restartSetUp() {
  // The unmask stays (found by name in the same frame) unless the mask no longer makes one.
  if (stopBatch || !isRoot) {
    if (SceneObject* unmask = m_unmaskGraphic.get()) unmask->destroy();
    m_unmaskGraphic = {};
  }
  unmaskPending_ = false;
  sortUnmask();
  // The place is given back before firstEnableHook, which takes a new one if the mask is still a
  // top-level root.
  if (counted_) {
    --MaskShared::instance().accuStencilIDBit;
    counted_ = false;
  }
  batchedPool.clear();
  conflictedPool.clear();
  dict_replaceMat.clear();
  creationHook();
  // If the component has not been enabled yet, onEnable does this step later.
  if (firstEnabled_) firstEnableHook();
}

}  // namespace morvane::effects
