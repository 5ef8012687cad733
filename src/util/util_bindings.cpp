// Binding of the diagnostics and utility classes the scripts call.
#include "src/util/util_bindings.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/engine_log.h"
#include "engine/scene_object.h"
#include "luabind/luabind.h"
#include "src/content/md5.h"
#include "src/diagnostics/log_writer.h"
#include "src/diagnostics/zip_utility.h"
#include "src/frame/byte_buffer.h"
#include "src/frame/util.h"
#include "src/frame/util_toolbox.h"
#include "src/scripting/loose_value_stack.h"
#include "src/scripting/script_numbers.h"
#include "src/util/common_utils.h"
#include "src/util/coroutine_agent.h"
#include "src/util/event_processor.h"
#include "src/util/prime_random.h"
#include "src/util/string_parser.h"

namespace morvane {
namespace {

using engine::SceneObject;
using luabind::Class;
using luabind::defaults;
using luabind::LuaTable;
using luabind::Value;

// A script hook method of a callback table, called with the table as self; nil when absent.
luabind::LuaFunction hook(const LuaTable& table, const char* name) {
  if (table.isNil()) return {};
  luabind::LuaFunction fn = table.function(name);
  return fn.isFunction() ? fn : luabind::LuaFunction();
}

// A Lua table standing in for ZipCallback: its OnPreZip, OnPostZip and OnFinished methods, each
// optional. Only an explicit false from OnPreZip skips an entry.
class LuaZipCallback final : public ZipUtility::ZipCallback {
 public:
  explicit LuaZipCallback(LuaTable table) : table_(std::move(table)) {}
  bool OnPreZip(const ZipEntryInfo& entry) override {
    auto fn = hook(table_, "OnPreZip");
    if (fn.isNil()) return true;
    Value answer = fn.call<Value>(table_, entry);
    return !(answer.type() == Value::Type::Boolean && !answer.asBoolean());
  }
  void OnPostZip(const ZipEntryInfo& entry) override {
    if (auto fn = hook(table_, "OnPostZip"); !fn.isNil()) fn.call(table_, entry);
  }
  void OnFinished(bool result) override {
    if (auto fn = hook(table_, "OnFinished"); !fn.isNil()) fn.call(table_, result);
  }

 private:
  LuaTable table_;
};

class LuaUnzipCallback final : public ZipUtility::UnzipCallback {
 public:
  explicit LuaUnzipCallback(LuaTable table) : table_(std::move(table)) {}
  bool OnPreUnzip(const ZipEntryInfo& entry) override {
    auto fn = hook(table_, "OnPreUnzip");
    if (fn.isNil()) return true;
    Value answer = fn.call<Value>(table_, entry);
    return !(answer.type() == Value::Type::Boolean && !answer.asBoolean());
  }
  void OnPostUnzip(const ZipEntryInfo& entry) override {
    if (auto fn = hook(table_, "OnPostUnzip"); !fn.isNil()) fn.call(table_, entry);
  }
  void OnFinished(bool result) override {
    if (auto fn = hook(table_, "OnFinished"); !fn.isNil()) fn.call(table_, result);
  }

 private:
  LuaTable table_;
};

engine::LogLevel logLevelNamed(const std::string& name) {
  for (auto level : {engine::LogLevel::Log, engine::LogLevel::Warning, engine::LogLevel::Error,
                     engine::LogLevel::Exception})
    if (engine::logLevelName(level) == name) return level;
  throw std::invalid_argument("LogWriter.OnLog: unknown log type \"" + name +
                              "\" (Log, Warning, Error or Exception)");
}

void check(const LogWriteResult& result, const char* operation) {
  if (!result)
    throw std::runtime_error(std::string("LogWriter.") + operation + ": " + result.error);
}

void bindLogWriter(luabind::Interpreter& lua) {
  luabind::Enum<engine::LogLevel>(lua, "Engine.LogType")
      .value("Log", engine::LogLevel::Log)
      .value("Warning", engine::LogLevel::Warning)
      .value("Error", engine::LogLevel::Error)
      .value("Exception", engine::LogLevel::Exception);

  Class<LogWriter>(lua, "LogWriter")
      .constant("MaxLogFile", LogWriter::MaxLogFile)
      .constant("MaxLogCount", LogWriter::MaxLogCount)
      .staticMethod("Init", [] { LogWriter::Init(); })
      .staticMethod(
          "OnLog",
          [](const std::string& condition, const std::string& stackTrace, engine::LogLevel type) {
            check(LogWriter::OnLog(condition, stackTrace, type), "OnLog");
          })
      .staticMethod(
          "OnLog",
          [](const std::string& condition, const std::string& stackTrace, const std::string& type) {
            check(LogWriter::OnLog(condition, stackTrace, logLevelNamed(type)), "OnLog");
          })
      .staticMethod("LuaPrint", [](const std::string& text) { LogWriter::LuaPrint(text); })
      .staticMethod("PurePrint",
                    [](const std::string& text) { check(LogWriter::PurePrint(text), "PurePrint"); })
      .staticMethod("StartHoldingMode", [] { LogWriter::StartHoldingMode(); })
      .staticMethod("Update", [] { LogWriter::Update(); })
      .staticMethod("CompressLog", [] { return LogWriter::CompressLog(); })
      .staticMethod("End", [] { LogWriter::End(); })
      .staticProperty("s_inited", [] { return LogWriter::IsInited(); })
      .staticProperty("s_holding", [] { return LogWriter::IsHolding(); })
      .staticProperty("currentFileIndex", [] { return LogWriter::CurrentFileIndex(); })
      .staticProperty("currentLogCount", [] { return LogWriter::CurrentLogCount(); })
      .staticProperty("currentLogPath", [] { return LogWriter::CurrentLogPath().string(); });

  using Paths = std::optional<std::vector<std::string>>;
  using Text = std::optional<std::string>;
  // An absent password is no password; an absent callback table is no hooks.
  auto unzipBytes = [](std::string_view bytes, const Text& output, const Text& password,
                       const LuaTable& callbacks) {
    LuaUnzipCallback callback(callbacks);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return ZipUtility::UnzipFile(std::span<const std::uint8_t>(data, bytes.size()),
                                 output.value_or(""), password.value_or(""),
                                 callbacks.isNil() ? nullptr : &callback);
  };
  auto unzip = [unzipBytes](const Text& source, const Text& output, const Text& password,
                            const LuaTable& callbacks) {
    // A Lua string is either a path or the archive's bytes; paths hold no NUL byte and every
    // archive does (its headers), so the bytes form is told apart by that.
    if (source && source->find('\0') != std::string::npos)
      return unzipBytes(*source, output, password, callbacks);
    LuaUnzipCallback callback(callbacks);
    return ZipUtility::UnzipFile(source.value_or(""), output.value_or(""), password.value_or(""),
                                 callbacks.isNil() ? nullptr : &callback);
  };
  Class<ZipUtility>(lua, "LogWriter.ZipUtility")
      .constant("CompressionLevel", ZipUtility::CompressionLevel)
      .staticMethod(
          "Zip",
          [](const Paths& paths, const Text& output, const Text& password,
             const LuaTable& callbacks) {
            LuaZipCallback callback(callbacks);
            return ZipUtility::Zip(paths ? &*paths : nullptr, output.value_or(""),
                                   password.value_or(""), callbacks.isNil() ? nullptr : &callback);
          },
          defaults(Text(), LuaTable()))
      .staticMethod("UnzipFile", unzip, defaults(Text(), LuaTable()))
      // The stream form: the bytes a byte buffer holds.
      .staticMethod(
          "UnzipFile",
          [unzipBytes](ByteBuffer& stream, const Text& output, const Text& password,
                       const LuaTable& callbacks) {
            return unzipBytes(stream.ToBytes(), output, password, callbacks);
          },
          defaults(Text(), LuaTable()));

  Class<ZipEntryInfo>(lua, "LogWriter.ZipUtility.ZipEntry")
      .property("Name", [](ZipEntryInfo& e) { return e.name; })
      .property("Size",
                [](ZipEntryInfo& e) { return ScriptInt64{static_cast<std::int64_t>(e.size)}; })
      .property("IsDirectory", [](ZipEntryInfo& e) { return e.isDirectory; })
      .property("IsFile", [](ZipEntryInfo& e) { return !e.isDirectory; })
      .property("Time",
                [](ZipEntryInfo& e) { return ScriptInt64{static_cast<std::int64_t>(e.time)}; });
}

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

void bindValueHelpers(luabind::Interpreter& lua) {
  Class<PrimeRandom>(lua, "PrimeRandom")
      .constructor<ScriptInt32>()
      .constant("C_RR_AMP", PrimeRandom::C_RR_AMP)
      .constant("C_RS_MOD", PrimeRandom::C_RS_MOD)
      .constant("C_RR_MOD", PrimeRandom::C_RR_MOD)
      .method("RFloat", [](PrimeRandom& r) { return ScriptFloat{r.RFloat()}; })
      .method("RInt",
              [](PrimeRandom& r, ScriptInt32 low, ScriptInt32 high) { return r.RInt(low, high); })
      .property(
          "rr_seed", [](PrimeRandom& r) { return ScriptInt64{r.rr_seed}; },
          [](PrimeRandom& r, ScriptInt64 v) { r.rr_seed = v; })
      .readonlyField("raw_seed", &PrimeRandom::raw_seed);

  // An explicit nil alphabet is the empty one, which the conversions refuse.
  using Code = std::optional<std::string>;
  const Code defaultCode = std::string(CommonUtils::DefaultCode);
  Class<CommonUtils>(lua, "CommonUtils")
      .constant("DefaultCode", std::string(CommonUtils::DefaultCode))
      .staticMethod(
          "ToCustomNumeric",
          [](ScriptInt64 i, const Code& code) {
            return CommonUtils::ToCustomNumeric(i, code.value_or(""));
          },
          defaults(defaultCode))
      .staticMethod(
          "FromCustomNumeric",
          [](std::string_view text, const Code& code) {
            return ScriptInt64{CommonUtils::FromCustomNumeric(text, code.value_or(""))};
          },
          defaults(defaultCode));

  using S = StringParser;
  using L = const LooseValue&;
  Class<StringParser>(lua, "StringParser")
      .rawStaticMethod("Format",
                       [](lua_State* L) -> int {
                         // Format(format, a, b, ...) or Format(format, {a, b, ...}).
                         std::string format;
                         if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
                           format = lua_tostring(L, 1);
                         std::vector<LooseValue> args;
                         try {
                           if (lua_gettop(L) == 2 && lua_istable(L, 2)) {
                             LooseValue list = toLooseValue(L, 2);
                             if (list.is_array()) {
                               args.assign(list.begin(), list.end());
                             } else {
                               args.push_back(std::move(list));
                             }
                           } else {
                             for (int i = 2; i <= lua_gettop(L); ++i)
                               args.push_back(toLooseValue(L, i));
                           }
                           std::string text = S::Format(format, args);
                           lua_pushlstring(L, text.data(), text.size());
                           return 1;
                         } catch (const std::exception& e) {
                           lua_pushstring(
                               L, (std::string("StringParser.Format: ") + e.what()).c_str());
                         }
                         return lua_error(L);
                       })
      .staticMethod(
          "Object2String", [](L d, std::string def) { return S::Object2String(d, def); },
          defaults(std::string()))
      .staticMethod(
          "Object2Int", [](L d, ScriptInt32 def) { return S::Object2Int(d, def); },
          defaults(ScriptInt32{}))
      .staticMethod(
          "Object2Long", [](L d, ScriptInt64 def) { return ScriptInt64{S::Object2Long(d, def)}; },
          defaults(ScriptInt64{}))
      .staticMethod(
          "Object2Float",
          [](L d, double def) { return ScriptFloat{S::Object2Float(d, static_cast<float>(def))}; },
          defaults(0.0))
      .staticMethod(
          "Object2Double", [](L d, double def) { return S::Object2Double(d, def); }, defaults(0.0))
      .staticMethod(
          "Object2Bool", [](L d, bool def) { return S::Object2Bool(d, def); }, defaults(false))
      .staticMethod(
          "ListItem2String",
          [](L l, ScriptInt32 i, std::string def) { return S::ListItem2String(l, i, def); },
          defaults(std::string()))
      .staticMethod(
          "ListItem2Int",
          [](L l, ScriptInt32 i, ScriptInt32 def) { return S::ListItem2Int(l, i, def); },
          defaults(ScriptInt32{}))
      .staticMethod(
          "ListItem2Long",
          [](L l, ScriptInt32 i, ScriptInt64 def) {
            return ScriptInt64{S::ListItem2Long(l, i, def)};
          },
          defaults(ScriptInt64{}))
      .staticMethod(
          "ListItem2Bool", [](L l, ScriptInt32 i, bool def) { return S::ListItem2Bool(l, i, def); },
          defaults(false))
      .staticMethod(
          "DicItem2Int",
          [](L m, const std::string& k, ScriptInt32 def) { return S::DicItem2Int(m, k, def); },
          defaults(ScriptInt32{}))
      .staticMethod(
          "DicItem2Long",
          [](L m, const std::string& k, ScriptInt64 def) {
            return ScriptInt64{S::DicItem2Long(m, k, def)};
          },
          defaults(ScriptInt64{}))
      .staticMethod(
          "DicItem2Bool",
          [](L m, const std::string& k, bool def) { return S::DicItem2Bool(m, k, def); },
          defaults(false))
      .staticMethod(
          "DicItem2Float",
          [](L m, const std::string& k, double def) {
            return ScriptFloat{S::DicItem2Float(m, k, static_cast<float>(def))};
          },
          defaults(0.0))
      .staticMethod(
          "DicItem2String",
          [](L m, const std::string& k, std::string def) { return S::DicItem2String(m, k, def); },
          defaults(std::string()))
      .staticMethod("DicItem2Dic", [](L m, const std::string& k) { return S::DicItem2Dic(m, k); })
      .staticMethod("DicItem2List", [](L m, const std::string& k) { return S::DicItem2List(m, k); })
      .staticMethod("String2List", [](std::string_view text) { return S::String2List(text); })
      .staticMethod("String2Dict", [](std::string_view text) { return S::String2Dict(text); })
      .staticMethod("ListItem2Dic", [](L l, ScriptInt32 i) { return S::ListItem2Dic(l, i); })
      .staticMethod("Dict2String", [](L m) { return S::Dict2String(m); });
}

std::optional<CoroutineHandle> started(CoroutineHandle handle) {
  if (!handle.Started()) return std::nullopt;
  return handle;
}

void bindDeferredActions(luabind::Interpreter& lua) {
  using Action = CoroutineAgent::Action;
  using engine::Component;
  using A = CoroutineAgent;
  Component* const none = nullptr;

  Class<DeferredWait>(lua, "Engine.Wait")
      .staticMethod("Seconds", [](double s) { return DeferredWait::Seconds(s); })
      .staticMethod("RealSeconds", [](double s) { return DeferredWait::RealSeconds(s); })
      .staticMethod("EndOfFrame", [] { return DeferredWait::EndOfFrame(); })
      .staticMethod("NextFrame", [] { return DeferredWait::NextFrame(); });

  Class<CoroutineHandle>(lua, "CoroutineAgent.Handle")
      .property("Started", [](CoroutineHandle& h) { return h.Started(); })
      .method("Stop", [](CoroutineHandle& h) { h.Stop(); });
  Class<Component>(lua, "Engine.Component")
      .method("StopCoroutine", [](Component&, const CoroutineHandle& h) { h.Stop(); });

  Class<CoroutineAgent::Pair>(lua, "CoroutineAgent.Pair");
  Class<CoroutineAgent>(lua, "CoroutineAgent")
      .staticMethod(
          "DelayAction",
          [](double delay, Action op, Component* owner) {
            return started(A::DelayAction(delay, std::move(op), owner));
          },
          defaults(none))
      .staticMethod(
          "DelayAction",
          [](const DeferredWait& wait, Action op, Component* owner) {
            return started(A::DelayAction(wait, std::move(op), owner));
          },
          defaults(none))
      .staticMethod("DelayAction",
                    [](Component* owner, std::vector<CoroutineAgent::Pair> operations) {
                      return started(A::DelayAction(owner, std::move(operations)));
                    })
      .staticMethod(
          "WaitForEndOfFrame",
          [](Action op, Component* owner) {
            return started(A::WaitForEndOfFrame(std::move(op), owner));
          },
          defaults(none))
      .staticMethod(
          "PackCoroutine",
          [](double delay, Action op) { return A::PackCoroutine(delay, std::move(op)); },
          defaults(Action()))
      .staticMethod(
          "PackCoroutine",
          [](const DeferredWait& wait, Action op) { return A::PackCoroutine(wait, std::move(op)); },
          defaults(Action()))
      .staticMethod(
          "WaitUntil",
          [](CoroutineAgent::Condition condition, Action op, Component* owner) {
            return started(A::WaitUntil(std::move(condition), std::move(op), owner));
          },
          defaults(none));

  Class<EventProcessor>(lua, "EventProcessor")
      .base<Component>()
      .staticMethod("QueueEvent",
                    [](Action action) { EventProcessor::QueueEvent(std::move(action)); });
}

}  // namespace

void bindUtilClasses(luabind::Interpreter& lua) {
  bindLogWriter(lua);
  bindUtil(lua);
  bindByteBuffer(lua);
  bindValueHelpers(lua);
  bindDeferredActions(lua);
}

}  // namespace morvane
