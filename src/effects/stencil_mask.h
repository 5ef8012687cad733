#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/assets/material.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene_object.h"
#include "engine/tracked.h"

namespace morvane::engine {
class Graphic;
class Renderer;
class UIElement;
}  // namespace morvane::engine

namespace morvane::effects {

// Shaders the masks draw with; the content's shaders implement the stencil properties.
inline constexpr const char* kMaskBottomShader = "UI/stencil_mask_bottom";
inline constexpr const char* kMaskBottomClipShader = "UI/stencil_mask_bottom_clip";
inline constexpr const char* kMaskPieceShader = "UI/stencil_mask_etc1";
// The shader of a graphic or renderer that has no material of its own.
inline constexpr const char* kDefaultUiShader = "UI/Default";
// Stencil levels: one bit per nesting level.
inline constexpr int kMaxStencilDepth = 8;

// Scene objects seen by a walk. Held by handle, so a destroyed node never matches a new one
// that happens to take its address.
class NodeSet {
 public:
  bool contains(const engine::SceneObject& node) const;
  void insert(engine::SceneObject& node);
  void clear() { nodes_.clear(); }
  // Forgets destroyed nodes.
  void prune();
  std::size_t size() const { return nodes_.size(); }

 private:
  std::map<const engine::SceneObject*, engine::Ref<engine::SceneObject>> nodes_;
};

// What every batch and mask shares in the process: the shader name map and the count of
// stencil bits taken by root masks.
struct MaskShared {
  std::map<std::string, std::string> replaceShader;  // s_DictReplaceShader
  int accuStencilIDBit = 0;                          // S_AccuStencilIDBit
  static MaskShared& instance();
  void reset() { *this = MaskShared{}; }
};

// Walks a UI subtree: renderers get the draw order baseOrder + offsetOrder, and materials whose
// shader is in the replacement map get the mapped shader. Re-walks (new nodes only) when the
// number of active nodes below it changes.
class UIEffectBatch : public engine::Component {
 public:
  UIEffectBatch() : Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "UIEffectBatch"; }

  int baseOrder = 0;
  int offsetOrder = 1;
  int m_nChildrenRecur = 0;
  NodeSet batchedPool;
  NodeSet conflictedPool;

  static void SetReplaceShader(const std::string& shader, const std::string& replacement);
  // Reduces effects below root: marked nodes take their weak colour, outlines and shadows are
  // disabled (onlyDisable) or removed.
  static void WeakEffect(engine::SceneObject* root, bool onlyDisable);
  // The same for one text node's own outline and shadow.
  static void WeakTextEffect(engine::SceneObject* node, bool onlyDisable);
  // Particles keep their effects.
  static void WeakParticle(engine::SceneObject* /*node*/) {}

  void SetSortingOrder(int base, int offset);
  virtual void BatchChildren();
  virtual void ReBatchChildren();
  void ResetData() { m_nChildrenRecur = 0; }
  // The number of active nodes from this one down (an inactive node hides its subtree).
  int countActiveNodes() const;

 protected:
  void onCreate() override { creationHook(); }
  void onEnable() override;
  void onUpdate() override { perFrameHook(); }

  virtual void creationHook() {}
  virtual void firstEnableHook() { BatchChildren(); }
  virtual bool replaceChildrenMaterial(engine::Renderer& renderer);
  virtual bool replaceChildrenMaterial(engine::Graphic& graphic);
  virtual bool replaceChildrenMaterial(engine::Material& material);
  virtual void afterReplaceMaterial(engine::Material& /*material*/) {}
  virtual bool conflicted(const engine::SceneObject& node) const;
  virtual void perFrameHook();

  void recurReplaceEffect(engine::SceneObject& node);
  // The mapped shader for a name, if any.
  static const std::string* mappedShader(const std::string& shader);
  bool firstEnabled_ = false;
};

// A stencil mask: its graphic writes one stencil bit per nesting level, everything below it gets
// a material that draws only where the bits of its masks are set, and an "unmask" copy beside it
// clears the stencil again after its subtree.
class UIEffectMask : public UIEffectBatch {
 public:
  std::string typeName() const override { return "UIEffectMask"; }

  bool useSharedMat = true;
  bool stopBatch = false;
  bool enableMask = true;
  bool clipAlpha = false;
  bool isRoot = true;
  bool enableUnmask = true;
  int m_stencilDepth = 1;
  float m_stencilID = 0;
  float m_stencilComp = 3;
  float m_stencilOp = 0;
  float m_writeMask = 255;
  float m_childStencilID = 0;
  float m_childStencilComp = 3;
  float m_ChildReadMask = 255;
  std::shared_ptr<engine::Material> m_maskGraphicMat;
  engine::Ref<engine::SceneObject> m_unmaskGraphic;
  std::map<std::string, std::shared_ptr<engine::Material>> dict_replaceMat;
  std::set<std::string> additionalStencilBit;

  static int AccuStencilID() { return MaskShared::instance().accuStencilIDBit; }
  float StencilID() const { return m_stencilID; }
  void SetStencilID(float value) { m_stencilID = value; }
  void EnableUnmask(bool enable);
  void SetMaskParam(float stencilID, float comp, float op, float writeMask, float readMask,
                    bool stop);
  void SetMaskParam(float stencilID, float comp, float op, float writeMask, float readMask,
                    float childStencilID, float childComp, float childReadMask, bool stop);
  // Writes the stencil test into every renderer and graphic from node down.
  static void Revert(engine::SceneObject* node, bool newMaterial, bool checkActive, float value,
                     float comp, float op);
  void resetMaterial(float value);
  engine::UIElement* uiElement() const;
  // Runs the set-up again with the fields as they are now (a template sets them after the
  // component is added).
  void restartSetUp();

 protected:
  void creationHook() override;
  void firstEnableHook() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;
  void perFrameHook() override;
  bool replaceChildrenMaterial(engine::Renderer& renderer) override;
  bool replaceChildrenMaterial(engine::Graphic& graphic) override;
  bool replaceChildrenMaterial(engine::Material& material) override;
  void afterReplaceMaterial(engine::Material& material) override;

 private:
  void createUnmask();
  void refreshUnmask();
  void sortUnmask();
  int computeDepth() const;
  bool hasMaskAncestor() const;
  void updateMask();
  void setMaskValues(float stencilID, float comp, float op, float writeMask, bool stop);
  std::shared_ptr<engine::Material> getMaterial(const std::string& shader,
                                                const engine::Material& source);
  bool counted_ = false;        // this mask holds one of the stencil bits
  bool unmaskPending_ = false;  // set up without a parent: the unmask comes once it has one
};

// Tells UIEffectBatch.WeakEffect how to treat its node.
class UIEffectWeak : public engine::Component {
 public:
  UIEffectWeak() : Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "UIEffectWeak"; }
  bool Preserve = true;
  engine::Color WeakColor{1, 1, 1, 1};
};

}  // namespace morvane::effects
