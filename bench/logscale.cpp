/*
 * Fills the traffic log's two views with synthetic rows and prints what they cost in memory and
 * time. runLogScale() describes each view as a ViewRun, with functions to append a row and to
 * export the model, and measure() takes it through the same steps: baseline, append, scroll,
 * resize, export, clear. timed() and residentBytes() supply the figures. The targets are printed
 * for comparison and not checked, so the status is 0.
 */
#include "bench/logscale.h"

#include "link/rtuframe.h"
#include "link/wireassembler.h"
#include "widgets/logexport.h"
#include "widgets/logstorage.h"
#include "widgets/logwindow.h"
#include "widgets/trafficlogmodel.h"
#include "widgets/wirelogmodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace {

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages: 1000 pages of 4096 bytes make
    // 4,096,000 bytes.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Wall time and the process's CPU time: on a machine others load, the CPU time stays near what
// a quiet machine would show while the wall time grows.
struct Timing
{
    double wall = 0;
    double cpu = 0;
};

Timing timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    const double cpuBefore = cpuSeconds();
    timer.start();
    work();
    // Braces fix the order of evaluation from left to right, so the wall time is read before the
    // second CPU reading.
    return {timer.nsecsElapsed() / 1e9, cpuSeconds() - cpuBefore};
}

double seconds(const std::function<void()>& work)
{
    return timed(work).wall;
}

QByteArray withCrc(const QByteArray& bytes)
{
    const quint16 crc = modbusCrc16(bytes);
    // Modbus RTU sends the CRC's low byte first: 0x1234 is appended as 34 12.
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

// A console poll's two requests and their replies, as on the line.
const QByteArray pendingRead = withCrc(QByteArray::fromHex("5F0400000001"));
const QByteArray pendingReply = withCrc(QByteArray::fromHex("5F04020000"));

struct ViewRun
{
    const char* name;
    int tab;
    std::function<void(int row)> append;
    std::function<bool(QIODevice&)> exportTo;
};

void measure(LogWindow& window, const ViewRun& run, int rows)
{
    // The view under test is brought to the front first, so that adding and scrolling include its
    // painting.
    window.findChild<QTabWidget*>(QStringLiteral("viewTabs"))->setCurrentIndex(run.tab);
    auto* view = window.findChild<QTableView*>(run.tab == 0 ? QStringLiteral("logTable")
                                                            : QStringLiteral("wireTable"));
    QApplication::processEvents();
    // Called before the baseline is read, since rows placed in memory freed earlier would not show
    // up as growth.
    releaseFreedMemory();
    const qint64 before = residentBytes();

    const Timing append = timed([&] {
        for (int row = 0; row < rows; ++row) {
            run.append(row);
            // Events run after rows 999, 1999 and so on, which lets the view catch up in batches
            // as the log grows; the call after the loop covers a last partial batch.
            if (row % 1000 == 999)
                QApplication::processEvents();
        }
        QApplication::processEvents();
    });
    const qint64 after = residentBytes();

    const double scroll = seconds([&] {
        view->scrollToTop();
        QApplication::processEvents();
        view->scrollToBottom();
        QApplication::processEvents();
    });
    const double resize = seconds([&] {
        window.resize(1200, 800);
        QApplication::processEvents();
        window.resize(900, 600);
        QApplication::processEvents();
    });

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("log.tsv")));
    bool exported = false;
    const Timing exportTime = timed([&] {
        // flush() is part of the condition because a full disk may show up only when the buffered
        // rows are written.
        exported = file.open(QIODevice::WriteOnly) && run.exportTo(file) && file.flush();
        file.close();
    });

    // Read again because scrolling and exporting may have changed the resident size since the rows
    // were added.
    const qint64 full = residentBytes();
    window.findChild<QPushButton*>(QStringLiteral("clearButton"))->click();
    QApplication::processEvents();
    const qint64 cleared = residentBytes();

    // Growth of 66,000,000 bytes over 1,000,000 rows prints as 66 bytes_per_row.
    std::printf("view=%s rows=%d bytes_per_row=%.0f append_s=%.3f append_cpu_s=%.3f "
                "export_s=%.3f export_cpu_s=%.3f clear_frees_mb=%.1f scroll_s=%.3f "
                "resize_s=%.3f%s\n",
                run.name, rows, double(after - before) / rows, append.wall, append.cpu,
                exportTime.wall, exportTime.cpu, (full - cleared) / 1048576.0, scroll, resize,
                exported ? "" : " export=failed");
    std::fflush(stdout);
}

} // namespace

int runLogScale(int rows)
{
    std::printf("Traffic log with %d rows per view (times in s: wall, and the process's CPU time, "
                "which load on the machine changes less).\n"
                "Targets at 1,000,000 rows: add under 1.5 s, export under 1 s, at most 66 bytes "
                "per row in the wire view; 100,000 rows take at most 1/8 of the time of "
                "1,000,000.\n",
                rows);
    LogWindow window;
    window.resize(900, 600);
    window.show();
    QApplication::processEvents();

    const QString request = QString::fromLatin1(pendingRead.toHex().toUpper());
    const QString reply = QString::fromLatin1(pendingReply.toHex().toUpper());
    const QString sent = QStringLiteral(">>");
    const QString received = QStringLiteral("<<");
    TrafficLogModel* computed = window.computedLog();
    measure(window,
            {"computed", 0,
             [&](int row) {
                 // Even rows are requests and odd rows replies, so the log alternates as in real
                 // polling.
                 if (row % 2)
                     window.append(received, reply);
                 else
                     window.append(sent, request);
             },
             [&](QIODevice& out) {
                 return LogExport::write(*computed, out);
             }},
            rows);

    WireLogModel* wire = window.wireLog();
    WireAssembler assembler(wire);
    const qint64 start = 1700000000000;
    measure(window,
            {"wire", 1,
             [&](int row) {
                 // Timestamps advance by 1 ms a row from a fixed start, so each run feeds the
                 // assembler the same data.
                 if (row % 2)
                     assembler.received(pendingReply, start + row);
                 else
                     assembler.sent(pendingRead, start + row);
             },
             [&](QIODevice& out) {
                 return LogExport::write(*wire, out);
             }},
            rows);
    return 0;
}
