#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/scene_object.h"
#include "src/frame/controller.h"

namespace morvane {

// Registers commands and managers by name. Managers are components of the host scene object
// "GameManager"; the registry is process-wide and used on the main thread only.
class Facade {
 public:
  Facade();
  virtual ~Facade() = default;

  void RegisterCommand(const std::string& name, CommandFactory command);
  void RemoveCommand(const std::string& name);
  bool HasCommand(const std::string& name);
  void RegisterMultiCommand(const CommandFactory& command, const std::vector<std::string>& names);
  void RemoveMultiCommand(const std::vector<std::string>& names);
  // Runs the command or the listening views for a message; returns when they have run.
  void SendMessageCommand(const std::string& message, std::any body = {});

  // Registers a manager unless the name is taken.
  void AddManager(const std::string& typeName, engine::Component& manager);
  // The registered manager, or a new component of kind T (made from args) on the host scene
  // object.
  template <class T, class... Args>
  T& AddManager(const std::string& typeName, Args&&... args) {
    if (auto* existing = find(typeName)) return cast<T>(*existing);
    // Its creation hook runs first.
    T& created = AppGameManager().addComponent<T>(std::forward<Args>(args)...);
    m_Managers()[typeName] = engine::Ref<engine::Component>(created);
    return created;
  }
  // The manager under the name, or null; a manager of another kind is an invalid-cast error.
  template <class T>
  T* GetManager(const std::string& typeName) {
    auto* existing = find(typeName);
    return existing ? &cast<T>(*existing) : nullptr;
  }
  void RemoveManager(const std::string& typeName);

  // The host scene object, found by name on first use (and again if it was destroyed).
  engine::SceneObject& AppGameManager();
  engine::SceneObject* AppGameManagerOrNull();

 protected:
  virtual void InitFramework();
  IController* m_controller = nullptr;

 private:
  static std::map<std::string, engine::Ref<engine::Component>>& m_Managers();
  engine::Component* find(const std::string& typeName);
  // A manager of another kind than asked for is a programming error: std::bad_cast.
  template <class T>
  static T& cast(engine::Component& component) {
    return dynamic_cast<T&>(component);
  }
};

class AppFacade : public Facade {
 public:
  static AppFacade& Instance();
  // Runs the one-shot start-up command, then forgets it so start-up runs once per process (the
  // command comes from the layer above, which knows the managers it creates).
  void StartUp(CommandFactory startUp);

 private:
  AppFacade();
  bool startUpTaken_ = false;
};

}  // namespace morvane
