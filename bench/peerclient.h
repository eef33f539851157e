#pragma once

// The utility's request sequence sent by a plain libmodbus RTU master, as a yardstick for
// what the protocol costs without the utility's layers: a buffer reset, then for every
// command its write, the pending-size read, the reply reads and a buffer reset.

#include <string>
#include <vector>

namespace bench {

struct PeerSettings
{
    std::string device;
    int address = 95;
    int baud = 115200;
};

// Opens the port, sends the sequence and closes the port again; false with the reason when
// any request fails.
bool runPeerSequence(const PeerSettings& settings, const std::vector<std::string>& commands,
                     std::string* error);

} // namespace bench
