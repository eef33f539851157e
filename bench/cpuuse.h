#pragma once

// What the window costs while it waits, connected to a virtual reader that runs in a process
// of its own (so none of its work is counted): the CPU time of the window's process over a
// span of seconds, as a share of one core, and how often it woke up.
//
//   idle, the real program:  zoduvaziru --port PTY -a 95, measured from outside through
//                            /proc/PID/task/*/schedstat (nanoseconds of CPU and time slices);
//   idle, in this process:   a main window connected and left alone;
//   console polling:         the same window with the console's Poll ticked (two polls a
//                            second), in this process (the one way to tick it without a user).
//
// Targets: the program idle at most 0.05 % of a core, polling at most 0.5 %. The window in
// this process is a cross-check; the benchmark's own process counts there too.

#include <QString>

namespace bench {

struct CpuOptions
{
    int seconds = 40;
    QString program;   // the window's program; empty: the one built beside the benchmark
    QString simulator; // zoduvaziru-reader-sim; empty: the one built beside the benchmark
};

int runCpuUse(const CpuOptions& options);

} // namespace bench
