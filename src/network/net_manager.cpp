/*
 * Ties the network parts to the frame loop and the scripts: construction publishes the manager as
 * the instance, an update sweeps the API queue before the session runs, and destruction ends both.
 */
#include "src/network/net_manager.h"

#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/frame/util.h"

namespace morvane {

namespace {

// A local static is built on first use, whatever the order of static initialisation.
engine::Ref<NetManager>& netManagerRef() {
  static engine::Ref<NetManager> instance;
  return instance;
}

}  // namespace

NetManager::NetManager()
    : Manager(engine::FrameHooks::Update),
      session_(receive_),
      api_(receive_, [this](engine::Task task) { startTask(std::move(task)); }) {
  netManagerRef() = engine::Ref<NetManager>(this);
}

NetManager::~NetManager() = default;

NetManager* NetManager::Instance() {
  return netManagerRef().get();
}

void NetManager::OnInit() {
  CallMethod("Start", {});
}

std::optional<std::vector<luabind::Value>> NetManager::CallMethod(
    const std::string& func, const std::vector<luabind::Value>& args) {
  return Util::CallMethod("Network", func, args);
}

void NetManager::SendCommandMessage(const Event& event) {
  AppFacade::Instance().SendMessageCommand(NotiConst::DISPATCH_MESSAGE, event);
}

void NetManager::onUpdate() {
  api_.sweep();
  session_.update(engine::Runtime::current().time());
}

void NetManager::onDestroy() {
  // Tasks started for the API queue stop first, so none goes on with a cleared queue.
  stopAllTasks();
  api_.clear();
  session_.shutdown();
}

}  // namespace morvane
