/*
 * Both component hooks flush the log writer's held lines through LogWriter::Update.
 */
#include "src/diagnostics/log_updater.h"

#include "src/diagnostics/log_writer.h"

namespace morvane {

void LogUpdater::onUpdate() {
  LogWriter::Update();
}
void LogUpdater::onDestroy() {
  LogWriter::Update();
}

}  // namespace morvane
