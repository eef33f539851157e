/*
 * Scans virtual buses through ReaderSession and judges the list of addresses found, not just the
 * time taken. The quick scan keeps one bus for all its runs and passes when each run finds exactly
 * the expected readers. The gateway scans build a bus with a TCP side for each case and pass when
 * both the list and the time are right. Either function returns 0 for a pass and 1 for a miss or a
 * failed start.
 */
#include "bench/scantrust.h"

#include "bench/benchstats.h"
#include "link/readersession.h"
#include "sim/virtualbus.h"

#include <QProcess>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bench {

namespace {

constexpr int lateMs = 40;
constexpr int addresses = 247;
constexpr double gatewayMargin = 1.2;
constexpr int gatewayWaitMs = 100;

// Processes that keep a core each busy for as long as they live.
struct BusyProcesses
{
    // Held by pointer because a QProcess can be neither copied nor moved, which a growing vector
    // would need.
    std::vector<std::unique_ptr<QProcess>> processes;

    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            // The load has to be there before the caller starts timing.
            process->waitForStarted();
            processes.push_back(std::move(process));
        }
    }
    ~BusyProcesses()
    {
        for (const auto& process : processes) {
            // The shell loop never ends by itself. Waiting after the kill lets the process end
            // before its QProcess is destroyed.
            process->kill();
            process->waitForFinished();
        }
    }
};

bool startBus(sim::VirtualBus& bus)
{
    std::string error;
    if (bus.start(&error))
        return true;
    std::fprintf(stderr, "cannot start the virtual bus: %s\n", error.c_str());
    return false;
}

} // namespace

int runQuickScanLate(int runs)
{
    sim::VirtualBus bus;
    bus.setLineEmulation({115200, 10, 200});
    // Filled in ascending order, 10 to 240, because the scan's result is compared with it as a
    // whole, order included.
    QList<int> expected;
    for (int address = 10; address <= 240; address += 10) {
        bus.addReader(address).setReplyDelay(lateMs);
        expected << address;
    }
    if (!startBus(bus))
        return 1;
    std::printf("Quick scan of %d readers answering %d ms late, 115200 baud, two busy "
                "processes, %d runs...\n",
                int(expected.size()), lateMs, runs);
    std::fflush(stdout);
    // Needs a name: a temporary would be destroyed at the end of this statement and take the load
    // with it.
    const BusyProcesses busy(2);
    int complete = 0;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // A session of its own for each run, opened before the stopwatch starts, so that opening
        // the port is not timed.
        ReaderSession session;
        if (!session.open(QString::fromStdString(bus.devicePath()), {})) {
            std::fprintf(stderr, "%s\n", qPrintable(session.errorString()));
            return 1;
        }
        const Stopwatch stopwatch;
        const QList<int> found = session.scan(1, addresses, true);
        times.push_back(stopwatch.elapsedMs() / 1000);
        const ReaderSession::ScanReport report = session.lastScanReport();
        // A missing, an extra or a misplaced address makes the run incomplete; there is no partial
        // credit.
        complete += found == expected ? 1 : 0;
        std::printf("  run %2d: %2d found, %2d late and %d spoiled replies heard, %.1f s\n",
                    run + 1, int(found.size()), report.lateReplies, report.spoiledReplies,
                    times.back());
        std::fflush(stdout);
    }
    const Summary summary = summarize(times);
    std::printf("All %d found in %d of %d runs (target: every run); median %.1f s\n",
                int(expected.size()), complete, runs, summary.median);
    return complete == runs ? 0 : 1;
}

int runGatewayScans()
{
    // 1.2 * 247 * 100 / 1000 = 29.64 s. The product starts with a double, so the division keeps
    // its fraction.
    const double target = gatewayMargin * addresses * gatewayWaitMs / 1000;
    struct Case
    {
        const char* name;
        bool reports; // the gateway answers 0x0B for absent units
    };
    const Case cases[] = {{"gateway answering 0x0B after 100 ms", true},
                          {"silent gateway, --gateway-wait 100", false}};
    bool allMet = true;
    for (const Case& c : cases) {
        sim::VirtualBus bus;
        bus.addReader(95);
        // The silent gateway gets 90 ms, 10 less than the session waits for each address; the
        // answering one gets the full 100 ms.
        bus.setGatewayTimeout(c.reports ? gatewayWaitMs : gatewayWaitMs - 10, c.reports);
        std::string error;
        if (!startBus(bus) || !bus.startTcp(0, &error)) {
            std::fprintf(stderr, "cannot start the gateway: %s\n", error.c_str());
            return 1;
        }
        ReaderSession session;
        // Without a 0x0B reply the session's own wait has to end each absent address; the
        // answering case keeps the session's default.
        if (!c.reports)
            session.setGatewayWaitMs(gatewayWaitMs);
        if (!session.open(QStringLiteral("tcp://127.0.0.1:%1").arg(bus.tcpPort()), {})) {
            std::fprintf(stderr, "%s\n", qPrintable(session.errorString()));
            return 1;
        }
        const Stopwatch stopwatch;
        const QList<int> found = session.scan(1, addresses, false);
        const double seconds = stopwatch.elapsedMs() / 1000;
        const bool met = found == QList<int>{95} && seconds <= target;
        // A miss is remembered but does not end the loop, so the second case is still measured and
        // printed.
        allMet = allMet && met;
        std::printf("%-38s %6.1f s (%.0f ms per address), found %d; target under %.1f s: %s\n",
                    c.name, seconds, seconds * 1000 / addresses, int(found.size()), target,
                    met ? "met" : "MISSED");
        std::fflush(stdout);
    }
    return allMet ? 0 : 1;
}

} // namespace bench
