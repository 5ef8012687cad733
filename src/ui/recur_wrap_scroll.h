#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/template/scene_template.h"
#include "engine/tracked.h"
#include "luabind/ref.h"
#include "src/ui/lite_scroll.h"

namespace morvane {

// The item component of a recycling list's view: remembers which entry the view shows and calls
// the script's fill function (view object, entry index) when that changes.
class RecurWrapScrollItem : public engine::Component {
 public:
  RecurWrapScrollItem() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "RecurWrapScrollItem"; }

  int listparam = -1;
  luabind::LuaFunction updateFunc;

  void SetUpdateFunc(luabind::LuaFunction func);
  void UpdateInList(int index);
  // Fills again for the entry shown now.
  void ExeUpdate();

 protected:
  void onDestroy() override;

 private:
  void fill();
};

// Ends a reach monitor: calls its function once (no arguments), releases it, and sets the
// target to -1.
void fireReachMonitor(luabind::LuaFunction& func, float& target, const std::string& where);

// A recycling list of entries of one size: as many views as fit the viewport plus two, moved to
// entry positions and refilled through their fill functions as the list scrolls.
class RecurWrapScroll : public LiteScroll {
 public:
  std::string typeName() const override { return "RecurWrapScroll"; }

  int scrollcount = 0;
  float fSpacing = 0, fLeftOffset = 0, fRightOffset = 0, fTopOffset = 0, fBottomOffset = 0;
  std::vector<engine::Ref<RecurWrapScrollItem>> list_recurElts;
  std::shared_ptr<const engine::SceneTemplate> objElt;
  engine::Vec2 eltSize{1, 1};
  int m_minIndex = -1, m_maxIndex = -1;
  luabind::LuaFunction maxIndexChangeFunc;
  float indexTarget = -1;
  float indexTargetSymbol = 1;
  luabind::LuaFunction indexReachFunc;

  // A negative count keeps scrollcount.
  void InitWithElt(std::shared_ptr<const engine::SceneTemplate> elt, int totalCount = -1);
  void ResetNormalArea(bool extend = true, bool force = false);
  void ScrollToIndex(float fIndex, float duration = 0, bool forceUpdate = false);
  engine::SceneObject* AttachElt(const engine::SceneTemplate& elt);
  void UpdateItemPos(bool init = false, bool forceUpdate = false, bool onlyPos = false) override;
  void SetMaxIndexChangeFunc(luabind::LuaFunction func);
  void StartReachIndexChangeMonitor(luabind::LuaFunction func, float tIndex, float symbol);
  void syncContentPosition(float x, float y) override;

  int RecurCount() const { return static_cast<int>(list_recurElts.size()); }
  float pitch() const { return (vertical ? eltSize.y : eltSize.x) + fSpacing; }

 protected:
  void onDestroy() override;

 private:
  engine::Vec3 entryPosition(int index) const;
  void checkReach();
};

}  // namespace morvane
