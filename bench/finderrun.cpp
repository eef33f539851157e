/*
 * Runs one ReaderFinder sweep to its end in a local event loop and reports whether it found the
 * reader, with which settings, after how many tries and in what time.
 */
#include "bench/finderrun.h"

#include "bench/benchstats.h"

#include <QEventLoop>

namespace bench {

FinderRun timeFinder(const QString& device, int address)
{
    FinderRun run;
    ReaderFinder finder;
    QEventLoop loop;
    QObject::connect(
        &finder, &ReaderFinder::trying,
        [&run](const ReaderFinder::LineSettings&, int index, int) { run.tries = index + 1; });
    QObject::connect(&finder, &ReaderFinder::found, [&](const ReaderFinder::LineSettings& s) {
        run.found = true;
        run.settings = s;
        loop.quit();
    });
    QObject::connect(&finder, &ReaderFinder::exhausted, &loop, &QEventLoop::quit);
    const Stopwatch stopwatch;
    // A refused start skips the loop, which ends on found or exhausted; ms stays 0.
    if (!finder.start(device, address))
        return run;
    loop.exec();
    run.ms = stopwatch.elapsedMs();
    return run;
}

} // namespace bench
