/*
 * Routes a named message to the command bound to its name or, when none is bound, to the views
 * listening for it. Registration and removal edit two lists under one mutex. ExecuteCommand copies
 * what it needs from them under the same mutex and runs it after unlocking, so a handler may
 * register, remove or send again without deadlocking.
 */
#include "src/frame/controller.h"

#include <algorithm>

#include "engine/tracked.h"

namespace morvane {

Controller& Controller::Instance() {
  // Created once under the language's own initialisation lock.
  static Controller instance;
  return instance;
}

Controller::Controller() {
  // A virtual call from a constructor stays in this class, so an override in a derived controller
  // does not run here.
  InitializeController();
}

void Controller::InitializeController() {
  m_commandMap.clear();
  m_viewCmdMap.clear();
}

void Controller::RegisterCommand(const std::string& commandName, CommandFactory command) {
  std::lock_guard lock(m_syncRoot);
  // Rebinding replaces the factory in place, so a name has one entry and the last registration
  // wins.
  for (auto& [name, factory] : m_commandMap)
    if (name == commandName) {
      factory = std::move(command);
      return;
    }
  m_commandMap.emplace_back(commandName, std::move(command));
}

void Controller::RegisterViewCommand(IView& view, const std::vector<std::string>& commandNames) {
  std::lock_guard lock(m_syncRoot);
  // An entry whose life cell reads false is skipped: a new view may reuse a destroyed view's
  // address and must not inherit its names.
  for (auto& entry : m_viewCmdMap)
    if (entry.view == &view && (!entry.life || *entry.life)) {
      for (auto& name : commandNames)
        if (std::find(entry.names.begin(), entry.names.end(), name) == entry.names.end())
          entry.names.push_back(name);
      return;
    }
  ViewEntry entry{&view, nullptr, {}};
  if (auto* tracked = dynamic_cast<engine::Tracked*>(&view)) entry.life = tracked->lifeCell();
  for (auto& name : commandNames)
    if (std::find(entry.names.begin(), entry.names.end(), name) == entry.names.end())
      entry.names.push_back(name);
  m_viewCmdMap.push_back(std::move(entry));
}

void Controller::RemoveCommand(const std::string& commandName) {
  std::lock_guard lock(m_syncRoot);
  std::erase_if(m_commandMap, [&](auto& entry) { return entry.first == commandName; });
}

void Controller::RemoveViewCommand(IView& view, const std::vector<std::string>& commandNames) {
  std::lock_guard lock(m_syncRoot);
  // Only names are removed. An entry left with none matches no message.
  for (auto& entry : m_viewCmdMap)
    if (entry.view == &view)
      for (auto& name : commandNames) std::erase(entry.names, name);
}

bool Controller::HasCommand(const std::string& commandName) {
  std::lock_guard lock(m_syncRoot);
  return std::any_of(m_commandMap.begin(), m_commandMap.end(),
                     [&](auto& entry) { return entry.first == commandName; });
}

void Controller::ExecuteCommand(const IMessage& note) {
  CommandFactory factory;
  std::vector<IView*> views;
  {
    std::lock_guard lock(m_syncRoot);
    for (auto& [name, f] : m_commandMap)
      if (name == note.Name()) factory = f;
    // An empty factory counts as no command, so the message goes on to the views.
    if (!factory) {
      // A destroyed view is dropped rather than called.
      std::erase_if(m_viewCmdMap, [](const ViewEntry& e) { return e.life && !*e.life; });
      for (auto& entry : m_viewCmdMap)
        if (std::find(entry.names.begin(), entry.names.end(), note.Name()) != entry.names.end())
          views.push_back(entry.view);
    }
  }
  if (factory) {
    if (auto command = factory()) command->Execute(note);
    return;
  }
  for (auto* view : views) view->OnMessage(note);
}

}  // namespace morvane
