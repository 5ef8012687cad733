/*
 * Holds the shared names as compile-time C strings; ScriptCalls::registered(), for one, looks the
 * Lua manager up in the facade by ManagerName::Lua.
 */
#pragma once

// Manager names and message/event names the host and the scripts share.
namespace morvane {

// The text is the key, not the identifier, and the two can differ: Timer stands for "TimeManager".
// Changing a text breaks whoever spells it out instead of using the constant.
struct ManagerName {
  static constexpr const char* Lua = "LuaManager";
  static constexpr const char* Game = "GameManager";
  static constexpr const char* Timer = "TimeManager";
  static constexpr const char* Sound = "SoundManager";
  static constexpr const char* Panel = "PanelManager";
  static constexpr const char* Network = "NetworkManager";
  static constexpr const char* Resource = "ResourceManager";
  static constexpr const char* Thread = "ThreadManager";          // a name only
  static constexpr const char* ObjectPool = "ObjectPoolManager";  // a name only
};

// These are plain pointers, so comparing two of them with == compares addresses; compare the text,
// for example through std::string as Message::Name() returns it.
struct NotiConst {
  static constexpr const char* START_UP = "StartUp";
  static constexpr const char* DISPATCH_MESSAGE = "DispatchMessage";
  static constexpr const char* UPDATE_MESSAGE = "UpdateMessage";
  static constexpr const char* UPDATE_EXTRACT = "UpdateExtract";  // reserved
  static constexpr const char* UPDATE_VERIFY = "UpdateVerify";    // reserved
  static constexpr const char* UPDATE_READY = "UpdateReady";
  static constexpr const char* UPDATE_START = "UpdateStart";  // reserved
  static constexpr const char* UPDATE_DOWNLOAD = "UpdateDownload";
  static constexpr const char* UPDATE_PROGRESS = "UpdateProgress";
  static constexpr const char* UPDATE_DOWN_BYTES = "UpdateDownBytes";
  static constexpr const char* UPDATE_FINISH = "UpdateFinish";
  static constexpr const char* UPDATE_FAIL = "UpdateFail";
  static constexpr const char* UPDATE_NOTREQUIRED = "UpdateNotRequired";
  static constexpr const char* RES_VERIFY = "OnResVerify";
};

}  // namespace morvane
