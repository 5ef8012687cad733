#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/frame/message.h"

namespace morvane {

class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual void Execute(const IMessage& message) = 0;
};

// Base of every command; does nothing unless overridden.
class ControllerCommand : public ICommand {
 public:
  void Execute(const IMessage&) override {}
};

class IView {
 public:
  virtual ~IView() = default;
  virtual void OnMessage(const IMessage& message) = 0;
};

// Makes a fresh command object for each message.
using CommandFactory = std::function<std::unique_ptr<ICommand>()>;

template <class T>
CommandFactory commandOf() {
  return [] { return std::make_unique<T>(); };
}

class IController {
 public:
  virtual ~IController() = default;
  virtual void RegisterCommand(const std::string& commandName, CommandFactory command) = 0;
  virtual void RegisterViewCommand(IView& view, const std::vector<std::string>& commandNames) = 0;
  virtual void ExecuteCommand(const IMessage& note) = 0;
  virtual void RemoveCommand(const std::string& commandName) = 0;
  virtual void RemoveViewCommand(IView& view, const std::vector<std::string>& commandNames) = 0;
  virtual bool HasCommand(const std::string& commandName) = 0;
};

// Turns named messages into work: a name bound to a command makes and runs a fresh command;
// otherwise every view listening to the name hears it. Safe to use from any thread; commands
// and views run on the sending thread after the lock is released.
class Controller : public IController {
 public:
  // The process-wide controller.
  static Controller& Instance();

  Controller();  // a separate controller, for tests
  void RegisterCommand(const std::string& commandName, CommandFactory command) override;
  void RegisterViewCommand(IView& view, const std::vector<std::string>& commandNames) override;
  void ExecuteCommand(const IMessage& note) override;
  void RemoveCommand(const std::string& commandName) override;
  void RemoveViewCommand(IView& view, const std::vector<std::string>& commandNames) override;
  bool HasCommand(const std::string& commandName) override;

 protected:
  virtual void InitializeController();

 private:
  struct ViewEntry {
    IView* view;
    std::shared_ptr<bool> life;  // the view's liveness when it is an engine object
    std::vector<std::string> names;
  };
  std::vector<std::pair<std::string, CommandFactory>> m_commandMap;
  std::vector<ViewEntry> m_viewCmdMap;  // kept in registration order
  std::mutex m_syncRoot;
};

}  // namespace morvane
