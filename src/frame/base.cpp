/*
 * Links managers and views to the shared facade and controller, and passes host events on to the
 * scripts. Empty message lists never reach the controller.
 */
#include "src/frame/base.h"

#include "src/frame/script_calls.h"

namespace morvane {

AppFacade& Base::facade() {
  return AppFacade::Instance();
}

void Base::RegisterMessage(IView& view, const std::vector<std::string>& messages) {
  if (!messages.empty()) Controller::Instance().RegisterViewCommand(view, messages);
}

void Base::RemoveMessage(IView& view, const std::vector<std::string>& messages) {
  if (!messages.empty()) Controller::Instance().RemoveViewCommand(view, messages);
}

void Base::SendHostEvent(const std::string& status, const std::vector<luabind::Value>& args) {
  // With no script calls registered the event is dropped, not queued.
  auto* lua = ScriptCalls::registered();
  if (!lua) return;
  // The status becomes the first script argument, ahead of the caller's.
  std::vector<luabind::Value> all;
  all.reserve(args.size() + 1);
  all.emplace_back(status);
  all.insert(all.end(), args.begin(), args.end());
  lua->CallTableFunction("PGame", "OnEvent", all);
}

}  // namespace morvane
