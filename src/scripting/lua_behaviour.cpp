/*
 * Connects a scene object's life cycle, per-frame updates and button clicks to a Lua table.
 * RegisterLuaTable comes first: until it has stored a table, the life-cycle hooks call nothing in
 * Lua. After that the hooks reach the script through callTable, while AddUpdate and RemoveUpdate
 * hand the cached per-frame functions to the looper. Clicks pass through wire, which adds the
 * button listener and, for the recorded forms, stores how to undo it in buttons. onDestroy takes
 * all of this down and returns the counted bundles.
 */
#include "src/scripting/lua_behaviour.h"

#include <utility>

#include "engine/engine_log.h"
#include "engine/text_case.h"
#include "luabind/looper.h"
#include "src/diagnostics/log_writer.h"
#include "src/resources/resource_manager.h"
#include "src/scripting/lua_manager.h"

namespace morvane {

namespace {
constexpr const char* kBundleExtension = ".brik";

// Gives an empty reference for a field that is missing or not a function, so the isNil tests in
// AddUpdate and RemoveUpdate are enough.
luabind::LuaFunction functionOf(const luabind::LuaTable& table, const char* name) {
  auto f = table.function(name);
  return f.isFunction() ? f : luabind::LuaFunction();
}
}  // namespace

LuaBehaviour::~LuaBehaviour() = default;

// Looks the name up on every call, so a function the script replaces later is picked up, unlike
// the cached per-frame functions.
template <class... A>
void LuaBehaviour::callTable(const char* name, A&&... args) {
  if (luaTable.isNil()) return;
  auto f = luaTable.function(name);
  if (!f.isFunction()) return;
  // A copy: the call may destroy this component's hold on the table.
  luabind::LuaTable self = luaTable;
  f.call(self, std::forward<A>(args)...);
}

void LuaBehaviour::BindPanel(engine::SceneObject& panel, const luabind::LuaTable& table,
                             const std::string& abName, const std::string& manifestName) {
  auto& behaviour = panel.addComponent<LuaBehaviour>();
  // Awake runs inside this call, before the bundle is recorded. Passing false leaves the update
  // registration to onStart and keeps it in place while the panel is disabled.
  behaviour.RegisterLuaTable(table, false);
  behaviour.RegisterAbName(abName, manifestName);
}

void LuaBehaviour::RegisterLuaTable(luabind::LuaTable table, bool resume) {
  luaTable = std::move(table);
  resumeUpdateEnable = resume;
  if (luaTable.isNil()) return;
  // Resolved once and kept, because RemoveUpdate has to pass the looper the same functions that
  // AddUpdate gave it.
  mUpdateFunc = functionOf(luaTable, "Update");
  mFixedUpdateFunc = functionOf(luaTable, "FixedUpdate");
  mLateUpdateFunc = functionOf(luaTable, "LateUpdate");
  if (resumeUpdateEnable) AddUpdate();
  callTable("Awake", &sceneObject());
}

void LuaBehaviour::AddUpdate() {
  if (luaTable.isNil() || updateRegistered) return;
  auto* lua = luaManager();
  auto* looper = lua ? lua->GetLuaLooper() : nullptr;
  // Without a looper the flag stays false, so a later call can still register.
  if (!looper) return;
  using Phase = luabind::LuaLooper::Phase;
  if (!mUpdateFunc.isNil()) {
    updateRegistered = true;
    looper->add(Phase::Update, mUpdateFunc, luaTable);
  }
  if (!mLateUpdateFunc.isNil()) looper->add(Phase::LateUpdate, mLateUpdateFunc, luaTable);
  if (!mFixedUpdateFunc.isNil()) looper->add(Phase::FixedUpdate, mFixedUpdateFunc, luaTable);
}

void LuaBehaviour::RemoveUpdate() {
  if (luaTable.isNil()) return;
  // Cleared before the looper is looked up, so the flag resets even when there is no looper left
  // to remove from.
  updateRegistered = false;
  auto* lua = luaManager();
  auto* looper = lua ? lua->GetLuaLooper() : nullptr;
  if (!looper) return;
  using Phase = luabind::LuaLooper::Phase;
  if (!mUpdateFunc.isNil()) looper->remove(Phase::Update, mUpdateFunc, luaTable);
  if (!mLateUpdateFunc.isNil()) looper->remove(Phase::LateUpdate, mLateUpdateFunc, luaTable);
  if (!mFixedUpdateFunc.isNil()) looper->remove(Phase::FixedUpdate, mFixedUpdateFunc, luaTable);
}

void LuaBehaviour::onStart() {
  callTable("Start");
  // Registered after Start has returned, so a table without the resume flag gets no per-frame call
  // before its Start.
  if (!resumeUpdateEnable) AddUpdate();
}

void LuaBehaviour::onEnable() {
  // Only tables registered with the resume flag follow enabling and disabling; the others get
  // neither OnEnable nor OnDisable.
  if (!resumeUpdateEnable || luaTable.isNil()) return;
  AddUpdate();
  callTable("OnEnable");
}

void LuaBehaviour::onDisable() {
  if (!resumeUpdateEnable || luaTable.isNil()) return;
  RemoveUpdate();
  callTable("OnDisable");
}

void LuaBehaviour::onDestroy() {
  // Whatever the flag, nothing stays registered with the driver past this point.
  RemoveUpdate();
  // Constructed before the OnDestroy call so that its destructor runs after it: the script still
  // has its table, clicks and bundle records during OnDestroy.
  struct Finish {
    LuaBehaviour* self;
    // Runs even when OnDestroy raises a script error: the holds go either way.
    ~Finish() {
      // Dropping the references (not releasing them) lets a removal still pending in the
      // driver match its entries; the registry slots go with the last copy.
      self->mUpdateFunc = {};
      self->mLateUpdateFunc = {};
      self->mFixedUpdateFunc = {};
      self->luaTable = {};
      self->ClearClick();
      if (!self->dict_abNames.empty()) {
        if (auto* res = self->resManager()) {
          for (const auto& [name, count] : self->dict_abNames) {
            // A bundle registered twice as "UI/Shop" is held as "shop" with count 2, and is given
            // back in one call for "shop.brik" with 2.
            std::string file = name;
            if (!file.ends_with(kBundleExtension)) file += kBundleExtension;
            res->UnloadAssetBundle(file, self->dict_manifestNames[name], true, count);
          }
        } else {
          engine::EngineLog::instance().warning("LuaBehaviour on " + self->sceneObject().name() +
                                                ": no resource manager to release its bundles");
        }
        self->dict_abNames.clear();
        self->dict_manifestNames.clear();
      }
      self->stopAllTasks();
      LogWriter::LuaPrint("~" + self->sceneObject().name() + " was destroy!");
    }
  } finish{this};
  callTable("OnDestroy");
}

void LuaBehaviour::wire(engine::SceneObject* go, luabind::LuaFunction func, luabind::LuaTable table,
                        bool record) {
  if (!go || !func.isFunction()) return;
  auto* button = go->getComponent<engine::Button>();
  if (!button) return;
  // The listeners keep this handle and resolve it at click time instead of holding the raw
  // pointer.
  engine::Ref<engine::SceneObject> target(go);
  std::function<void()> listener;
  if (table.isNil()) {
    listener = [func, target] {
      // Tested on each click because RemoveClick and ClearClick release the recorded function.
      if (func.released()) return;
      func.call(target.get());
    };
  } else {
    listener = [func, table, target] {
      if (func.released()) return;
      func.call(table, target.get());
    };
  }
  if (record) {
    button->onClick.removeAllListeners();
    auto id = button->onClick.addListener(std::move(listener));
    // Detaching by id removes just this listener and leaves those SpAddClick added to the button
    // afterwards. The handle is resolved first, as the button may be gone by then.
    recordClick(go, std::move(func), [ref = engine::Ref<engine::Button>(button), id] {
      if (auto* b = ref.get()) b->onClick.removeListener(id);
    });
  } else {
    // Joins the listeners already there and leaves no record, so RemoveClick and ClearClick do not
    // touch it; a later AddClick on the same button does remove it.
    button->onClick.addListener(std::move(listener));
  }
}

void LuaBehaviour::AddClick(engine::SceneObject* go, luabind::LuaFunction func,
                            luabind::LuaTable table) {
  wire(go, std::move(func), std::move(table), true);
}

void LuaBehaviour::AddClick(engine::SceneObject* go, luabind::LuaFunction func) {
  wire(go, std::move(func), {}, true);
}

void LuaBehaviour::SpAddClick(engine::SceneObject* go, luabind::LuaFunction func) {
  wire(go, std::move(func), {}, false);
}

void LuaBehaviour::recordClick(const engine::SceneObject* go, luabind::LuaFunction func,
                               std::function<void()> detach) {
  // One record per object: a new one overwrites the old without running its detach. When wire
  // calls this, the button's earlier listeners are already removed.
  buttons[go] = RecordedClick{std::move(detach), std::move(func)};
}

void LuaBehaviour::RemoveClick(engine::SceneObject* go) {
  // The pointer serves only as a key and is not dereferenced, so an object without a record is
  // simply ignored.
  auto it = buttons.find(go);
  if (it == buttons.end()) return;
  if (it->second.detach) it->second.detach();
  it->second.func.release();
  buttons.erase(it);
}

void LuaBehaviour::ClearClick() {
  // The records are moved out first, so anything that changes buttons during a detach or release
  // cannot disturb the loop. The clear is needed because a moved-from map has unspecified
  // contents.
  auto recorded = std::move(buttons);
  buttons.clear();
  for (auto& [go, click] : recorded) {
    if (click.detach) click.detach();
    click.func.release();
  }
}

void LuaBehaviour::RegisterAbName(const std::string& abName, const std::string& manifestName) {
  std::string key = engine::toLowerAscii(abName);
  // Keeps only the part after the last slash, so "UI/Panels/Shop" is counted under "shop". For
  // repeated names the count grows and the latest manifest name wins.
  if (auto slash = key.rfind('/'); slash != std::string::npos) key = key.substr(slash + 1);
  ++dict_abNames[key];
  dict_manifestNames[key] = manifestName;
}

void LuaBehaviour::UnregisterAbName(const std::string& abName) {
  auto it = dict_abNames.find(engine::toLowerAscii(abName));
  if (it != dict_abNames.end()) --it->second;
}

void LuaBehaviour::OnClick() {
  callTable("OnClick");
}

// The clicked object is not passed on; the script gets the same call as from OnClick.
void LuaBehaviour::OnClickEvent(engine::SceneObject*) {
  callTable("OnClick");
}

}  // namespace morvane
