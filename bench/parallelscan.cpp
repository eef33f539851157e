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
const std::vector<std::vector<int>> ReadersPerBus{{1, 95, 200}, {17, 95}, {5, 60, 120, 247}};

struct CliRun
{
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
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(caught.handle(), STDOUT_FILENO);
    const Stopwatch stopwatch;
    run.code = Cli::run(QStringList{QStringLiteral("--json")} + arguments);
    run.ms = stopwatch.elapsedMs();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    caught.seek(0);
    for (const QByteArray& line : caught.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QStringLiteral("address")))
            ++run.readersPerPort[object.value(QStringLiteral("port")).toString()];
    }
    return run;
}

QStringList scanArguments(const QStringList& ports)
{
    QStringList arguments;
    for (const QString& port : ports)
        arguments << QStringLiteral("--port") << port;
    return arguments << QStringLiteral("scan") << QStringLiteral("--quick");
}

} // namespace

int runParallelScan(int repetitions, int processingUs)
{
    sim::LineEmulation line;
    line.baud = Baud;
    line.processingUs = processingUs;
    std::vector<std::unique_ptr<sim::VirtualBus>> buses;
    QStringList ports;
    for (const std::vector<int>& addresses : ReadersPerBus) {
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
    std::printf("Several buses: zoduvaziru-cli scan --quick (addresses 1 to 247) of %d emulated "
                "%d 8N1 lines\nwith %d us processing per request, readers at",
                int(buses.size()), Baud, processingUs);
    for (const std::vector<int>& addresses : ReadersPerBus) {
        QStringList names;
        for (int address : addresses)
            names << QString::number(address);
        std::printf(" {%s}", qPrintable(names.join(QLatin1Char(','))));
    }
    std::printf("; %d run(s) each. Times in s.\n\n", repetitions);
    std::fflush(stdout);

    const auto rightReaders = [&](const CliRun& run, int bus, const QString& key) {
        return run.code == 0 &&
               run.readersPerPort.value(key) == int(ReadersPerBus.at(size_t(bus)).size());
    };
    double slowestAlone = 0;
    for (int bus = 0; bus < ports.size(); ++bus) {
        std::vector<double> ms;
        for (int i = 0; i < repetitions; ++i) {
            const CliRun run = runCli(scanArguments({ports.at(bus)}));
            if (!rightReaders(run, bus, QString())) {
                std::fprintf(stderr, "the scan of bus %d alone exited %d and found %d readers\n",
                             bus + 1, run.code, run.readersPerPort.value(QString()));
                return 1;
            }
            ms.push_back(run.ms);
        }
        const Summary s = summarize(ms);
        std::printf("bus %d alone (%d readers): min %.2f, median %.2f\n", bus + 1,
                    int(ReadersPerBus.at(size_t(bus)).size()), s.min / 1000, s.median / 1000);
        std::fflush(stdout);
        slowestAlone = std::max(slowestAlone, s.median);
    }
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        const CliRun run = runCli(scanArguments(ports));
        for (int bus = 0; bus < ports.size(); ++bus) {
            if (!rightReaders(run, bus, ports.at(bus))) {
                std::fprintf(stderr, "the parallel scan exited %d and found %d readers on bus %d\n",
                             run.code, run.readersPerPort.value(ports.at(bus)), bus + 1);
                return 1;
            }
        }
        ms.push_back(run.ms);
    }
    const Summary parallel = summarize(ms);
    const double ratio = parallel.median / slowestAlone;
    std::printf("all %d in one run: min %.2f, median %.2f (the buses one after another: about "
                "%.1f)\n",
                int(ports.size()), parallel.min / 1000, parallel.median / 1000,
                ports.size() * slowestAlone / 1000);
    std::printf("parallel / slowest bus alone (medians): %.2f; target at most %.1f: %s\n", ratio,
                Target, ratio <= Target ? "met" : "MISSED");
    return ratio <= Target ? 0 : 1;
}

} // namespace bench
