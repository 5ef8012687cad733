/*
 * Sends a script error's message and stack to the engine log, then passes the message to the
 * runtime if one exists.
 */
#include "engine/script_error.h"

#include "engine/engine_log.h"
#include "engine/runtime.h"

namespace morvane::engine {

void reportScriptError(const ScriptError& error, const std::string& where) {
  EngineLog::instance().exception(where.empty() ? error.message() : where + ": " + error.message(),
                                  error.stack());
  if (auto* runtime = Runtime::currentOrNull()) runtime->noteScriptError(error.message());
}

}  // namespace morvane::engine
