#pragma once

// zoduvaziru-cli monitor: listens to a bus without sending a byte and prints every frame as it
// is heard, then a summary when Ctrl+C or the end of --duration stops it.

#include "cli/options.h"

namespace Cli {

// Exit code: Passed, or UsageError when the port cannot be opened or fails while listening.
int runMonitor(const Options& options);

} // namespace Cli
