// zoduvaziru-bench: how long the utility takes to connect to a reader and read its
// configuration, next to a plain libmodbus client sending the same requests and the physical
// floor of those requests on the line. Every run talks to a virtual reader at address 95 on
// a fresh pseudo-terminal.
//
//   zoduvaziru-bench [--repetitions N] [--processing-us US]
//       Without line emulation (the software alone), then at 115200 and 9600 baud with US
//       microseconds of processing per request (default 200): N runs (default 5) of each
//       client; prints the minimum and median times, the floor and the utility's ratios.
//   zoduvaziru-bench --scan-empty
//       Times one scan of a bus with nobody on it (about 2.5 minutes) against the target of
//       1.3 x 247 x 0.6 s.
//   zoduvaziru-bench --quick-scan-empty
//       The same with the quick scan, against the target of 10 s and next to the physical floor
//       (every request's wire time at 115200 baud).
//   zoduvaziru-bench --provisioning [--repetitions N] [--processing-us US]
//       zoduvaziru-cli's apply (read, write, read back, compare) on an emulated 115200 line:
//       readers per minute, next to the floor of the same requests.
//   zoduvaziru-bench --parallel-scan [--repetitions N] [--processing-us US]
//       zoduvaziru-cli's quick scan of three emulated 115200 lines, each alone and all three in
//       one run, against the target of the parallel run within 1.2 x the slowest bus alone
//       (one run each unless -n is given).
//   zoduvaziru-bench --parallel-inventory [--repetitions N] [--processing-us US]
//       The same for zoduvaziru-cli's inventory of three buses with eight readers each.
//   zoduvaziru-bench --log-scale N
//       The traffic log's computed and wire views with N rows each: memory per row, the times
//       to add, scroll, resize, export and clear them (see bench/logscale.h).
//   zoduvaziru-bench --cpu [--seconds S] [--program PATH]
//       What the window costs while it waits, connected to a virtual reader: idle (the real
//       program, measured from outside, and a window in this process) and with the console
//       polling, S seconds each (default 40), against 0.05 % and 0.5 % of a core (see
//       bench/cpuuse.h). --program measures another build of the window.
//   zoduvaziru-bench --monitor SECONDS
//       The bus monitor listening to back-to-back frames at 115200 baud for SECONDS (60 for
//       the figures in the README): every frame whole and of the right kind, CPU time against
//       the target of 10 % of a core, memory growth (see bench/monitorload.h).
//   zoduvaziru-bench --quick-scan-late [--repetitions N]
//       A quick scan of 24 readers answering 40 ms late with two busy processes running, N
//       runs (default 20): every run must find all 24.
//   zoduvaziru-bench --gateway-scan
//       Scans through a gateway answering 0x0B after 100 ms and through a silent one with a
//       wait of 100 ms per address, against 1.2 x 247 x 100 ms.
//   zoduvaziru-bench --find
//       Times Find reader's sweep for readers at common and rare line settings and for an
//       address where nobody answers (the whole sweep), against the targets of 3 s and 60 s.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. The serial settings
// go to the store of "zoduvaziru-bench", which is cleared before and after.

#include "bench/benchstats.h"
#include "bench/cpuuse.h"
#include "bench/finderrun.h"
#include "bench/logscale.h"
#include "bench/monitorload.h"
#include "bench/parallelscan.h"
#include "bench/peerclient.h"
#include "bench/provisioning.h"
#include "bench/scantrust.h"
#include "bench/utilityclient.h"
#include "bench/wirefloor.h"
#include "config/readersettings.h"
#include "link/linetiming.h"
#include "sim/virtualbus.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int readerAddress = 95;
constexpr int scanProbes = 247;
constexpr double scanProbeSeconds = 0.6;
constexpr double scanMargin = 1.3;

struct LineSetting
{
    const char* name;
    sim::LineEmulation line;
    int clientBaud;
};

struct SettingResult
{
    bench::Summary utility;
    bench::Summary peer;
    bench::WireFloor floor;
    int requests = 0;
    bool sameTraffic = true;
};

bool startBus(sim::VirtualBus& bus)
{
    std::string error;
    if (bus.start(&error))
        return true;
    std::fprintf(stderr, "cannot start the virtual bus: %s\n", error.c_str());
    return false;
}

bool sameRequests(const std::vector<sim::Received>& a, const std::vector<sim::Received>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].pdu != b[i].pdu || a[i].broadcast != b[i].broadcast)
            return false;
    return true;
}

std::vector<std::string> connectCommands()
{
    std::vector<std::string> commands{"ATI"};
    for (const QByteArray& query : configurationQueries())
        commands.push_back(query.toStdString());
    return commands;
}

// One run of the utility, then one of the peer, each on its own bus; the reader's records
// give the floor and show that both sent the same requests.
bool measure(const LineSetting& setting, int repetitions, SettingResult* result)
{
    const std::vector<std::string> commands = connectCommands();
    std::vector<double> utilityMs;
    std::vector<double> peerMs;
    for (int i = 0; i < repetitions; ++i) {
        std::vector<sim::Received> utilityRecord;
        {
            sim::VirtualBus bus;
            bus.setLineEmulation(setting.line);
            sim::VirtualReader& reader = bus.addReader(readerAddress);
            if (!startBus(bus))
                return false;
            const bench::UtilityRun run = bench::timeUtilityConnect(
                {QString::fromStdString(bus.devicePath()), readerAddress, setting.clientBaud});
            if (!run.connected) {
                std::fprintf(stderr, "%s: the utility did not connect: %s\n", setting.name,
                             qPrintable(run.error));
                return false;
            }
            utilityMs.push_back(run.ms);
            utilityRecord = reader.received();
        }
        {
            sim::VirtualBus bus;
            bus.setLineEmulation(setting.line);
            sim::VirtualReader& reader = bus.addReader(readerAddress);
            if (!startBus(bus))
                return false;
            std::string error;
            const bench::Stopwatch stopwatch;
            if (!bench::runPeerSequence({bus.devicePath(), readerAddress, setting.clientBaud},
                                        commands, &error)) {
                std::fprintf(stderr, "%s: the peer failed: %s\n", setting.name, error.c_str());
                return false;
            }
            peerMs.push_back(stopwatch.elapsedMs());
            result->sameTraffic =
                result->sameTraffic && sameRequests(utilityRecord, reader.received());
        }
        result->floor = bench::wireFloor(utilityRecord, setting.line);
        result->requests = static_cast<int>(utilityRecord.size());
    }
    result->utility = bench::summarize(utilityMs);
    result->peer = bench::summarize(peerMs);
    return true;
}

void printRatio(double numerator, double denominator)
{
    if (denominator > 0)
        std::printf(" %7.2f", numerator / denominator);
    else
        std::printf(" %7s", "-");
}

// A configuration read may take this much longer than the compliant floor.
constexpr double readTarget = 1.1;

void printRow(const LineSetting& setting, const SettingResult& r)
{
    const double floorMs = static_cast<double>(r.floor.us) / 1000;
    const double compliantMs = static_cast<double>(r.floor.compliantUs) / 1000;
    std::printf("%-13s %8.1f %8.1f %8.1f %8.1f %8.1f %9.1f", setting.name, r.utility.min,
                r.utility.median, r.peer.min, r.peer.median, floorMs, compliantMs);
    printRatio(r.utility.min, compliantMs);
    printRatio(r.utility.median, compliantMs);
    printRatio(r.utility.min, r.peer.min);
    printRatio(r.utility.median, r.peer.median);
    std::printf("\n");
}

int runTable(int repetitions, int processingUs)
{
    // The reader keeps the gaps a compliant one must keep; the client keeps the one after each
    // answer.
    const LineSetting settings[] = {
        {"no emulation", {}, 115200},
        {"115200 baud", {115200, 10, processingUs, true}, 115200},
        {"9600 baud", {9600, 10, processingUs, true}, 9600},
    };
    std::printf("Connection and configuration read, reader at %d, %d runs each; emulated lines "
                "8N1 with %d us processing per request and the gaps the Modbus serial line asks "
                "for (1.75 ms above 19200 baud, 3.5 characters below). Times in ms; load average "
                "%.1f at the start.\n\n",
                readerAddress, repetitions, processingUs, bench::loadAverage());
    std::printf("%-13s %17s %17s %8s %9s %15s %15s\n", "", "utility", "libmodbus peer", "floor",
                "compliant", "utility/compl.", "utility/peer");
    std::printf("%-13s %8s %8s %8s %8s %8s %9s %7s %7s %7s %7s\n", "line", "min", "median", "min",
                "median", "3.5 char", "floor", "min", "median", "min", "median");
    std::fflush(stdout);

    SettingResult last;
    bool allSame = true;
    std::vector<std::pair<const LineSetting*, SettingResult>> emulated;
    for (const LineSetting& setting : settings) {
        SettingResult result;
        if (!measure(setting, repetitions, &result))
            return 1;
        printRow(setting, result);
        std::fflush(stdout);
        allSame = allSame && result.sameTraffic;
        last = result;
        if (setting.line.baud > 0)
            emulated.emplace_back(&setting, result);
    }
    std::printf("\nSequence: %d requests, %d frames, %d bytes on the line.\n", last.requests,
                last.floor.frames, last.floor.bytes);
    for (const auto& [setting, result] : emulated) {
        const double ratio = result.utility.median / (double(result.floor.compliantUs) / 1000);
        std::printf("Configuration read at %s: %.2f x the compliant floor (median); target at "
                    "most %.1f x: %s\n",
                    setting->name, ratio, readTarget, ratio <= readTarget ? "met" : "MISSED");
    }
    std::printf("The libmodbus peer keeps no gap after an answer, so it may beat the compliant "
                "floor; the 3.5-character floor is for comparison only: above 19200 baud no "
                "compliant reader reaches it.\n");
    std::printf("Load average at the end: %.1f\n", bench::loadAverage());
    if (!allSame)
        std::printf("Warning: the peer's requests differ from the utility's; the peer column "
                    "does not time the same sequence.\n");
    return 0;
}

int runEmptyScan()
{
    sim::VirtualBus bus;
    if (!startBus(bus))
        return 1;
    std::printf("Scanning an empty bus from address 0...\n");
    std::fflush(stdout);
    const bench::UtilityRun run =
        bench::timeUtilityConnect({QString::fromStdString(bus.devicePath()), 0, 115200});
    const double seconds = run.ms / 1000;
    const double target = scanMargin * scanProbes * scanProbeSeconds;
    std::printf("Empty-bus scan: %.1f s (%.0f ms per address); target under %.1f s: %s\n", seconds,
                run.ms / scanProbes, target, seconds < target ? "met" : "MISSED");
    std::printf("connect() returned %s: %s\n", run.connected ? "true" : "false",
                qPrintable(run.error));
    return !run.connected && seconds < target ? 0 : 1;
}

int runQuickEmptyScan()
{
    sim::VirtualBus bus;
    if (!startBus(bus))
        return 1;
    QSettings().setValue(QStringLiteral("Scan/Quick"), true);
    std::printf("Quick scan of an empty bus at 115200 baud...\n");
    std::fflush(stdout);
    const bench::UtilityRun run =
        bench::timeUtilityConnect({QString::fromStdString(bus.devicePath()), 0, 115200});
    // Every address's request on the wire, and nothing back.
    const double floorMs = scanProbes * LineTiming::frameTimeUs(8, 115200) / 1000.0;
    const double seconds = run.ms / 1000;
    constexpr double target = 10;
    std::printf("Quick empty-bus scan: %.1f s (%.1f ms per address, the full scan waits 600); "
                "floor %.2f s; target under %.0f s: %s\n",
                seconds, run.ms / scanProbes, floorMs / 1000, target,
                seconds < target ? "met" : "MISSED");
    std::printf("(includes the one-second look at the line that explains the silence)\n");
    return !run.connected && seconds < target ? 0 : 1;
}

int runFind()
{
    struct Case
    {
        const char* name;
        int baud;
        char parity;
        bool present;
        double targetS;
    };
    const Case cases[] = {
        {"115200 8N1 (first tried)", 115200, 'N', true, 3},
        {"9600 8N1 (common)", 9600, 'N', true, 3},
        {"9600 8O1", 9600, 'O', true, 3},
        {"1200 8N1 (late in the list)", 1200, 'N', true, 60},
        {"300 8O1 (the last)", 300, 'O', true, 60},
        {"nobody (the whole sweep)", 0, 'N', false, 60},
    };
    std::printf("Find reader at address %d, sweep of %d settings. Times in s.\n\n", readerAddress,
                int(ReaderFinder::sweep().size()));
    std::printf("%-30s %8s %6s %8s %8s\n", "reader", "time", "tries", "target", "");
    bool allMet = true;
    for (const Case& c : cases) {
        sim::VirtualBus bus;
        if (c.present)
            bus.addReader(readerAddress).setLineSettings(c.baud, c.parity);
        if (!startBus(bus))
            return 1;
        const bench::FinderRun run =
            bench::timeFinder(QString::fromStdString(bus.devicePath()), readerAddress);
        const bool right = run.found == c.present && (!c.present || (run.settings.baud == c.baud));
        const bool met = right && run.ms / 1000 <= c.targetS;
        allMet = allMet && met;
        std::printf("%-30s %8.2f %6d %8.0f %8s\n", c.name, run.ms / 1000, run.tries, c.targetS,
                    !right ? "WRONG"
                    : met  ? "met"
                           : "MISSED");
        std::fflush(stdout);
    }
    return allMet ? 0 : 1;
}

bool wholeNumberOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                       int minimum, int* value)
{
    bool ok = false;
    *value = parser.value(option).toInt(&ok);
    if (ok && *value >= minimum)
        return true;
    std::fprintf(stderr, "--%s needs a whole number of at least %d, not \"%s\"\n",
                 qPrintable(option.names().constLast()), minimum, qPrintable(parser.value(option)));
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zoduvaziru-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("zoduvaziru-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Times the utility's connection and configuration read against a virtual reader.");
    parser.addHelpOption();
    const QCommandLineOption repetitions({"n", "repetitions"}, "Runs per line setting.", "N", "5");
    const QCommandLineOption processing(
        "processing-us", "Reader processing time per request on emulated lines.", "US", "200");
    const QCommandLineOption scanEmpty("scan-empty",
                                       "Only time a scan of an empty bus (about 2.5 minutes).");
    const QCommandLineOption quickScanEmpty("quick-scan-empty",
                                            "Only time a quick scan of an empty bus.");
    const QCommandLineOption find("find", "Only time Find reader's sweep.");
    const QCommandLineOption logScale("log-scale", "Only measure the traffic log with N rows.",
                                      "N");
    const QCommandLineOption provisioning("provisioning",
                                          "Only time provisioning with zoduvaziru-cli's apply.");
    const QCommandLineOption parallelScan(
        "parallel-scan", "Only time zoduvaziru-cli's scan of three buses, alone and at once.");
    const QCommandLineOption cpu("cpu", "Only measure the CPU use of a waiting window.");
    const QCommandLineOption cpuSeconds("seconds", "Seconds of each CPU span.", "S", "40");
    const QCommandLineOption program("program", "The window's program for --cpu.", "PATH");
    const QCommandLineOption parallelInventory(
        "parallel-inventory",
        "Only time zoduvaziru-cli's inventory of three buses, alone and at once.");
    const QCommandLineOption monitorLoad(
        "monitor", "Only measure the bus monitor under back-to-back frames for SECONDS.",
        "SECONDS");
    const QCommandLineOption quickScanLate(
        "quick-scan-late", "Only time quick scans of 24 readers answering 40 ms late (busy).");
    const QCommandLineOption gatewayScan("gateway-scan",
                                         "Only time scans through a gateway (0x0B, silent).");
    parser.addOptions({repetitions, processing, scanEmpty, quickScanEmpty, find, logScale,
                       provisioning, parallelScan, cpu, cpuSeconds, program, parallelInventory,
                       monitorLoad, quickScanLate, gatewayScan});
    parser.process(app);

    int runs = 0;
    int processingUs = 0;
    if (!wholeNumberOption(parser, repetitions, 1, &runs) ||
        !wholeNumberOption(parser, processing, 0, &processingUs))
        return 1;

    QSettings().clear();
    int status = 0;
    if (parser.isSet(scanEmpty))
        status = runEmptyScan();
    else if (parser.isSet(quickScanEmpty))
        status = runQuickEmptyScan();
    else if (parser.isSet(find))
        status = runFind();
    else if (parser.isSet(quickScanLate))
        status = bench::runQuickScanLate(parser.isSet(repetitions) ? runs : 20);
    else if (parser.isSet(gatewayScan))
        status = bench::runGatewayScans();
    else if (parser.isSet(parallelScan))
        status = bench::runParallelScan(parser.isSet(repetitions) ? runs : 1, processingUs);
    else if (parser.isSet(parallelInventory))
        status = bench::runParallelInventory(parser.isSet(repetitions) ? runs : 1, processingUs);
    else if (parser.isSet(provisioning))
        status = bench::runProvisioning(runs, processingUs);
    else if (parser.isSet(cpu)) {
        bench::CpuOptions options;
        options.program = parser.value(program);
        status = wholeNumberOption(parser, cpuSeconds, 1, &options.seconds)
                     ? bench::runCpuUse(options)
                     : 1;
    } else if (parser.isSet(monitorLoad))
        status = wholeNumberOption(parser, monitorLoad, 1, &runs) ? bench::runMonitorLoad(runs) : 1;
    else if (parser.isSet(logScale))
        status = wholeNumberOption(parser, logScale, 1, &runs) ? runLogScale(runs) : 1;
    else
        status = runTable(runs, processingUs);
    QSettings().clear();
    return status;
}
