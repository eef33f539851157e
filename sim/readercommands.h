#pragma once

#include "sim/virtualbus.h"

#include <string>

namespace sim {

struct CommandOutcome
{
    std::string reply;
    bool entersFirmwareMode = false;
};

// Carries out one reader command against the stored settings and returns its reply text:
// result lines and "OK" on success, "ERROR" for an unknown or malformed command. A failing
// command leaves the settings unchanged.
CommandOutcome runCommand(const std::string& command, const std::string& identification,
                          ReaderSettings& settings);

} // namespace sim
