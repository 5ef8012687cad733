// Binding of the Util toolbox with its digests, and of the byte buffer.
#include "src/frame/frame_bindings.h"

#include <stdexcept>
#include <string>

#include "engine/component.h"
#include "engine/scene_object.h"
#include "luabind/luabind.h"
#include "src/content/md5.h"
#include "src/frame/byte_buffer.h"
#include "src/frame/util.h"
#include "src/frame/util_toolbox.h"
#include "src/scripting/script_numbers.h"

namespace morvane {
namespace {

using engine::SceneObject;
using luabind::Class;

// The first component on the object whose kind is named `type` (the scripts have no host types).
engine::Component* componentNamed(SceneObject* object, const std::string& type) {
  if (!object) return nullptr;
  for (engine::Component* component : object->getComponents<engine::Component>())
    if (component->typeName() == type) return component;
  return nullptr;
}

void bindUtil(luabind::Interpreter& lua) {
  using T = UtilToolbox;
  // Added to the Util class of the data paths: the scripts see one Morvane.Util.
  Class<Util>(lua, "Morvane.Util")
      .staticMethod("Int", [](double o) { return T::Int(o); })
      .staticMethod("Int", [](std::string_view o) { return T::Int(o); })
      .staticMethod("Long", [](double o) { return ScriptInt64{T::Long(o)}; })
      .staticMethod("Long", [](std::string_view o) { return ScriptInt64{T::Long(o)}; })
      .staticMethod("Long", [](ScriptInt64 o) { return o; })  // a boxed 64-bit integer
      .staticMethod("Float", [](double o) { return ScriptFloat{T::Float(o)}; })
      .staticMethod("Float", [](std::string_view o) { return ScriptFloat{T::Float(o)}; })
      // Whole-number arguments pick the integer form; the float form wins ties, so any
      // fractional bound makes it a float draw.
      .staticMethod(
          "Random",
          [](double min, double max) {
            return ScriptFloat{T::Random(static_cast<float>(min), static_cast<float>(max))};
          })
      .staticMethod("Random", [](ScriptInt32 min, ScriptInt32 max) { return T::Random(min, max); })
      .staticMethod("Uid", [](std::string_view uid) { return T::Uid(uid); })
      .staticMethod("GetTime", [] { return ScriptInt64{T::GetTime()}; })
      .staticMethod("GetValidChildCount",
                    [](SceneObject* node) { return T::GetValidChildCount(node); })
      .staticMethod("Child",
                    [](SceneObject* obj, std::string_view path) { return T::Child(obj, path); })
      .staticMethod("Peer",
                    [](SceneObject* obj, std::string_view path) { return T::Peer(obj, path); })
      .staticMethod("Get",
                    [](SceneObject* obj, std::string_view path, const std::string& type) {
                      return componentNamed(T::Child(obj, path), type);
                    })
      .staticMethod("ClearChild", [](SceneObject* node) { T::ClearChild(node); })
      .staticMethod("SetActiveX", [](SceneObject* node, bool on) { T::SetActiveX(node, on); })
      .staticMethod("SetActiveY", [](SceneObject* node, bool on) { T::SetActiveY(node, on); })
      .staticMethod("FileExists", [](const std::string& p) { return T::FileExists(p); })
      .staticMethod("DirExists", [](const std::string& p) { return T::DirExists(p); })
      .staticMethod("CreateDir", [](const std::string& p) { return T::CreateDir(p); })
      .staticMethod("DeleteFile", [](const std::string& p) { return T::DeleteFile(p); })
      .staticMethod("DeleteDir", [](const std::string& p) { return T::DeleteDir(p); })
      .staticMethod("GetFileText", [](const std::string& p) { return T::GetFileText(p); })
      .staticMethod("GetFileLines", [](const std::string& p) { return T::GetFileLines(p); })
      .staticProperty("NetAvailable", [] { return T::NetAvailable(); })
      .staticProperty("IsWifi", [] { return T::IsWifi(); })
      .staticProperty("SystemLanguage", [] { return T::SystemLanguage(); })
      .staticMethod("Log", [](std::string_view text) { T::Log(text); })
      .staticMethod("LogWarning", [](std::string_view text) { T::LogWarning(text); })
      .staticMethod("LogError", [](std::string_view text) { T::LogError(text); })
      .staticMethod("float_to_str", [](double v) { return T::float_to_str(static_cast<float>(v)); })
      .staticMethod("int_to_str", [](ScriptInt64 v) { return T::int_to_str(v); })
      .staticMethod("bit_shift",
                    [](ScriptInt32 base, ScriptInt32 shift) { return T::bit_shift(base, shift); })
      // Lua strings are bytes, so the text and byte-array forms are one.
      .staticMethod("base64_encode", [](std::string_view bytes) { return T::base64_encode(bytes); })
      .staticMethod("base64_decode", [](std::string_view text) { return T::base64_decode(text); })
      .staticMethod("md5file",
                    [](const std::string& file) {
                      FileDigest digest = md5File(file);
                      if (!digest.ok()) throw std::runtime_error(digest.error);
                      return *digest.digest;
                    })
      .staticMethod("md5", [](std::string_view bytes) { return md5Hex(bytes); })
      .staticMethod("md5_data",
                    [](std::string_view bytes) {
                      Md5Digest digest = md5Digest(bytes);
                      return std::string(reinterpret_cast<const char*>(digest.data()),
                                         digest.size());
                    })
      .staticMethod("byte2str", [](std::string_view bytes) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        return byte2str(std::span<const std::uint8_t>(data, bytes.size()));
      });
}

// Checked narrowing for the byte buffer's small integers: a value outside the written type is a
// script error, never a silent wrap.
int inRange(ScriptInt32 v, int low, int high, const char* operation) {
  if (v.value < low || v.value > high)
    throw std::invalid_argument(std::string("ByteBuffer:") + operation + ": " +
                                std::to_string(v.value) + " is outside " + std::to_string(low) +
                                ".." + std::to_string(high));
  return v.value;
}

void bindByteBuffer(luabind::Interpreter& lua) {
  using B = ByteBuffer;
  Class<ByteBuffer>(lua, "Morvane.ByteBuffer")
      .constructor<>()
      .constructor<std::string>()
      .method("WriteByte",
              [](B& b, ScriptInt32 v) {
                b.WriteByte(static_cast<std::uint8_t>(inRange(v, 0, 255, "WriteByte")));
              })
      .method("WriteShort",
              [](B& b, ScriptInt32 v) {
                b.WriteShort(static_cast<std::uint16_t>(inRange(v, 0, 65535, "WriteShort")));
              })
      .method("WriteInt", [](B& b, ScriptInt32 v) { b.WriteInt(v); })
      .method("WriteLong", [](B& b, ScriptInt64 v) { b.WriteLong(v); })
      .method("WriteFloat", [](B& b, double v) { b.WriteFloat(static_cast<float>(v)); })
      .method("WriteDouble", [](B& b, double v) { b.WriteDouble(v); })
      .method("WriteString", [](B& b, std::string_view text) { b.WriteString(text); })
      .method("WriteBytes", [](B& b, std::string_view bytes) { b.WriteBytes(bytes); })
      .method("WriteBuffer", [](B& b, std::string_view bytes) { b.WriteBuffer(bytes); })
      .method("ReadByte", [](B& b) { return static_cast<int>(b.ReadByte()); })
      .method("ReadShort", [](B& b) { return static_cast<int>(b.ReadShort()); })
      .method("ReadInt", [](B& b) { return b.ReadInt(); })
      .method("ReadLong", [](B& b) { return ScriptInt64{b.ReadLong()}; })
      .method("ReadFloat", [](B& b) { return ScriptFloat{b.ReadFloat()}; })
      .method("ReadDouble", [](B& b) { return b.ReadDouble(); })
      .method("ReadString", [](B& b) { return b.ReadString(); })
      .method("ReadBytes", [](B& b) { return b.ReadBytes(); })
      .method("ReadBuffer", [](B& b) { return b.ReadBuffer(); })
      .method("ToBytes", [](B& b) { return b.ToBytes(); })
      .method("Flush", [](B& b) { b.Flush(); })
      .method("Close", [](B& b) { b.Close(); });
}

}  // namespace

void bindFrameClasses(luabind::Interpreter& lua) {
  bindUtil(lua);
  bindByteBuffer(lua);
}

}  // namespace morvane
