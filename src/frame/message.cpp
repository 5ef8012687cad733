/*
 * Renders a message as text by testing its untyped body against a fixed list of types, in order.
 */
#include "src/frame/message.h"

#include <memory>

namespace morvane {

// any_cast matches the exact stored type only: a float or an unsigned body is not converted, but
// ends at the last line with its implementation-defined type name.
std::string bodyText(const std::any& body) {
  if (!body.has_value()) return "null";
  if (auto* s = std::any_cast<std::string>(&body)) return *s;
  if (auto* s = std::any_cast<const char*>(&body)) return *s ? *s : "null";
  if (auto* i = std::any_cast<int>(&body)) return std::to_string(*i);
  if (auto* l = std::any_cast<long long>(&body)) return std::to_string(*l);
  if (auto* d = std::any_cast<double>(&body)) return std::to_string(*d);
  if (auto* b = std::any_cast<bool>(&body)) return *b ? "True" : "False";
  // The body must be stored as shared_ptr<BodyText> itself; a pointer to a derived class is
  // another type and would miss this branch.
  if (auto* t = std::any_cast<std::shared_ptr<BodyText>>(&body))
    return *t ? (*t)->ToString() : "null";
  return body.type().name();
}

std::string Message::ToString() const {
  return "Notification Name: " + name_ + "\nBody:" + bodyText(body_);
}

}  // namespace morvane
