#pragma once

// Provisioning throughput: zoduvaziru-cli's apply (read, write, read back, compare) of one
// profile to a reader on an emulated line, in readers per minute, next to the line's floor
// for the same requests.

namespace bench {

int runProvisioning(int repetitions, int processingUs);

} // namespace bench
