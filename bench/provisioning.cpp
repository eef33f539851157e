/*
 * Times complete runs of the apply command against a virtual reader and sets their median against
 * two computed floors. Each repetition starts its own bus, runs the command line in this process
 * and keeps the elapsed time. The requests the reader recorded are handed to wireFloor, so the
 * floors are worked out from the traffic apply really caused. The result is 0 once all repetitions
 * succeed, however slow they were.
 */
#include "bench/provisioning.h"

#include "bench/benchstats.h"
#include "bench/wirefloor.h"
#include "cli/runner.h"
#include "sim/virtualbus.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

namespace {

constexpr int Address = 95;
constexpr int Baud = 115200;

// A profile as a production line uses one: every setting but the bus settings.
const char* const ProfileText = "led=on\n"
                                "buzzer=off\n"
                                "gain=42\n"
                                "interval=500\n"
                                "scanning=on\n"
                                "keytype=A\n"
                                "format=\"%U\"\n";

} // namespace

int runProvisioning(int repetitions, int processingUs)
{
    // Has to outlive the loop: apply opens the profile by its path in each round, and the
    // directory is deleted with this object.
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("line.profile"));
    QFile file(profile);
    if (!file.open(QIODevice::WriteOnly) || file.write(ProfileText) < 0)
        return 1;
    // Flushes the buffered text to disk, so that apply does not read an empty or partial profile.
    file.close();

    sim::LineEmulation line;
    line.baud = Baud;
    line.processingUs = processingUs;
    // The reader answers no sooner than a compliant one may.
    line.compliantGaps = true;
    std::printf("Provisioning: zoduvaziru-cli apply (read, write, read back, compare) of a "
                "7-setting profile,\nreader at %d on an emulated %d 8N1 line with %d us "
                "processing per request and the gaps the Modbus serial line asks for; %d runs; "
                "load average %.1f.\n\n",
                Address, Baud, processingUs, repetitions, loadAverage());
    std::vector<double> ms;
    WireFloor floor;
    for (int i = 0; i < repetitions; ++i) {
        // A new bus and reader for each round, so that no round meets a reader already holding the
        // settings the previous one wrote.
        sim::VirtualBus bus;
        bus.setLineEmulation(line);
        sim::VirtualReader& reader = bus.addReader(Address);
        std::string error;
        if (!bus.start(&error)) {
            std::fprintf(stderr, "cannot start the virtual bus: %s\n", error.c_str());
            return 1;
        }
        // Started once the bus is up, so its start-up is not part of the time.
        const Stopwatch stopwatch;
        const int code = Cli::run({QStringLiteral("--port"),
                                   QString::fromStdString(bus.devicePath()), QStringLiteral("-a"),
                                   QString::number(Address), QStringLiteral("apply"), profile});
        ms.push_back(stopwatch.elapsedMs());
        if (code != 0) {
            std::fprintf(stderr, "apply exited %d\n", code);
            return 1;
        }
        // Overwritten in each round: the floors stand for the requests of the last run, not for a
        // sum over the runs.
        floor = wireFloor(reader.received(), line);
    }
    const Summary s = summarize(ms);
    const double floorMs = double(floor.us) / 1000;
    const double compliantMs = double(floor.compliantUs) / 1000;
    // 60000 is the milliseconds in a minute: a median of 500 ms gives 120 readers per minute.
    std::printf("apply + verify: min %.1f ms, median %.1f ms -> %.0f readers per minute "
                "(median)\n",
                s.min, s.median, 60000.0 / s.median);
    std::printf("compliant floor of the same %d frames (%d bytes), 1.75 ms gaps: %.1f ms -> %.0f "
                "readers per minute; apply/floor %.2f\n",
                floor.frames, floor.bytes, compliantMs, 60000.0 / compliantMs,
                s.median / compliantMs);
    std::printf("3.5-character floor (no compliant reader reaches it at this rate): %.1f ms -> "
                "%.0f readers per minute; apply/floor %.2f\n",
                floorMs, 60000.0 / floorMs, s.median / floorMs);
    std::printf("Load average at the end: %.1f\n", loadAverage());
    return 0;
}

} // namespace bench
