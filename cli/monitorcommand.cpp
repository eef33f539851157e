/*
 * Runs one listening session on a serial port. BusMonitor hands each frame to a FramePrinter,
 * which prints it at once, while a local event loop keeps the command alive. The interrupt
 * watcher, the timer of --duration or the loss of the port ends that loop, and only the last of
 * these changes the exit code. Then the monitor is stopped, its counts are printed as a summary
 * and, after a failure, an error object closes the output.
 */
#include "cli/monitorcommand.h"

#include "cli/interruptwatcher.h"
#include "cli/output.h"
#include "link/busmonitor.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include <climits>
#include <cmath>

namespace Cli {

namespace {

// Milliseconds to a tenth, as the gap between two frames is shown.
double tenths(qint64 us)
{
    // Rounds in steps of 100 us and then scales to milliseconds: 12345 us are 123.45 steps,
    // rounded to 123, which gives 12.3.
    return std::round(double(us) / 100.0) / 10.0;
}

// Prints frames as they come and remembers the end of the last one, from which the next gap is
// measured. One printer therefore serves one session.
class FramePrinter : public BusTraffic::Sink
{
public:
    explicit FramePrinter(const Output& out) : m_out(out) {}
    // Must be called before the first frame: frame() uses the monitor's clock without a null
    // check. It cannot be a constructor argument, since the monitor itself is built with a pointer
    // to this printer.
    void setMonitor(const BusMonitor* monitor) { m_monitor = monitor; }

    void frame(const BusFrame& frame) override
    {
        // The first frame has no frame before it: its gap counts from the start of listening.
        const qint64 gapUs = qMax<qint64>(0, frame.firstUs - m_lastUs);
        // The gap runs from the end of one frame to the start of the next: lastUs 10000 followed
        // by firstUs 12500 prints as 2.5 ms. A start before the previous end counts as 0.
        m_lastUs = frame.lastUs;
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(m_monitor->epochMsecs(frame.firstUs));
        const QString bytes = WireDecoder::spacedHex(frame.bytes, frame.keyMask);
        const QString text = BusTraffic::text(frame);
        if (m_out.json()) {
            // A negative address or function marks a frame that has none; it becomes null, so both
            // members are present in every frame object.
            QJsonObject object{
                {QStringLiteral("frame"), frame.id},
                {QStringLiteral("time"), Output::timeStamp(time)},
                {QStringLiteral("gap_ms"), tenths(gapUs)},
                {QStringLiteral("address"),
                 frame.address() < 0 ? QJsonValue() : QJsonValue(frame.address())},
                {QStringLiteral("function"),
                 frame.function() < 0 ? QJsonValue() : QJsonValue(frame.function())},
                {QStringLiteral("kind"), BusTraffic::kindKey(frame.kind)},
                {QStringLiteral("bytes"), bytes},
                {QStringLiteral("text"), text},
            };
            // Present only when the frame is tied to a request, so its absence is what tells a
            // consumer that there is no such link.
            if (frame.request >= 0)
                object.insert(QStringLiteral("answers"), frame.request);
            if (frame.kind == BusKind::Exception)
                object.insert(QStringLiteral("exception"), frame.exceptionCode);
            m_out.object(object);
            return;
        }
        // The gap is right-aligned to 10 characters and the kind left-aligned to 9, which keeps
        // the bytes of successive frames in one column.
        m_out.line(QStringLiteral("%1 %2 %3  %4  %5")
                       .arg(time.toString(QStringLiteral("HH:mm:ss.zzz")))
                       .arg(CliText::tr("+%1 ms").arg(tenths(gapUs), 0, 'f', 1), 10)
                       .arg(BusTraffic::kindKey(frame.kind), -9)
                       .arg(bytes, text));
    }

    // Nothing is printed when a request goes without a reply; the summary gives the number per
    // address.
    void unanswered(qint64) override {}

private:
    // Held by reference: the Output has to outlive the printer, as it does in runMonitor().
    const Output& m_out;
    const BusMonitor* m_monitor = nullptr;
    qint64 m_lastUs = 0;
};

void printSummary(const Output& out, const BusCounts& counts)
{
    if (out.json()) {
        QJsonObject addresses;
        for (auto it = counts.addresses.cbegin(); it != counts.addresses.cend(); ++it) {
            // JSON member names are text, hence the address as a string.
            addresses.insert(QString::number(it.key()),
                             QJsonObject{{QStringLiteral("requests"), it->requests},
                                         {QStringLiteral("replies"), it->replies},
                                         {QStringLiteral("exceptions"), it->exceptions},
                                         {QStringLiteral("crc_errors"), it->crcErrors},
                                         {QStringLiteral("unanswered"), it->unanswered}});
        }
        // Everything sits under one "summary" member, so a consumer can tell this object from the
        // frame objects before it.
        out.object({{QStringLiteral("summary"),
                     QJsonObject{{QStringLiteral("frames"), counts.frames},
                                 {QStringLiteral("crc_errors"), counts.crcErrors},
                                 {QStringLiteral("garbage_bytes"), counts.garbageBytes},
                                 {QStringLiteral("broadcasts"), counts.broadcasts},
                                 {QStringLiteral("addresses"), addresses}}}});
        return;
    }
    out.line(CliText::tr("%1 frames, %2 CRC errors, %3 garbage bytes, %4 broadcasts")
                 .arg(counts.frames)
                 .arg(counts.crcErrors)
                 .arg(counts.garbageBytes)
                 .arg(counts.broadcasts));
    for (auto it = counts.addresses.cbegin(); it != counts.addresses.cend(); ++it) {
        out.line(CliText::tr("address %1: %2 requests, %3 replies, %4 exceptions, %5 CRC "
                             "errors, %6 unanswered")
                     .arg(it.key())
                     .arg(it->requests)
                     .arg(it->replies)
                     .arg(it->exceptions)
                     .arg(it->crcErrors)
                     .arg(it->unanswered));
    }
}

} // namespace

int runMonitor(const Options& options)
{
    const Output out(options.json);
    FramePrinter printer(out);
    // Declared after the printer and so destroyed before it: the sink stays valid for the
    // monitor's whole life.
    BusMonitor monitor(&printer);
    printer.setMonitor(&monitor);
    BusMonitor::Settings settings;
    // parse() accepts monitor with exactly one port, so index 0 is there.
    settings.port = options.ports.value(0);
    settings.baud = options.line.baud;
    settings.parity = options.line.parity;
    settings.stopBits = options.line.stopBits;

    QString reason;
    if (!monitor.start(settings, &reason)) {
        out.error(CliText::tr("cannot listen on %1: %2").arg(settings.port, reason));
        out.errorObject(UsageError);
        return UsageError;
    }
    out.note(CliText::tr("Listening on %1 without sending; Ctrl+C stops.").arg(settings.port));

    int code = Passed;
    QEventLoop loop;
    // A signal that comes after this line but before exec() is not lost: its byte waits in the
    // pipe until the loop runs and the notifier fires.
    InterruptWatcher watcher;
    QObject::connect(&watcher, &InterruptWatcher::interrupted, &loop, &QEventLoop::quit);
    // With loop as the context object, the connection ends when loop is destroyed. That happens
    // before code goes out of scope, so the lambda cannot write to a dead variable, although
    // monitor itself lives longer.
    QObject::connect(&monitor, &BusMonitor::portLost, &loop, [&](const QString& why) {
        out.error(CliText::tr("the port %1 failed while listening: %2").arg(settings.port, why));
        code = UsageError;
        loop.quit();
    });
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A duration of 0 starts no timer and the session runs until interrupted. QTimer takes an int,
    // hence the cap: 30 days are 2592000000 ms, more than INT_MAX.
    if (options.durationMs > 0)
        end.start(int(qMin<qint64>(options.durationMs, INT_MAX)));
    loop.exec();
    // Listening ends before the counts are read. The summary is printed after a lost port too, so
    // what was heard until then is still reported.
    monitor.stop();
    printSummary(out, monitor.counts());
    // A failed run ends with its error, as every command's does.
    if (code != Passed)
        out.errorObject(code);
    return code;
}

} // namespace Cli
