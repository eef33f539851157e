#pragma once

// Several buses at once: zoduvaziru-cli's quick scan of three emulated lines, each alone and
// then all three in one run (one worker per bus), against the target of the parallel run
// taking at most 1.2 times as long as the slowest bus alone.

namespace bench {

int runParallelScan(int repetitions, int processingUs);
// The same for an inventory (scan, identification and settings of every reader) of three buses
// with eight readers each.
int runParallelInventory(int repetitions, int processingUs);

} // namespace bench
