#pragma once

// The bus monitor under a full line: a writer thread puts back-to-back frames (requests,
// replies, exceptions, broadcasts, command writes) on a pseudo-terminal at the pace of a
// 115200 baud line, in small bursts as an adapter hands them on, while the monitor listens on
// the other side and reads every frame as the command-line tool prints it. Reports whether
// every frame came out whole and of the right kind, the monitor's CPU time per second of line
// and how much its memory grew.

namespace bench {

// Runs for `seconds`; 0 when every frame was heard whole and right, 1 otherwise.
int runMonitorLoad(int seconds);

} // namespace bench
