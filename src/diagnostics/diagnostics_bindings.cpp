// Binding of the log writer and its ZIP helpers.
#include "src/diagnostics/diagnostics_bindings.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_log.h"
#include "luabind/luabind.h"
#include "src/diagnostics/log_writer.h"
#include "src/diagnostics/zip_utility.h"
#include "src/frame/byte_buffer.h"
#include "src/scripting/script_numbers.h"

namespace morvane {
namespace {

using luabind::Class;
using luabind::defaults;
using luabind::LuaTable;
using luabind::Value;

// A script hook method of a callback table, called with the table as self; nil when absent.
luabind::LuaFunction hook(const LuaTable& table, const char* name) {
  // An absent callback table has no fields to look up, so it is answered here with an empty
  // function before the lookup.
  if (table.isNil()) return {};
  luabind::LuaFunction fn = table.function(name);
  // A field that holds something other than a function counts as absent, so callers need only test
  // isNil() before calling.
  return fn.isFunction() ? fn : luabind::LuaFunction();
}

// A Lua table of optional hook methods, each called with the table as self. Only an explicit
// false from a pre-entry hook skips the entry.
class LuaHooks {
 protected:
  explicit LuaHooks(LuaTable table) : table_(std::move(table)) {}
  // Looks the hook up again for each entry, so a hook replaced in the table during a run takes
  // effect from the next entry.
  bool allows(const char* name, const ZipEntryInfo& entry) {
    auto fn = hook(table_, name);
    if (fn.isNil()) return true;
    Value answer = fn.call<Value>(table_, entry);
    // The type is tested first, so asBoolean is only asked of a real boolean. A hook answering nil
    // or 0 lets the entry through; one answering false makes this return false.
    return !(answer.type() == Value::Type::Boolean && !answer.asBoolean());
  }
  // A template because the post-entry hooks pass a ZipEntryInfo while OnFinished passes a bool.
  // Whatever the hook returns is dropped.
  template <class Arg>
  void notify(const char* name, const Arg& arg) {
    if (auto fn = hook(table_, name); !fn.isNil()) fn.call(table_, arg);
  }

 private:
  // Passed as self on each call, so a script can keep its own state, such as a count of entries,
  // in the same table as its hooks.
  LuaTable table_;
};

// Stands in for ZipCallback: OnPreZip, OnPostZip and OnFinished.
class LuaZipCallback final : public ZipUtility::ZipCallback, LuaHooks {
 public:
  explicit LuaZipCallback(LuaTable table) : LuaHooks(std::move(table)) {}
  bool OnPreZip(const ZipEntryInfo& entry) override { return allows("OnPreZip", entry); }
  void OnPostZip(const ZipEntryInfo& entry) override { notify("OnPostZip", entry); }
  void OnFinished(bool result) override { notify("OnFinished", result); }
};

// Stands in for UnzipCallback: OnPreUnzip, OnPostUnzip and OnFinished.
class LuaUnzipCallback final : public ZipUtility::UnzipCallback, LuaHooks {
 public:
  explicit LuaUnzipCallback(LuaTable table) : LuaHooks(std::move(table)) {}
  bool OnPreUnzip(const ZipEntryInfo& entry) override { return allows("OnPreUnzip", entry); }
  void OnPostUnzip(const ZipEntryInfo& entry) override { notify("OnPostUnzip", entry); }
  void OnFinished(bool result) override { notify("OnFinished", result); }
};

// Turns a script's type name into a level by comparing it with the engine's own name for each
// level. The match is exact, so a different case or a stray space throws. A new level has to be
// added to this list, to the error text and to the Engine.LogType binding.
engine::LogLevel logLevelNamed(const std::string& name) {
  for (auto level : {engine::LogLevel::Log, engine::LogLevel::Warning, engine::LogLevel::Error,
                     engine::LogLevel::Exception})
    if (engine::logLevelName(level) == name) return level;
  throw std::invalid_argument("LogWriter.OnLog: unknown log type \"" + name +
                              "\" (Log, Warning, Error or Exception)");
}

// Turns a failed write into an exception whose text names the script call, for example
// "LogWriter.PurePrint: " followed by the error. Lines that LogWriter queues or holds return no
// failure at call time, so a later failure to write them does not surface here.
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

  // LuaPrint goes without check because it returns nothing. s_inited turns true when the log is
  // first opened, whether by Init or by a write; until then currentFileIndex and currentLogCount
  // read 0 and currentLogPath is empty.
  Class<LogWriter>(lua, "LogWriter")
      .constant("MaxLogFile", LogWriter::MaxLogFile)
      .doc("How many log files the writer turns over (6)")
      .constant("MaxLogCount", LogWriter::MaxLogCount)
      .doc("The line count that moves to the next file (8000)")
      .staticMethod("Init", [] { LogWriter::Init(); })
      .doc("Loads the stored file index and line count (once)")
      .staticMethod(
          "OnLog",
          [](const std::string& condition, const std::string& stackTrace, engine::LogLevel type) {
            check(LogWriter::OnLog(condition, stackTrace, type), "OnLog");
          })
      .staticMethod(
          "OnLog",
          [](const std::string& condition, const std::string& stackTrace, const std::string& type) {
            // The name is resolved before OnLog is entered, so an unknown type throws without
            // writing or queueing a line.
            check(LogWriter::OnLog(condition, stackTrace, logLevelNamed(type)), "OnLog");
          })
      .doc("Writes an engine message (with the stack for errors and exceptions)")
      .staticMethod("LuaPrint", [](const std::string& text) { LogWriter::LuaPrint(text); })
      .doc("Writes a plain line")
      .staticMethod("PurePrint",
                    [](const std::string& text) { check(LogWriter::PurePrint(text), "PurePrint"); })
      .doc("Writes the text unchanged")
      .staticMethod("StartHoldingMode", [] { LogWriter::StartHoldingMode(); })
      .doc("Holds lines in memory, written once per frame")
      .staticMethod("Update", [] { LogWriter::Update(); })
      .doc("Writes the held lines")
      .staticMethod("CompressLog", [] { return LogWriter::CompressLog(); })
      .doc("Packs the log files into log.zip in the persistent data folder; returns its path")
      .staticMethod("End", [] { LogWriter::End(); })
      .doc("Does nothing")
      .staticProperty("s_inited", [] { return LogWriter::IsInited(); })
      .doc("True once Init ran")
      .staticProperty("s_holding", [] { return LogWriter::IsHolding(); })
      .doc("True in holding mode")
      .staticProperty("currentFileIndex", [] { return LogWriter::CurrentFileIndex(); })
      .doc("The current log file's index (0 to 5)")
      .staticProperty("currentLogCount", [] { return LogWriter::CurrentLogCount(); })
      .doc("Lines counted in the current file")
      .staticProperty("currentLogPath", [] { return LogWriter::CurrentLogPath().string(); })
      .doc("The current log file's path");

  using Paths = std::optional<std::vector<std::string>>;
  using Text = std::optional<std::string>;
  // An absent password is no password; an absent callback table is no hooks.
  auto unzipBytes = [](std::string_view bytes, const Text& output, const Text& password,
                       const LuaTable& callbacks) {
    LuaUnzipCallback callback(callbacks);
    // Only the pointer type changes and nothing is copied here, so the caller's bytes must stay
    // alive until UnzipFile returns. The length comes from the view, which keeps NUL bytes inside
    // the archive from cutting it short.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return ZipUtility::UnzipFile(std::span<const std::uint8_t>(data, bytes.size()),
                                 output.value_or(""), password.value_or(""),
                                 callbacks.isNil() ? nullptr : &callback);
  };
  // Captures unzipBytes by value because the bound function outlives this one's locals. For
  // example, "logs/log.zip" holds no NUL and is opened as a path, while data starting with the
  // bytes 50 4B 03 04 14 00 holds one at its sixth byte and is unpacked directly.
  auto unzip = [unzipBytes](const Text& source, const Text& output, const Text& password,
                            const LuaTable& callbacks) {
    // A Lua string is either a path or the archive's bytes; paths hold no NUL byte and every
    // archive does (its headers), so the bytes form is told apart by that.
    if (source && source->find('\0') != std::string::npos)
      return unzipBytes(*source, output, password, callbacks);
    // An absent source also ends up here, since the NUL test above is skipped for it. The callback
    // object lives on the stack for this call only.
    LuaUnzipCallback callback(callbacks);
    return ZipUtility::UnzipFile(source.value_or(""), output.value_or(""), password.value_or(""),
                                 callbacks.isNil() ? nullptr : &callback);
  };
  Class<ZipUtility>(lua, "LogWriter.ZipUtility")
      .constant("CompressionLevel", ZipUtility::CompressionLevel)
      .doc("The deflate level archives are written with")
      .staticMethod(
          "Zip",
          [](const Paths& paths, const Text& output, const Text& password,
             const LuaTable& callbacks) {
            LuaZipCallback callback(callbacks);
            // An absent list becomes a null pointer and so stays distinct from an empty list. The
            // pointer refers to the argument itself and is valid only during the call. Without a
            // callback table null is passed, not an adapter with no hooks.
            return ZipUtility::Zip(paths ? &*paths : nullptr, output.value_or(""),
                                   password.value_or(""), callbacks.isNil() ? nullptr : &callback);
          },
          defaults(Text(), LuaTable()))
      .doc("Writes files and folders into a ZIP archive (optional password); false on failure")
      .staticMethod("UnzipFile", unzip, defaults(Text(), LuaTable()))
      // The stream form: the bytes a byte buffer holds.
      .staticMethod(
          "UnzipFile",
          [unzipBytes](ByteBuffer& stream, const Text& output, const Text& password,
                       const LuaTable& callbacks) {
            // Whatever ToBytes returns lives until this whole expression ends, so the view that
            // unzipBytes takes stays valid while the archive is unpacked.
            return unzipBytes(stream.ToBytes(), output, password, callbacks);
          },
          defaults(Text(), LuaTable()))
      .doc("Unpacks a ZIP archive from a file or bytes into a folder; false on failure");

  // The type the pre-entry and post-entry hooks receive as their argument. Its properties have
  // getters only, so a hook can inspect an entry but not change it through them. IsFile is the
  // negation of IsDirectory, so exactly one of the two is true.
  Class<ZipEntryInfo>(lua, "LogWriter.ZipUtility.ZipEntry")
      .property("Name", [](ZipEntryInfo& e) { return e.name; })
      .doc("The entry's name inside the archive (\"logs/\", \"logs/a.txt\")")
      .property("Size",
                [](ZipEntryInfo& e) { return ScriptInt64{static_cast<std::int64_t>(e.size)}; })
      .doc("The entry's size in bytes")
      .property("IsDirectory", [](ZipEntryInfo& e) { return e.isDirectory; })
      .doc("True for a folder entry")
      .property("IsFile", [](ZipEntryInfo& e) { return !e.isDirectory; })
      .doc("True for a file entry")
      .property("Time",
                [](ZipEntryInfo& e) { return ScriptInt64{static_cast<std::int64_t>(e.time)}; })
      .doc("The entry's modification time, in seconds since 1970");
}

}  // namespace

// The way in from outside, as the helpers above sit in an unnamed namespace. Binding only
// registers functions and constants; no log is opened until a script or the host calls the writer.
void bindDiagnosticsClasses(luabind::Interpreter& lua) {
  bindLogWriter(lua);
}

}  // namespace morvane
