#pragma once

// Find reader's sweep over the line settings, timed on its own (no dialog).

#include "link/readerfinder.h"

#include <QString>

namespace bench {

struct FinderRun
{
    bool found = false;
    ReaderFinder::LineSettings settings;
    int tries = 0;
    double ms = 0;
};

FinderRun timeFinder(const QString& device, int address);

} // namespace bench
