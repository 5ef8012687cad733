/*
 * Gives the program one front for sending messages and for finding managers by name. Commands and
 * messages pass to the process-wide Controller, while managers sit in a static map shared by every
 * Facade. The map holds engine references that test false once their component is destroyed, so
 * lookups go through find, which drops such entries.
 */
#include "src/frame/facade.h"

#include "engine/runtime.h"
#include "src/frame/names.h"

namespace morvane {

namespace {
engine::Ref<engine::SceneObject>& hostObject() {
  static engine::Ref<engine::SceneObject> object;  // main thread only
  return object;
}
}  // namespace

Facade::Facade() {
  // The qualified name makes it plain that no override runs during construction.
  Facade::InitFramework();
}

void Facade::InitFramework() {
  if (!m_controller) m_controller = &Controller::Instance();
}

std::map<std::string, engine::Ref<engine::Component>>& Facade::m_Managers() {
  static std::map<std::string, engine::Ref<engine::Component>> managers;
  return managers;
}

void Facade::RegisterCommand(const std::string& name, CommandFactory command) {
  m_controller->RegisterCommand(name, std::move(command));
}

void Facade::RemoveCommand(const std::string& name) {
  m_controller->RemoveCommand(name);
}

bool Facade::HasCommand(const std::string& name) {
  return m_controller->HasCommand(name);
}

void Facade::RegisterMultiCommand(const CommandFactory& command,
                                  const std::vector<std::string>& names) {
  // Each name gets its own copy of the factory, so one can be rebound or removed without touching
  // the others.
  for (auto& name : names) RegisterCommand(name, command);
}

void Facade::RemoveMultiCommand(const std::vector<std::string>& names) {
  for (auto& name : names) RemoveCommand(name);
}

void Facade::SendMessageCommand(const std::string& message, std::any body) {
  // The message is a temporary that ends with this call; a handler must copy what it wants to
  // keep.
  m_controller->ExecuteCommand(Message(message, std::move(body)));
}

engine::Component* Facade::find(const std::string& typeName) {
  auto& managers = m_Managers();
  auto it = managers.find(typeName);
  if (it == managers.end()) return nullptr;
  if (!it->second) {  // its scene object was destroyed (a finished run)
    managers.erase(it);
    return nullptr;
  }
  return it->second.get();
}

void Facade::AddManager(const std::string& typeName, engine::Component& manager) {
  // Because find erases a dead entry, a name becomes free again once its manager is destroyed.
  if (!find(typeName)) m_Managers()[typeName] = engine::Ref<engine::Component>(manager);
}

void Facade::RemoveManager(const std::string& typeName) {
  if (auto* manager = find(typeName)) manager->destroy();
  m_Managers().erase(typeName);
}

engine::SceneObject* Facade::AppGameManagerOrNull() {
  auto& ref = hostObject();
  if (!ref) {
    // Without a running engine the reference stays empty and the next call looks again.
    if (auto* runtime = engine::Runtime::currentOrNull())
      ref = engine::Ref<engine::SceneObject>(runtime->scene().find(ManagerName::Game));
  }
  return ref.get();
}

engine::SceneObject& Facade::AppGameManager() {
  if (auto* object = AppGameManagerOrNull()) return *object;
  throw std::logic_error("the host scene object \"GameManager\" is not in the scene");
}

AppFacade::AppFacade() = default;

AppFacade& AppFacade::Instance() {
  static AppFacade instance;  // first used on the main thread
  return instance;
}

void AppFacade::StartUp(CommandFactory startUp) {
  if (!startUpTaken_) RegisterCommand(NotiConst::START_UP, std::move(startUp));
  startUpTaken_ = true;
  SendMessageCommand(NotiConst::START_UP);
  // Sending is synchronous, so the command has finished before its name is unbound.
  RemoveMultiCommand({NotiConst::START_UP});
}

}  // namespace morvane
