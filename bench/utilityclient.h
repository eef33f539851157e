#pragma once

// The utility itself: a fresh main window connecting through its real exchange layer and
// command tunnel, with the serial options taken as given on the command line (no dialog).

#include <QString>

namespace bench {

struct UtilitySettings
{
    QString device;
    int address = 95; // 0 scans the whole bus
    int baud = 115200;
};

struct UtilityRun
{
    bool connected = false;
    double ms = 0; // from calling connect() until it returned
    QString error; // why it did not connect, or the text of a message box it raised
};

// The serial settings go into the application's settings store, which the caller keeps
// private to the benchmark.
UtilityRun timeUtilityConnect(const UtilitySettings& settings);

} // namespace bench
