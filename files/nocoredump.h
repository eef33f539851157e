#pragma once

// The programs hold card keys in memory (read from a reader, typed, loaded from a profile). A
// crash must not write them to the disk: the process makes no core dump, neither as a file
// (core size limit 0) nor through a handler the system pipes dumps to (not dumpable).

namespace NoCoreDump {

// Applies both for the rest of the process's life; true when both took effect.
bool keepSecretsOutOfCoreDumps();

} // namespace NoCoreDump
