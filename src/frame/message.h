#pragma once

#include <any>
#include <optional>
#include <string>

namespace morvane {

class IMessage {
 public:
  virtual ~IMessage() = default;
  virtual const std::string& Name() const = 0;
  virtual const std::any& Body() const = 0;
  virtual void SetBody(std::any body) = 0;
  virtual const std::optional<std::string>& Type() const = 0;
  virtual void SetType(std::optional<std::string> type) = 0;
  virtual std::string ToString() const = 0;
};

// A named message with an optional body of any kind and an optional type text.
class Message : public IMessage {
 public:
  explicit Message(std::string name, std::any body = {}, std::optional<std::string> type = {})
      : name_(std::move(name)), body_(std::move(body)), type_(std::move(type)) {}

  const std::string& Name() const override { return name_; }
  const std::any& Body() const override { return body_; }
  void SetBody(std::any body) override { body_ = std::move(body); }
  const std::optional<std::string>& Type() const override { return type_; }
  void SetType(std::optional<std::string> type) override { type_ = std::move(type); }
  // "Notification Name: " + name + "\nBody:" + the body's text, or "null" without a body.
  std::string ToString() const override;

 private:
  std::string name_;
  std::any body_;
  std::optional<std::string> type_;
};

// The text form of a message body: strings as they are, numbers and booleans as text, objects
// that offer ToString() through BodyText, anything else by its kind.
std::string bodyText(const std::any& body);

// A body object that knows its own text form.
class BodyText {
 public:
  virtual ~BodyText() = default;
  virtual std::string ToString() const = 0;
};

}  // namespace morvane
