/*
 * Times the command-line tool, called inside this process, on several virtual buses: first each
 * bus alone, then all of them in one run. Both entry points hand a command and a table of reader
 * addresses to one routine, which builds the buses, keeps them alive for all runs and compares the
 * medians. Each run's standard output is caught and its JSON lines counted, so a time is used only
 * if the run found the expected number of readers on its buses.
 */
#include "bench/parallelscan.h"

#include "bench/benchstats.h"
#include "cli/runner.h"
#include "sim/virtualbus.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

constexpr int Baud = 115200;
constexpr double Target = 1.2;

// Different readers on each bus, so that the buses take a little different times.
const std::vector<std::vector<int>> ScanReadersPerBus{{1, 95, 200}, {17, 95}, {5, 60, 120, 247}};
// A site's inventory: eight readers on each bus, spread over the addresses.
const std::vector<std::vector<int>> InventoryReadersPerBus{
    {1, 2, 3, 4, 5, 6, 7, 95},
    {10, 20, 30, 40, 50, 60, 70, 80},
    {100, 120, 140, 160, 180, 200, 220, 247}};

struct CliRun
{
    // Stays -1 when the output file cannot be opened, so such a run fails the reader check instead
    // of passing as a fast one.
    int code = -1;
    double ms = 0;
    QMap<QString, int> readersPerPort; // "port" member, or "" with one port
};

// Runs the tool with --json, its standard output caught in a file (the bench's own figures
// stay readable), and counts the readers it reported per port.
CliRun runCli(const QStringList& arguments)
{
    CliRun run;
    QTemporaryFile caught;
    if (!caught.open())
        return run;
    // Text still buffered here would otherwise land in the caught file. The flush after the run is
    // the counterpart: it must come before the descriptor is restored, or the tool's last lines
    // would reach the bench's own output.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(caught.handle(), STDOUT_FILENO);
    const Stopwatch stopwatch;
    run.code = Cli::run(QStringList{QStringLiteral("--json")} + arguments);
    run.ms = stopwatch.elapsedMs();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The redirected descriptor shares its offset with this file, and the tool's writes have moved
    // it to the end.
    caught.seek(0);
    // A line that is not a JSON object parses to an empty one and is skipped. A record without
    // "port" counts under the empty key; two records for one address count twice.
    for (const QByteArray& line : caught.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QStringLiteral("address")))
            ++run.readersPerPort[object.value(QStringLiteral("port")).toString()];
    }
    return run;
}

// Ports A and B with "scan --quick" become "--port A --port B scan --quick".
QStringList commandArguments(const QStringList& ports, const QStringList& command)
{
    QStringList arguments;
    for (const QString& port : ports)
        arguments << QStringLiteral("--port") << port;
    return arguments + command;
}

// The command on each bus alone, then on all of them in one run.
int runParallel(const char* title, const QStringList& command,
                const std::vector<std::vector<int>>& readersPerBus, int repetitions,
                int processingUs)
{
    sim::LineEmulation line;
    line.baud = Baud;
    line.processingUs = processingUs;
    // Bus, port and address list share one index; the reader check below relies on that order.
    std::vector<std::unique_ptr<sim::VirtualBus>> buses;
    QStringList ports;
    for (const std::vector<int>& addresses : readersPerBus) {
        buses.push_back(std::make_unique<sim::VirtualBus>());
        buses.back()->setLineEmulation(line);
        for (int address : addresses)
            buses.back()->addReader(address);
        std::string error;
        if (!buses.back()->start(&error)) {
            std::fprintf(stderr, "cannot start a virtual bus: %s\n", error.c_str());
            return 1;
        }
        ports << QString::fromStdString(buses.back()->devicePath());
    }
    std::printf("Several buses: zoduvaziru-cli %s (addresses 1 to 247) of %d emulated "
                "%d 8N1 lines\nwith %d us processing per request, readers at",
                title, int(buses.size()), Baud, processingUs);
    for (const std::vector<int>& addresses : readersPerBus) {
        QStringList names;
        for (int address : addresses)
            names << QString::number(address);
        std::printf(" {%s}", qPrintable(names.join(QLatin1Char(','))));
    }
    std::printf("; %d run(s) each. Times in s.\n\n", repetitions);
    std::fflush(stdout);

    // A bus alone has no "port" member, except in an inventory's records, which always name
    // their port.
    const auto rightReaders = [&](const CliRun& run, int bus, const QString& key) {
        // With an empty key both places are added up: a lone scan of bus 1 gives 3 + 0, a lone
        // inventory 0 + 8. In a parallel run the key is the port, so a record without one is not
        // credited to a bus. Only the number of readers is compared, not their addresses.
        const int found = run.readersPerPort.value(key) +
                          (key.isEmpty() ? run.readersPerPort.value(ports.at(bus)) : 0);
        return run.code == 0 && found == int(readersPerBus.at(size_t(bus)).size());
    };
    // The largest of the medians, in milliseconds. Medians of 4.0, 5.0 and 4.5 s give 5.0 s, so a
    // parallel median of 5.5 s has the ratio 1.10 and meets the target.
    double slowestAlone = 0;
    for (int bus = 0; bus < ports.size(); ++bus) {
        std::vector<double> ms;
        for (int i = 0; i < repetitions; ++i) {
            const CliRun run = runCli(commandArguments({ports.at(bus)}, command));
            // A single bad run ends the measurement, as a scan that misses readers would give a
            // time that compares with nothing.
            if (!rightReaders(run, bus, QString())) {
                std::fprintf(stderr, "the run on bus %d alone exited %d and found %d readers\n",
                             bus + 1, run.code, run.readersPerPort.value(QString()));
                return 1;
            }
            ms.push_back(run.ms);
        }
        const Summary s = summarize(ms);
        std::printf("bus %d alone (%d readers): min %.2f, median %.2f\n", bus + 1,
                    int(readersPerBus.at(size_t(bus)).size()), s.min / 1000, s.median / 1000);
        std::fflush(stdout);
        slowestAlone = std::max(slowestAlone, s.median);
    }
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        const CliRun run = runCli(commandArguments(ports, command));
        for (int bus = 0; bus < ports.size(); ++bus) {
            if (!rightReaders(run, bus, ports.at(bus))) {
                std::fprintf(stderr, "the parallel run exited %d and found %d readers on bus %d\n",
                             run.code, run.readersPerPort.value(ports.at(bus)), bus + 1);
                return 1;
            }
        }
        ms.push_back(run.ms);
    }
    const Summary parallel = summarize(ms);
    const double ratio = parallel.median / slowestAlone;
    // The time for one bus after another is an estimate from the slowest bus, not a measured run:
    // 3 x 5.0 s prints 15.0.
    std::printf("all %d in one run: min %.2f, median %.2f (the buses one after another: about "
                "%.1f)\n",
                int(ports.size()), parallel.min / 1000, parallel.median / 1000,
                ports.size() * slowestAlone / 1000);
    std::printf("parallel / slowest bus alone (medians): %.2f; target at most %.1f: %s\n", ratio,
                Target, ratio <= Target ? "met" : "MISSED");
    return ratio <= Target ? 0 : 1;
}

} // namespace

// The title is only printed; the list after it is what the tool runs, so the two must be changed
// together.
int runParallelScan(int repetitions, int processingUs)
{
    return runParallel("scan --quick", {QStringLiteral("scan"), QStringLiteral("--quick")},
                       ScanReadersPerBus, repetitions, processingUs);
}

int runParallelInventory(int repetitions, int processingUs)
{
    return runParallel("inventory --quick",
                       {QStringLiteral("inventory"), QStringLiteral("--quick")},
                       InventoryReadersPerBus, repetitions, processingUs);
}

} // namespace bench
