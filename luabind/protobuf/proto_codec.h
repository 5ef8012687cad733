#pragma once

// Lua tables <-> protobuf bytes over a descriptor pool built at run time from serialized
// FileDescriptorSets, with dynamic messages. Private to the two protobuf modules.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <lua.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::luabind::protobuf {

struct CodecOptions {
  bool enumAsName = true;      // decoded enums are their value names (numbers otherwise)
  bool defaultValues = true;   // decoded tables hold every unset scalar with its default
  bool int64AsString = false;  // 64-bit integers always as decimal strings (else only beyond 2^53)
};

class ProtoCodec {
 public:
  ProtoCodec();
  ~ProtoCodec();

  // Adds every file of a serialized FileDescriptorSet; returns an error text on failure.
  std::optional<std::string> load(std::string_view bytes);
  void clear();

  // Types by full name, with or without the leading '.'.
  const google::protobuf::Descriptor* message(std::string_view name) const;
  const google::protobuf::EnumDescriptor* enumeration(std::string_view name) const;
  // Every file loaded, in load order.
  const std::vector<const google::protobuf::FileDescriptor*>& files() const { return files_; }

  // The table at idx as bytes of the type; false with an error text when a field does not fit.
  bool encode(lua_State* L, const google::protobuf::Descriptor* type, int idx, std::string* out,
              std::string* error) const;
  // Pushes the decoded table; false (nothing pushed) with an error text for malformed bytes.
  bool decode(lua_State* L, const google::protobuf::Descriptor* type, std::string_view bytes,
              std::string* error) const;
  // Pushes a table of the type's default values.
  void pushDefaults(lua_State* L, const google::protobuf::Descriptor* type) const;
  // Pushes one field's default value (nil for messages and repeated fields).
  void pushFieldDefault(lua_State* L, const google::protobuf::FieldDescriptor* field) const;

  CodecOptions options;

 private:
  std::unique_ptr<google::protobuf::Message> newMessage(
      const google::protobuf::Descriptor* type) const;

  std::unique_ptr<google::protobuf::DescriptorPool> pool_;
  std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
  std::vector<const google::protobuf::FileDescriptor*> files_;
};

}  // namespace morvane::luabind::protobuf
