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
  // A null object gives a null result, which lets the caller pass on a failed path lookup without
  // checking it first.
  if (!object) return nullptr;
  // The name must equal typeName() exactly, including case. When several components share the
  // kind, the first in the order getComponents returns them is chosen.
  for (engine::Component* component : object->getComponents<engine::Component>())
    if (component->typeName() == type) return component;
  return nullptr;
}

// Each entry is a captureless lambda that forwards to the toolbox, so the binding keeps no state
// of its own between calls. Several lambdas under one name form an overload set chosen by the
// script argument: Int, Long and Float take a number or a text. Long also takes a boxed 64-bit
// integer and hands it back untouched, because a trip through double would lose digits:
// 9007199254740993 (2^53 + 1) would come back as 9007199254740992. The ScriptInt64 and ScriptFloat
// wrappers on results keep the width of the value visible to the binding layer, which a bare
// number would not.
void bindUtil(luabind::Interpreter& lua) {
  using T = UtilToolbox;
  // Added to the Util class of the data paths: the scripts see one Morvane.Util.
  Class<Util>(lua, "Morvane.Util")
      .staticMethod("Int", [](double o) { return T::Int(o); })
      .staticMethod("Int", [](std::string_view o) { return T::Int(o); })
      .doc(
          "A value as a 32-bit integer: numbers to the nearest, halves to even; numeric text "
          "parsed")
      .staticMethod("Long", [](double o) { return ScriptInt64{T::Long(o)}; })
      .staticMethod("Long", [](std::string_view o) { return ScriptInt64{T::Long(o)}; })
      .staticMethod("Long", [](ScriptInt64 o) { return o; })
      .doc("A value as a 64-bit integer (exact beyond 2^53 as a boxed value)")  // a boxed 64-bit
                                                                                // integer
      .staticMethod("Float", [](double o) { return ScriptFloat{T::Float(o)}; })
      .staticMethod("Float", [](std::string_view o) { return ScriptFloat{T::Float(o)}; })
      .doc("A value as a float brought to 2 decimals, halves to even")
      // Whole-number arguments pick the integer form; the float form wins ties, so any
      // fractional bound makes it a float draw.
      .staticMethod(
          "Random",
          [](double min, double max) {
            // Both bounds are narrowed to float before the draw, so a bound that float cannot hold
            // is rounded first: 16777217 becomes 16777216. The two forms also treat the maximum
            // differently. Random(1, 3) takes the integer form and gives 1 or 2, while Random(1,
            // 2.5) comes here and may give 2.5 itself.
            return ScriptFloat{T::Random(static_cast<float>(min), static_cast<float>(max))};
          })
      .staticMethod("Random", [](ScriptInt32 min, ScriptInt32 max) { return T::Random(min, max); })
      .doc(
          "A random integer from min up to but excluding max, or a float from min to max (both "
          "included)")
      .staticMethod("Uid", [](std::string_view uid) { return T::Uid(uid); })
      .doc("The text after the last \"_\" (all of it when there is none)")
      .staticMethod("GetTime", [] { return ScriptInt64{T::GetTime()}; })
      .doc("Milliseconds since 1970-01-01 00:00 UTC")
      .staticMethod("GetValidChildCount",
                    [](SceneObject* node) { return T::GetValidChildCount(node); })
      .doc("How many direct children are active")
      .staticMethod("Child",
                    [](SceneObject* obj, std::string_view path) { return T::Child(obj, path); })
      .doc("The descendant found by a \"/\"-separated name path, or nil")
      .staticMethod("Peer",
                    [](SceneObject* obj, std::string_view path) { return T::Peer(obj, path); })
      .doc("The object found by a name path under the object's parent, or nil")
      .staticMethod("Get",
                    [](SceneObject* obj, std::string_view path, const std::string& type) {
                      // The lookup has two steps: Child resolves the path to an object, then
                      // componentNamed searches that object alone, not its children. A path that
                      // leads nowhere and an object without such a component both end as nil, so a
                      // script cannot tell the two cases apart from the result.
                      return componentNamed(T::Child(obj, path), type);
                    })
      .doc("The component of the named kind on the descendant found by a name path, or nil")
      .staticMethod("ClearChild", [](SceneObject* node) { T::ClearChild(node); })
      .doc("Destroys every child, last first")
      .staticMethod("SetActiveX", [](SceneObject* node, bool on) { T::SetActiveX(node, on); })
      .doc("Shows (local x 0) or hides (local x 10000) the object by moving it")
      .staticMethod("SetActiveY", [](SceneObject* node, bool on) { T::SetActiveY(node, on); })
      .doc("Shows (local y 0) or hides (local y 10000) the object by moving it")
      .staticMethod("FileExists", [](const std::string& p) { return T::FileExists(p); })
      .doc("Whether the file exists")
      .staticMethod("DirExists", [](const std::string& p) { return T::DirExists(p); })
      .doc("Whether the folder exists")
      .staticMethod("CreateDir", [](const std::string& p) { return T::CreateDir(p); })
      .doc("Creates the folder with its parents; false when it existed")
      .staticMethod("DeleteFile", [](const std::string& p) { return T::DeleteFile(p); })
      .doc("Deletes the file; false when there was none")
      .staticMethod("DeleteDir", [](const std::string& p) { return T::DeleteDir(p); })
      .doc("Deletes every file below the folder, leaving the folders; false when there was none")
      .staticMethod("GetFileText", [](const std::string& p) { return T::GetFileText(p); })
      .doc("The file's text, or \"\" when there is none")
      .staticMethod("GetFileLines", [](const std::string& p) { return T::GetFileLines(p); })
      .doc("The file's lines, or an empty list when there is none")
      .staticProperty("NetAvailable", [] { return T::NetAvailable(); })
      .doc("True unless the network is unreachable")
      .staticProperty("IsWifi", [] { return T::IsWifi(); })
      .doc("True when the network is reached over Wi-Fi")
      .staticProperty("SystemLanguage", [] { return T::SystemLanguage(); })
      .doc("The device language's name (\"English\")")
      .staticMethod("Log", [](std::string_view text) { T::Log(text); })
      .doc("Writes a plain line to the log")
      .staticMethod("LogWarning", [](std::string_view text) { T::LogWarning(text); })
      .doc("Writes a warning to the engine log")
      .staticMethod("LogError", [](std::string_view text) { T::LogError(text); })
      .doc("Writes an error to the engine log")
      .staticMethod("float_to_str", [](double v) { return T::float_to_str(static_cast<float>(v)); })
      .doc("A float's default text form")
      .staticMethod("int_to_str", [](ScriptInt64 v) { return T::int_to_str(v); })
      .doc("An integer's decimal text")
      .staticMethod("bit_shift",
                    [](ScriptInt32 base, ScriptInt32 shift) { return T::bit_shift(base, shift); })
      .doc(
          "Shifts left by a positive count, arithmetically right by a negative one (count modulo "
          "32)")
      // Lua strings are bytes, so the text and byte-array forms are one.
      .staticMethod("base64_encode", [](std::string_view bytes) { return T::base64_encode(bytes); })
      .doc("Base64 of the bytes")
      .staticMethod("base64_decode", [](std::string_view text) { return T::base64_decode(text); })
      .doc("The bytes of a Base64 text")
      .staticMethod("md5file",
                    [](const std::string& file) {
                      // md5File reports a failure in its result instead of throwing, so the
                      // outcome has to be examined before the digest is used.
                      FileDigest digest = md5File(file);
                      // This check must stay ahead of the dereference below, since a failed result
                      // carries an error text in place of a digest. Throwing turns that text into
                      // the error the script sees.
                      if (!digest.ok()) throw std::runtime_error(digest.error);
                      return *digest.digest;
                    })
      .doc("The MD5 digest of a file as 32 lower-case hex digits; an error when it cannot be read")
      .staticMethod("md5", [](std::string_view bytes) { return md5Hex(bytes); })
      .doc("The MD5 digest of the bytes as 32 lower-case hex digits")
      .staticMethod("md5_data",
                    [](std::string_view bytes) {
                      // Unlike md5, which returns 32 hex digits, this hands back the raw digest,
                      // half as long and not printable text.
                      Md5Digest digest = md5Digest(bytes);
                      // The length is passed explicitly because a digest may contain zero bytes.
                      // Built from the pointer alone, the string would end at the first one: a
                      // digest whose fourth byte is zero would shrink to three bytes.
                      return std::string(reinterpret_cast<const char*>(digest.data()),
                                         digest.size());
                    })
      .doc("The 16 bytes of the MD5 digest of the bytes")
      .staticMethod("byte2str",
                    [](std::string_view bytes) {
                      // Plain char may be signed, in which case the byte 0xFF would read as -1.
                      // Viewing the data as uint8_t keeps each byte in 0..255 before it is turned
                      // into hex.
                      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
                      // The span only borrows the script's bytes for the length of this call; the
                      // returned text is separate from them. The unqualified name picks the free
                      // function, not a toolbox member.
                      return byte2str(std::span<const std::uint8_t>(data, bytes.size()));
                    })
      .doc("Bytes as lower-case hex, left-padded with \"0\" to 32 digits");
}

// Checked narrowing for the byte buffer's small integers: a value outside the written type is a
// script error, never a silent wrap.
int inRange(ScriptInt32 v, int low, int high, const char* operation) {
  // Both limits are allowed values. For WriteByte, 255 passes, while 256 throws
  // "ByteBuffer:WriteByte: 256 is outside 0..255"; without the check, the cast at the call site
  // would store 256 as 0 and -1 as 255. The operation name serves only the message, so it should
  // match the method the script called.
  if (v.value < low || v.value > high)
    throw std::invalid_argument(std::string("ByteBuffer:") + operation + ": " +
                                std::to_string(v.value) + " is outside " + std::to_string(low) +
                                ".." + std::to_string(high));
  // The value is returned as a plain int, and the caller narrows it. That cast loses nothing as
  // long as the limits passed in fit the target type.
  return v.value;
}

// One class serves both directions, and the constructor decides which: no argument makes a writer,
// a string makes a reader that owns its own copy of the bytes. The data carries no type marks, so
// a script must read values in the order and with the types they were written. WriteShort(513)
// followed by WriteString("abc") fills 2 + 2 + 3 = 7 bytes, and only ReadShort followed by
// ReadString recovers both.
void bindByteBuffer(luabind::Interpreter& lua) {
  using B = ByteBuffer;
  // WriteInt and WriteLong need no range check here because their wrapper types already have the
  // written width. WriteFloat narrows the script's double, so 0.1 does not read back as exactly
  // 0.1; WriteDouble keeps it. ReadByte and ReadShort widen to int, since uint8_t is a character
  // type in C++ and could be taken for a character. ReadLong returns a ScriptInt64 so that values
  // beyond 2^53 stay exact.
  Class<ByteBuffer>(lua, "Morvane.ByteBuffer")
      .constructor<>()
      .doc("A buffer to write, or one reading the bytes of a Lua string")
      .constructor<std::string>()
      .method("WriteByte",
              [](B& b, ScriptInt32 v) {
                // The check runs before the buffer is touched, so a rejected value leaves no
                // partial output behind.
                b.WriteByte(static_cast<std::uint8_t>(inRange(v, 0, 255, "WriteByte")));
              })
      .doc("Writes one byte (0..255)")
      .method("WriteShort",
              [](B& b, ScriptInt32 v) {
                // The field is unsigned, so -1 is refused instead of being stored as 65535.
                // ReadShort gives back the same 0..65535 range.
                b.WriteShort(static_cast<std::uint16_t>(inRange(v, 0, 65535, "WriteShort")));
              })
      .doc("Writes a 16-bit unsigned integer, little-endian")
      .method("WriteInt", [](B& b, ScriptInt32 v) { b.WriteInt(v); })
      .doc("Writes a 32-bit signed integer, little-endian")
      .method("WriteLong", [](B& b, ScriptInt64 v) { b.WriteLong(v); })
      .doc("Writes a 64-bit signed integer, little-endian")
      .method("WriteFloat", [](B& b, double v) { b.WriteFloat(static_cast<float>(v)); })
      .doc("Writes a 32-bit float, big-endian (bytes reversed)")
      .method("WriteDouble", [](B& b, double v) { b.WriteDouble(v); })
      .doc("Writes a 64-bit float, big-endian (bytes reversed)")
      .method("WriteString", [](B& b, std::string_view text) { b.WriteString(text); })
      .doc("Writes a 16-bit byte count, then the text's UTF-8 bytes")
      .method("WriteBytes", [](B& b, std::string_view bytes) { b.WriteBytes(bytes); })
      .doc("Writes a 32-bit byte count, then the bytes")
      .method("WriteBuffer", [](B& b, std::string_view bytes) { b.WriteBuffer(bytes); })
      .doc("Writes a 32-bit byte count, then the bytes of a Lua string")
      .method("ReadByte", [](B& b) { return static_cast<int>(b.ReadByte()); })
      .doc("Reads one byte")
      .method("ReadShort", [](B& b) { return static_cast<int>(b.ReadShort()); })
      .doc("Reads a 16-bit unsigned integer, little-endian")
      .method("ReadInt", [](B& b) { return b.ReadInt(); })
      .doc("Reads a 32-bit signed integer, little-endian")
      .method("ReadLong", [](B& b) { return ScriptInt64{b.ReadLong()}; })
      .doc("Reads a 64-bit signed integer, little-endian")
      .method("ReadFloat", [](B& b) { return ScriptFloat{b.ReadFloat()}; })
      .doc("Reads a 32-bit float written big-endian")
      .method("ReadDouble", [](B& b) { return b.ReadDouble(); })
      .doc("Reads a 64-bit float written big-endian")
      .method("ReadString", [](B& b) { return b.ReadString(); })
      .doc("Reads a 16-bit byte count, then that many bytes as text")
      .method("ReadBytes", [](B& b) { return b.ReadBytes(); })
      .doc("Reads a 32-bit byte count, then that many bytes")
      .method("ReadBuffer", [](B& b) { return b.ReadBuffer(); })
      .doc("Reads as ReadBytes, as a Lua string")
      .method("ToBytes", [](B& b) { return b.ToBytes(); })
      .doc("Everything written so far")
      .method("Flush", [](B& b) { b.Flush(); })
      .doc("Flushes the writer")
      .method("Close", [](B& b) { b.Close(); })
      .doc("Closes the writer or reader");
}

}  // namespace

void bindFrameClasses(luabind::Interpreter& lua) {
  // The two registrations share nothing but the interpreter, and neither refers to the other's
  // class, so their order does not matter.
  bindUtil(lua);
  bindByteBuffer(lua);
}

}  // namespace morvane
