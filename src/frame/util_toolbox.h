#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene_object.h"

namespace morvane {

// The scripts' class-level toolbox (seen by them as members of Util): conversions, time, random
// numbers, file and folder helpers, Base64, bit shifts and logging. Conversions of unusable input
// throw std::invalid_argument (a text that holds no number) or std::out_of_range (a value too
// large), which the binding turns into a script error.
class UtilToolbox {
 public:
  // Numbers go to the nearest integer, halves to even; numeric text is parsed whole.
  static int Int(double o);
  static int Int(std::string_view o);
  static std::int64_t Long(double o);
  static std::int64_t Long(std::string_view o);
  // Converted to float and brought to 2 decimals, halves to even.
  static float Float(double o);
  static float Float(std::string_view o);

  // From min up to but excluding max (min when the range is empty).
  static int Random(int min, int max);
  // From min to max, both included.
  static float Random(float min, float max);

  // Everything up to and including the last "_" removed.
  static std::string Uid(std::string_view uid);
  // Whole milliseconds since 1970-01-01 00:00 UTC.
  static std::int64_t GetTime();

  static bool FileExists(const std::string& path);
  static bool DirExists(const std::string& path);
  // true when the folder (with its parents) was created, false when it existed or could not be.
  static bool CreateDir(const std::string& path);
  // true when the file existed (and was deleted).
  static bool DeleteFile(const std::string& path);
  // Deletes every file below the folder, leaving the folders; true when the folder existed.
  static bool DeleteDir(const std::string& path);
  // "" / no lines when the file does not exist.
  static std::string GetFileText(const std::string& path);
  static std::vector<std::string> GetFileLines(const std::string& path);

  // Scene helpers; a missing object gives nothing (null, 0) rather than an error.
  // Direct children that are themselves active.
  static int GetValidChildCount(const engine::SceneObject* node);
  // The descendant at the "/"-separated name path.
  static engine::SceneObject* Child(const engine::SceneObject* obj, std::string_view subnode);
  // The object at the path below obj's parent (a sibling path); nothing for a root object.
  static engine::SceneObject* Peer(const engine::SceneObject* obj, std::string_view subnode);
  template <class T>
  static T* Get(const engine::SceneObject* obj, std::string_view subnode) {
    engine::SceneObject* found = Child(obj, subnode);
    return found ? found->getComponent<T>() : nullptr;
  }
  // Destroys every component of kind T on obj and attaches a new one.
  template <class T>
  static T* Add(engine::SceneObject* obj) {
    if (!obj) return nullptr;
    for (T* old : obj->getComponents<T>()) old->destroy();
    return &obj->addComponent<T>();
  }
  // Destroys all children, last child first.
  static void ClearChild(engine::SceneObject* node);
  // Hides by moving out of view: local x (y) to 0 when active, to 10000 when not.
  static void SetActiveX(engine::SceneObject* node, bool active);
  static void SetActiveY(engine::SceneObject* node, bool active);

  // Device facts of the running engine (a default device without one).
  static bool NetAvailable();
  static bool IsWifi();
  static std::string SystemLanguage();

  static void Log(std::string_view text);  // through the log writer's plain lines
  static void LogWarning(std::string_view text);
  static void LogError(std::string_view text);

  static std::string float_to_str(float value);
  static std::string int_to_str(std::int64_t value);
  // Left by shift when positive, arithmetically right by -shift otherwise; counts modulo 32.
  static int bit_shift(int base, int shift);

  static std::string base64_encode(std::string_view bytes);
  // Blanks and line breaks are ignored; any other invalid character, or a bad length or padding,
  // throws std::invalid_argument naming the position.
  static std::string base64_decode(std::string_view text);
};

}  // namespace morvane
