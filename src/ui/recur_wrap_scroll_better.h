#pragma once

#include <map>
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

// The item component of a multi-kind list's view: its kind, the entry it shows, and the fill
// function called with (view object, entry index, kind key) when that entry changes.
class RecurWrapScrollItemBetter : public engine::Component {
 public:
  RecurWrapScrollItemBetter() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "RecurWrapScrollItemBetter"; }

  int listparam = -1;
  std::string listparam_str;
  bool fitView = false;
  luabind::LuaFunction updateFunc;

  void SetUpdateFunc(luabind::LuaFunction func);
  // Shows the view; fills it when the entry changes.
  void UpdateInList(int index);
  void ExeUpdate();

 protected:
  void onDestroy() override;

 private:
  void fill();
};

// One entry of a multi-kind list: its kind and where it starts and ends from the content's start.
struct EltSetting {
  std::string EKey;
  engine::Vec2 SPos, EPos;
};

// A recycling list of entries of several kinds, each kind with its own template, size and pool
// of views. Scripts build the entry sequence with AddListElt (start on the first, finish on the
// last); views are matched to visible entries by kind.
class RecurWrapScrollBetter : public LiteScrollBetter {
 public:
  std::string typeName() const override { return "RecurWrapScrollBetter"; }

  float fSpacing = 0, fLeftOffset = 0, fRightOffset = 0, fTopOffset = 0, fBottomOffset = 0;
  std::map<std::string, std::vector<engine::Ref<RecurWrapScrollItemBetter>>> dict_recurElts;
  std::vector<engine::Ref<RecurWrapScrollItemBetter>> list_recurElts;
  std::vector<EltSetting> list_settings;
  std::map<std::string, engine::Vec2> dict_eltSize;
  engine::Vec2 contentSize{1, 1};
  int m_minIndex = -1, m_maxIndex = -1;
  luabind::LuaFunction maxIndexChangeFunc;
  float indexTarget = -1;
  float indexTargetSymbol = 1;
  luabind::LuaFunction indexReachFunc;

  void AddRecurElt(std::shared_ptr<const engine::SceneTemplate> elt, const std::string& key,
                   bool fitView = true, int cacheCount = 1);
  void AddListElt(const std::string& key, bool start = false, bool finish = false);
  void AddListEltCustom(const std::string& key, engine::Vec2 size, bool start = false,
                        bool finish = false);
  void Clear();
  RecurWrapScrollItemBetter* RecurItem(int idx) const;
  void ResetNormalArea(bool force = false);
  void ResizeContent(bool force, bool extend);
  void ScrollToIndex(float fIndex, float duration = 0, bool forceUpdate = false);
  void UpdateItemPos(bool init = false, bool forceUpdate = false, bool onlyPos = false) override;
  void SetMaxIndexChangeFunc(luabind::LuaFunction func);
  void StartReachIndexChangeMonitor(luabind::LuaFunction func, float tIndex, float symbol);
  void syncContentPosition(float x, float y) override;

  int ScrollCount() const { return static_cast<int>(list_settings.size()); }
  int RecurCount() const { return static_cast<int>(list_recurElts.size()); }

 protected:
  void onDestroy() override;

 private:
  struct Kind {
    std::string key;
    std::shared_ptr<const engine::SceneTemplate> elt;
  };
  RecurWrapScrollItemBetter* newItem(const Kind& kind);
  bool fitInView(const Kind& kind);
  engine::Vec2 calcEltSize(const std::string& key, engine::Vec2 customSize, bool start, bool finish,
                           bool custom) const;
  void appendEntry(const std::string& key, engine::Vec2 size, bool custom, bool start, bool finish);
  void place(RecurWrapScrollItemBetter& view, int index) const;
  engine::Vec2 kindSize(const std::string& key) const;
  float axis(engine::Vec2 v) const { return vertical ? v.y : v.x; }
  void checkReach();

  std::vector<Kind> kinds_;  // in registration order
};

}  // namespace morvane
