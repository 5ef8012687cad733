#pragma once

#include "engine/result.h"

namespace morvane::engine {
struct ApplicationInfo;
}

namespace morvane {

class AppConst;

// What an application folder must hold before a run starts (its app.json is read before this):
// the package folder with its bundle manifest, which start-up reads in every mode, and a
// well-formed configuration template. The first thing missing or malformed is the error, naming
// its path (and key). Nothing is made or changed on disk.
engine::Status checkApplicationFolder(const engine::ApplicationInfo& application);

// Warnings on the engine log for a debug-mode configuration whose scripts cannot be found where
// it reads them; says what the application needs instead.
void adviseDebugSetup(const AppConst& config, const engine::ApplicationInfo& application);

}  // namespace morvane
