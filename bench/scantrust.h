#pragma once

// Scans whose result can be trusted, and how long they take: a quick scan of readers that
// answer a little late, on a machine kept busy, and scans through a gateway that answers for
// absent units after a while or stays silent for them.

namespace bench {

// A quick scan of 24 readers (10, 20, ... 240) answering 40 ms late, on an emulated 115200
// line, `runs` times with two busy processes running: how often all 24 were found.
int runQuickScanLate(int runs);
// A scan of 247 addresses through a gateway that answers 0x0B after 100 ms, and through a
// silent one with a wait of 100 ms per address, against 1.2 x 247 x 100 ms.
int runGatewayScans();

} // namespace bench
