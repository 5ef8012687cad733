#pragma once

namespace morvane::luabind {
class Interpreter;
}

namespace morvane {

// Binds the content classes the scripts see: Morvane.Uab and its list type, PackDownloadSetting,
// DownloadManager (class-level, on the process-wide scheduler) and HttpDownloader.
void bindContentClasses(luabind::Interpreter& lua);

}  // namespace morvane
